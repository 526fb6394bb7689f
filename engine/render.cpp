// Draws the display tree with an SDL renderer. Every texture is made once and kept: images per
// file and drawn size, texts per node until they change, rounded rectangles per size and colour;
// plain rectangles are fills, and only pictures with transparent pixels are blended. Pictures a
// screen will show can be made ahead, their files read and scaled off the drawing thread.
#include "engine/render.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <optional>
#ifndef __EMSCRIPTEN__
#include <future>
#endif
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/late_assets.h"
#include "engine/program.h"
#include "engine/render_cache.h"
#include "engine/text.h"

namespace engine {

Texture::~Texture() {
  if (sdl) SDL_DestroyTexture(sdl);
}

namespace {

std::uint64_t next_renderer_serial = 1;
std::function<void(const CopyRecord&)> copy_observer;

// Scaled images, rectangles and decoded files no longer drawn or scaled from are let go beyond
// this much memory, so that the game as a whole stays well under 150 MiB.
constexpr std::size_t cache_budget_bytes = 32u << 20;
// A node's size must hold this many frames before its image is scaled again for it.
constexpr int steady_before_rescale = 2;

void delete_cache(Node::Cache* c) {
  delete c;
}

// Parent-to-screen mapping: screen = offset + scale * local.
struct Xf {
  float ox = 0, oy = 0, sx = 1, sy = 1;
  float x(float px) const { return ox + sx * px; }
  float y(float py) const { return oy + sy * py; }
};

struct Box {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  bool empty() const { return x1 <= x0 || y1 <= y0; }
  bool meets(const Box& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
  Box operator&(const Box& o) const {
    return {std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
  }
};

std::uint32_t* pixel_row(SDL_Surface* s, int y) {
  return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) + y * s->pitch);
}

SDL_Surface* new_surface(int w, int h) {
  return SDL_CreateRGBSurfaceWithFormat(0, std::max(1, w), std::max(1, h), 32,
                                        SDL_PIXELFORMAT_ARGB8888);
}

// Per output index, the source indices and weights of a tent filter as wide as the scale
// factor: bilinear when enlarging, an area average when shrinking, so small avatars made from
// big sheets keep their detail without shimmering.
struct Taps {
  std::vector<int> first, count;
  std::vector<float> weight;  // count[i] weights from offset[i]
  std::vector<int> offset;
};

Taps make_taps(int src_n, int dst_n) {
  Taps t;
  const float scale = float(src_n) / float(dst_n);
  const float support = std::max(1.0f, scale);
  for (int i = 0; i < dst_n; ++i) {
    const float centre = (float(i) + 0.5f) * scale - 0.5f;
    const int lo = int(std::ceil(centre - support)), hi = int(std::floor(centre + support));
    const int first = std::clamp(lo, 0, src_n - 1);
    const int last = std::clamp(hi, 0, src_n - 1);
    std::vector<float> w(last - first + 1, 0.0f);
    float sum = 0;
    for (int j = lo; j <= hi; ++j) {
      const float wt = 1.0f - std::abs(float(j) - centre) / support;
      if (wt <= 0) continue;
      w[std::clamp(j, 0, src_n - 1) - first] += wt;
      sum += wt;
    }
    t.first.push_back(first);
    t.count.push_back(int(w.size()));
    t.offset.push_back(int(t.weight.size()));
    for (float v : w) t.weight.push_back(sum > 0 ? v / sum : 0);
  }
  return t;
}

// High-quality resize of `area` of an ARGB8888 surface, in premultiplied alpha so transparent
// edges do not bleed dark fringes.
SDL_Surface* resample(SDL_Surface* src, const SDL_Rect& area, int dw, int dh) {
  SDL_Surface* out = new_surface(dw, dh);
  if (!out) return nullptr;
  const Taps tx = make_taps(area.w, dw), ty = make_taps(area.h, dh);
  std::vector<float> rows(std::size_t(dw) * area.h * 4);
  for (int y = 0; y < area.h; ++y) {
    const std::uint32_t* in = pixel_row(src, area.y + y) + area.x;
    float* row = &rows[std::size_t(y) * dw * 4];
    for (int x = 0; x < dw; ++x) {
      float a = 0, r = 0, g = 0, b = 0;
      const float* w = &tx.weight[tx.offset[x]];
      for (int k = 0; k < tx.count[x]; ++k) {
        const std::uint32_t p = in[tx.first[x] + k];
        const float pa = float(p >> 24) * w[k];
        a += pa;
        r += float((p >> 16) & 0xFF) * pa;
        g += float((p >> 8) & 0xFF) * pa;
        b += float(p & 0xFF) * pa;
      }
      row[x * 4] = a, row[x * 4 + 1] = r, row[x * 4 + 2] = g, row[x * 4 + 3] = b;
    }
  }
  for (int y = 0; y < dh; ++y) {
    std::uint32_t* o = pixel_row(out, y);
    const float* w = &ty.weight[ty.offset[y]];
    for (int x = 0; x < dw; ++x) {
      float a = 0, r = 0, g = 0, b = 0;
      for (int k = 0; k < ty.count[y]; ++k) {
        const float* p = &rows[(std::size_t(ty.first[y] + k) * dw + x) * 4];
        a += p[0] * w[k], r += p[1] * w[k], g += p[2] * w[k], b += p[3] * w[k];
      }
      auto chan = [&](float v) { return std::uint32_t(std::clamp(v / a + 0.5f, 0.0f, 255.0f)); };
      o[x] = a < 0.5f ? 0
                      : (std::uint32_t(std::min(a + 0.5f, 255.0f)) << 24) | (chan(r) << 16) |
                            (chan(g) << 8) | chan(b);
    }
  }
  return out;
}

// Whether every pixel of an ARGB8888 surface is fully opaque: such a picture is copied over what
// lies below it, not blended (several times cheaper in software).
bool all_opaque(SDL_Surface* s) {
  for (int y = 0; y < s->h; ++y) {
    const std::uint32_t* row = pixel_row(s, y);
    for (int x = 0; x < s->w; ++x)
      if ((row[x] >> 24) != 0xFF) return false;
  }
  return true;
}

// One picture as a node draws it: a file, or one cell of a sheet, at a size in pixels.
struct Picture {
  std::string resource;
  bool cell = false;  // a sheet's frame `frame` of frame_w x frame_h cells
  int frame = 0, frame_w = 0, frame_h = 0;
  int w = 0, h = 0;
  std::string key() const {
    return resource + "#" + std::to_string(frame) + "@" + std::to_string(w) + "x" +
           std::to_string(h);
  }
  static Picture of(const Node& n, int w, int h) {
    return {n.resource, n.kind == NodeKind::Frame, n.frame, n.frame_w, n.frame_h, w, h};
  }
};

// Which part of a file of sw x sh pixels a picture shows: all of it, or one cell of a sheet (none
// for a frame number outside the sheet).
bool picture_area(const Picture& p, int sw, int sh, SDL_Rect& area) {
  area = {0, 0, sw, sh};
  if (!p.cell || p.frame_w <= 0 || p.frame_h <= 0) return true;
  const int cols = std::max(1, sw / p.frame_w), rows = std::max(1, sh / p.frame_h);
  if (p.frame < 1 || p.frame > cols * rows) return false;
  area = {(p.frame - 1) % cols * p.frame_w, (p.frame - 1) / cols * p.frame_h, p.frame_w, p.frame_h};
  return true;
}

// A whole file drawn at its own size is its own texture; anything else is scaled.
bool is_native(const Picture& p, const SDL_Rect& area) {
  return !p.cell && p.w == area.w && p.h == area.h;
}

// A picture read from its file and scaled as drawing would scale it: work on surfaces alone, so
// it may run on any thread.
struct MadePicture {
  SDL_Surface* surface = nullptr;  // nullptr: the file could not be read or shows no such cell
  int file_w = 0, file_h = 0;
  bool native = false, opaque = false;
};

// A picture file as every picture is drawn from: ARGB8888; nullptr when it cannot be read.
SDL_Surface* load_argb(const std::string& path) {
  SDL_Surface* raw = IMG_Load(path.c_str());
  if (!raw) return nullptr;
  SDL_Surface* file = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(raw);
  return file;
}

MadePicture make_picture(const std::string& path, const Picture& p) {
  MadePicture m;
  SDL_Surface* file = load_argb(path);
  if (!file) return m;
  m.file_w = file->w, m.file_h = file->h;
  SDL_Rect area;
  if (!picture_area(p, file->w, file->h, area)) {
    SDL_FreeSurface(file);
    return m;
  }
  m.native = is_native(p, area);
  if (m.native) {
    m.surface = file;
  } else {
    m.surface = resample(file, area, p.w, p.h);
    SDL_FreeSurface(file);
  }
  m.opaque = m.surface && all_opaque(m.surface);
  return m;
}

// A filled rectangle with round corners whose edge pixels are covered in part, and optionally
// a fill that fades linearly to nothing at one edge.
SDL_Surface* rounded_rect(const RectKey& k) {
  SDL_Surface* s = new_surface(k.w, k.h);
  if (!s) return nullptr;
  const float fw = float(k.full_w), fh = float(k.full_h);
  const float rr = std::min({float(k.radius), fw / 2.0f, fh / 2.0f});
  const std::uint32_t rgb = (std::uint32_t(k.r) << 16) | (std::uint32_t(k.g) << 8) | k.b;
  for (int y = 0; y < k.h; ++y) {
    std::uint32_t* row = pixel_row(s, y);
    const float py = k.off_y + y + 0.5f;
    for (int x = 0; x < k.w; ++x) {
      const float px = k.off_x + x + 0.5f;
      float cover = 1;
      if (rr > 0) {
        const float cx = std::clamp(px, rr, fw - rr), cy = std::clamp(py, rr, fh - rr);
        const float d = std::hypot(px - cx, py - cy);
        cover = std::clamp(rr - d + 0.5f, 0.0f, 1.0f);
      }
      if (k.wipe == Node::Wipe::ToLeft) cover *= px / fw;
      if (k.wipe == Node::Wipe::ToRight) cover *= 1 - px / fw;
      row[x] = (std::uint32_t(cover * 255 + 0.5f) << 24) | rgb;
    }
  }
  return s;
}

// Stacks lines into one surface; where two lines' boxes overlap the stronger ink wins.
void stack_line(SDL_Surface* dst, SDL_Surface* line, int dx, int dy) {
  for (int y = 0; y < line->h; ++y) {
    if (dy + y < 0 || dy + y >= dst->h) continue;
    const std::uint32_t* in = pixel_row(line, y);
    std::uint32_t* out = pixel_row(dst, dy + y);
    for (int x = 0; x < line->w; ++x) {
      if (dx + x < 0 || dx + x >= dst->w) continue;
      if ((in[x] >> 24) > (out[dx + x] >> 24)) out[dx + x] = in[x];
    }
  }
}

int align_offset(Align a, float room, float used) {
  if (a == Align::Left) return 0;
  if (a == Align::Right) return int(std::lround(room - used));
  return int(std::lround((room - used) / 2));
}

bool same_text(const TextKey& k, const Node& n, const std::string& shown, Color c, float wrap) {
  return k.text == shown && k.font == n.font && k.size == n.font_size && k.wrap == wrap &&
         k.r == c.r && k.g == c.g && k.b == c.b && k.align == n.align && k.rtl == n.rtl;
}

const Color placeholder_grey{150, 150, 150, 255};

// Something the tree asks for that cannot be drawn is a fault of the program: a debug build says
// so (once for each shape it cannot make); every build counts it in the renderer's figures.
void warn_failed_draw([[maybe_unused]] int w, [[maybe_unused]] int h) {
#ifndef NDEBUG
  SDL_LogError(SDL_LOG_CATEGORY_RENDER, "cannot draw a %dx%d rectangle: %s", w, h, SDL_GetError());
#endif
}

// A digest of everything the renderer reads from a tree: two trees with the same digest draw
// the same picture, so an unchanged digest means the frame on screen is still right.
struct Digest {
  std::uint64_t h = 0xcbf29ce484222325ull;
  void mix(std::uint64_t v) { h = (h ^ v) * 0x100000001b3ull ^ (h >> 29); }
  void mix(float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    mix(std::uint64_t(bits));
  }
  void mix(const std::string& s) { mix(std::uint64_t(std::hash<std::string>{}(s))); }
  void mix(Color c) { mix((std::uint64_t(c.r) << 24) | (c.g << 16) | (c.b << 8) | c.a); }
};

// What the renderer would draw of `n` under `parent_alpha`: nothing of a hidden or transparent
// subtree counts, as nothing of it is drawn.
void digest_node(Digest& d, const Node& n, float parent_alpha) {
  d.mix(std::uint64_t(n.id));
  const float alpha = std::min(1.0f, parent_alpha * n.alpha);
  if (!n.visible || !(alpha * 255 >= 0.5f)) return;
  d.mix(std::uint64_t(n.kind) + 1);
  for (float v : {n.x, n.y, n.w, n.h, n.anchor_x, n.anchor_y, n.alpha, n.xscale, n.yscale,
                  n.rotation, n.scroll_y})
    d.mix(v);
  switch (n.kind) {
    case NodeKind::Image:
    case NodeKind::Frame:
      d.mix(n.resource);
      d.mix((std::uint64_t(n.frame) << 40) ^ (std::uint64_t(n.frame_w) << 20) ^
            std::uint64_t(n.frame_h));
      break;
    case NodeKind::Field:
      d.mix(n.placeholder);
      d.mix(std::uint64_t(n.focused));
      [[fallthrough]];
    case NodeKind::Text:
      d.mix(n.text);
      d.mix(n.font);
      d.mix(n.font_size);
      d.mix(n.color);
      d.mix(n.wrap_width);
      d.mix((std::uint64_t(n.align) << 1) | std::uint64_t(n.rtl));
      break;
    case NodeKind::Rect:
      d.mix(n.fill);
      d.mix(n.corner_radius);
      d.mix(std::uint64_t(n.wipe));
      break;
    case NodeKind::Group:
    case NodeKind::Scroll:
      break;
  }
  d.mix(std::uint64_t(n.children.size()));
  for (const NodePtr& c : n.children) digest_node(d, *c, alpha);
}

}  // namespace

struct Renderer::Impl {
  explicit Impl(Renderer& r) : owner(r) {}
  ~Impl() {
    for (auto& weak : made)
      if (auto t = weak.lock()) {
        SDL_DestroyTexture(t->sdl);
        t->sdl = nullptr;
      }
    for (auto& [path, src] : sources)
      if (src.surface) SDL_FreeSurface(src.surface);
#ifndef __EMSCRIPTEN__
    for (auto& job : reading)
      if (SDL_Surface* s = job.made.get().surface) SDL_FreeSurface(s);
#endif
  }

  Renderer& owner;
  const std::uint64_t serial = next_renderer_serial++;
  std::uint64_t frame = 0;
  std::vector<std::weak_ptr<Texture>> made;

  // A file's pixels are needed only to scale it to a new size; they are read again when they
  // were let go.
  struct Source {
    SDL_Surface* surface = nullptr;  // ARGB8888, the file as loaded
    int w = 0, h = 0;                // the file's size, once it has been read
    TexturePtr native;
    std::uint64_t used = 0;  // the last frame that scaled from it
    bool missing = false;
    std::uint64_t missing_since = 0;  // the asset arrivals counted when it was found missing
    std::size_t bytes() const { return surface ? std::size_t(surface->pitch) * surface->h : 0; }
  };
  std::unordered_map<std::string, Source> sources;

  std::unordered_map<std::string, TexturePtr> scaled;  // "resource#frame@WxH"
  std::map<RectKey, TexturePtr> rects;
  std::size_t kept_bytes = 0;

  // Pictures noted by prepare(), first to be made first, and those being read elsewhere.
  std::deque<Picture> noted;
  // What the scroll areas that moved in the last frame will show next, nearest first: asked for
  // afresh by every frame in which an area moves, and made before the noted pictures.
  std::deque<Picture> upcoming;
  // Gathered while a frame is drawn: each picture ahead with how far it is from coming into view.
  std::vector<std::pair<float, Picture>> ahead;
  bool scrolled = false;  // an area looked ahead in the frame being drawn
  bool elsewhere = false;
#ifndef __EMSCRIPTEN__
  struct Reading {
    Picture picture;
    std::future<MadePicture> made;
  };
  std::vector<Reading> reading;
  // Two files at a time: one large file does not hold up the small ones behind it.
  static constexpr std::size_t readers = 2;
#endif

  Box clip;                      // the current clip in content units
  bool rescale_pending = false;  // an image of the last frame waits to be scaled to its size
  // The digest of the tree when a frame was last asked for, and of the last frame drawn (known
  // only when it was asked for first: drawing alone costs no digest).
  bool asked = false, drawn_known = false;
  std::uint64_t asked_digest = 0, drawn_digest = 0;

  SDL_Renderer* sdl() const {
    return owner.sdl_;
  }
  Stats& stats() {
    return owner.stats_;
  }

  // `opaque`: whether every pixel of `s` is, when already known.
  TexturePtr make_texture(SDL_Surface* s, std::optional<bool> opaque = std::nullopt) {
    if (!s) return nullptr;
    SDL_Texture* t = SDL_CreateTextureFromSurface(sdl(), s);
    if (!t) return nullptr;
    SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(t, SDL_ScaleModeLinear);
    auto tex = std::make_shared<Texture>();
    tex->sdl = t, tex->w = s->w, tex->h = s->h;
    tex->opaque =
        s->format->format == SDL_PIXELFORMAT_ARGB8888 && (opaque ? *opaque : all_opaque(s));
    made.push_back(tex);
    return tex;
  }

  Node::Cache& cache_of(Node& n) {
    if (!n.cache || n.cache->renderer != serial) {
      n.cache = {new Node::Cache, &delete_cache};
      n.cache->renderer = serial;
    }
    return *n.cache;
  }

  Source* source(const std::string& resource) {
    Source& src = sources[resource];
    src.used = frame;
    if (!src.surface && (!src.missing || src.missing_since != asset_arrivals())) {
      const std::string path = assets_dir() + "/" + resource;
      src.surface = load_argb(path);
      if (src.surface) ++stats().decoded_images;
      if (src.surface) src.w = src.surface->w, src.h = src.surface->h;
      src.missing = !src.surface;
      src.missing_since = asset_arrivals();
      if (src.missing) complain("missing image " + path + " (" + IMG_GetError() + ")");
      kept_bytes += src.bytes();
    }
    return src.surface ? &src : nullptr;
  }

  void set_clip(const Box& b) {
    clip = b;
    const SDL_Rect r{int(std::floor(b.x0)), int(std::floor(b.y0)),
                     int(std::ceil(b.x1)) - int(std::floor(b.x0)),
                     int(std::ceil(b.y1)) - int(std::floor(b.y0))};
    SDL_RenderSetClipRect(sdl(), &r);
  }

  // The whole pixels a screen box (x0,y0)-(x1,y1), x0 <= x1 and y0 <= y1, covers for a picture
  // of sw x sh pixels: a box within half a pixel of that size is the picture's size exactly, so
  // cached textures go through unscaled.
  static SDL_Rect screen_rect(int sw, int sh, float x0, float y0, float x1, float y1) {
    SDL_Rect dst{int(std::lround(x0)), int(std::lround(y0)), 0, 0};
    dst.w = std::abs(x1 - x0 - sw) < 0.5f ? sw : int(std::lround(x1)) - dst.x;
    dst.h = std::abs(y1 - y0 - sh) < 0.5f ? sh : int(std::lround(y1)) - dst.y;
    return dst;
  }

  static Uint8 alpha_byte(float alpha) {
    return Uint8(std::lround(std::clamp(alpha, 0.0f, 1.0f) * 255));
  }

  // Copies `tex` to the screen box (x0,y0)-(x1,y1) (a reversed box mirrors), turned by `rotation`
  // degrees around the screen point (pivot_x, pivot_y). An opaque picture drawn at full opacity
  // and unturned replaces what lies below; anything else is blended.
  void copy(const Texture& tex, const SDL_Rect* src, float x0, float y0, float x1, float y1,
            float alpha, float rotation = 0, float pivot_x = 0, float pivot_y = 0) {
    const int flip = (x1 < x0 ? SDL_FLIP_HORIZONTAL : 0) | (y1 < y0 ? SDL_FLIP_VERTICAL : 0);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    const SDL_Rect dst = screen_rect(src ? src->w : tex.w, src ? src->h : tex.h, x0, y0, x1, y1);
    if (dst.w <= 0 || dst.h <= 0) return;
    const Uint8 mod = alpha_byte(alpha);
    SDL_SetTextureAlphaMod(tex.sdl, mod);
    const bool plain = rotation == 0 && flip == 0;
    SDL_SetTextureBlendMode(
        tex.sdl, plain && tex.opaque && mod == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    if (plain) {
      SDL_RenderCopy(sdl(), tex.sdl, src, &dst);
    } else {
      const SDL_Point centre{int(std::lround(pivot_x)) - dst.x, int(std::lround(pivot_y)) - dst.y};
      SDL_RenderCopyEx(sdl(), tex.sdl, src, &dst, rotation, &centre, SDL_RendererFlip(flip));
    }
    ++stats().draws;
    if (copy_observer)
      copy_observer({tex.sdl, dst, src != nullptr, src ? *src : SDL_Rect{}, mod, tex.opaque, {}});
  }

  // Fills the screen box (x0,y0)-(x1,y1) of a w x h rectangle with one colour at `alpha`:
  // a plain rectangle needs no texture.
  void fill(Color c, int w, int h, float x0, float y0, float x1, float y1, float alpha) {
    const SDL_Rect dst =
        screen_rect(w, h, std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    if (dst.w <= 0 || dst.h <= 0) return;
    const Uint8 a = alpha_byte(alpha);
    SDL_SetRenderDrawColor(sdl(), c.r, c.g, c.b, a);
    SDL_SetRenderDrawBlendMode(sdl(), a == 255 ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    SDL_RenderFillRect(sdl(), &dst);
    ++stats().draws;
    if (copy_observer) copy_observer({nullptr, dst, false, {}, a, a == 255, {c.r, c.g, c.b, a}});
  }

  // The screen box of a node of size (w, h) placed by its anchor, and whether any of it shows.
  struct Placed {
    float x0, y0, x1, y1;  // may be reversed by a negative scale
    bool shows;
  };
  Placed place(const Node& n, const Xf& t, float w, float h) const {
    const float lx0 = n.x - n.anchor_x * w * n.xscale, ly0 = n.y - n.anchor_y * h * n.yscale;
    Placed p{t.x(lx0), t.y(ly0), t.x(lx0 + w * n.xscale), t.y(ly0 + h * n.yscale), false};
    Box b{std::min(p.x0, p.x1), std::min(p.y0, p.y1), std::max(p.x0, p.x1), std::max(p.y0, p.y1)};
    if (n.rotation != 0) {
      // Anything a turn can sweep: the circle around the pivot through the farthest corner.
      const float px = t.x(n.x), py = t.y(n.y);
      const float dx = std::max(std::abs(b.x0 - px), std::abs(b.x1 - px));
      const float dy = std::max(std::abs(b.y0 - py), std::abs(b.y1 - py));
      const float r = std::hypot(dx, dy);
      b = {px - r, py - r, px + r, py + r};
    }
    p.shows = !b.empty() && b.meets(clip);
    return p;
  }

  // The texture of a picture already made (drawn, or made ahead), without reading its file.
  TexturePtr kept_picture(const Picture& p) {
    if (!p.cell) {
      auto it = sources.find(p.resource);
      if (it != sources.end() && it->second.native && it->second.w == p.w && it->second.h == p.h)
        return it->second.native;
    }
    auto it = scaled.find(p.key());
    return it != scaled.end() ? it->second : nullptr;
  }

  // Scales the image (or a sheet's frame) to its size once; every node drawing it at that size
  // shares the texture.
  TexturePtr scaled_image(Source& src, const Picture& p, const SDL_Rect& area) {
    if (is_native(p, area)) {
      if (!src.native) src.native = make_texture(src.surface);
      return src.native;
    }
    SDL_Surface* s = resample(src.surface, area, p.w, p.h);
    TexturePtr tex = make_texture(s);
    if (s) SDL_FreeSurface(s);
    keep_scaled(p, area, tex);
    return tex;
  }

  void keep_scaled(const Picture& p, const SDL_Rect& area, const TexturePtr& tex) {
    if (!tex) return;
    kept_bytes += tex->bytes();
    if (p.w != area.w || p.h != area.h) ++stats().scaled_images;
    scaled.emplace(p.key(), tex);
  }

  void draw_image(Node& n, const Xf& t, float alpha) {
    const Placed p = place(n, t, n.w, n.h);
    if (!p.shows) return;
    const int w = int(std::lround(n.w)), h = int(std::lround(n.h));
    if (w <= 0 || h <= 0) return;

    Node::Cache& c = cache_of(n);
    if (c.seen_w == n.w && c.seen_h == n.h) {
      ++c.steady_frames;
    } else {
      c.seen_w = n.w, c.seen_h = n.h;
      c.steady_frames = 0;
    }
    const bool same_picture = c.image && c.frame == n.frame && c.resource == n.resource;
    const bool fits = same_picture && c.tex_w == w && c.tex_h == h;
    // While a size is animated, the last texture is stretched; it is scaled afresh once the
    // size holds still.
    if (!fits && (!same_picture || c.steady_frames >= steady_before_rescale - 1)) {
      const Picture pic = Picture::of(n, w, h);
      c.image = kept_picture(pic);
      if (!c.image) {
        Source* src = source(n.resource);
        SDL_Rect area;
        if (!src || !picture_area(pic, src->w, src->h, area)) return;
        c.image = scaled_image(*src, pic, area);
      }
      c.resource = n.resource, c.frame = n.frame, c.tex_w = w, c.tex_h = h;
    }
    if (!c.image) return;
    // A stretched stand-in is scaled afresh a frame or two later, even if nothing moves then.
    if (c.tex_w != w || c.tex_h != h) rescale_pending = true;
    c.image->used = frame;
    SDL_SetTextureScaleMode(c.image->sdl, n.smooth ? SDL_ScaleModeLinear : SDL_ScaleModeNearest);
    copy(*c.image, nullptr, p.x0, p.y0, p.x1, p.y1, alpha, n.rotation, t.x(n.x), t.y(n.y));
  }

  // The text texture of a text node or field, rendered again only when what it shows changed.
  Texture* text_texture(Node& n, const std::string& shown, Color colour, float wrap) {
    Node::Cache& c = cache_of(n);
    if (c.has_text && same_text(c.text_key, n, shown, colour, wrap)) return c.text.get();
    c.text_key = {shown, n.font, n.font_size, wrap, colour.r, colour.g, colour.b, n.align, n.rtl};
    c.has_text = true;
    c.ends_rtl = ends_right_to_left(shown, n.rtl);
    c.text.reset();
    ++stats().text_renders;
    const TextLayout layout = layout_text(shown, n.font, n.font_size, wrap, n.rtl);
    TTF_Font* font = open_font(n.font, n.font_size);
    if (!font || layout.lines.empty() || layout.w <= 0) return nullptr;
    const int lh = int(std::lround(layout.line_h));
    SDL_Surface* all = new_surface(int(std::ceil(layout.w)), lh * int(layout.lines.size()));
    if (!all) return nullptr;
    SDL_FillRect(all, nullptr, 0);
    const SDL_Color fg{colour.r, colour.g, colour.b, 255};
    for (std::size_t i = 0; i < layout.lines.size(); ++i) {
      if (layout.lines[i].empty()) continue;
      SDL_Surface* line = TTF_RenderUTF8_Blended(font, layout.lines[i].c_str(), fg);
      if (!line) continue;
      SDL_Surface* argb = line->format->format == SDL_PIXELFORMAT_ARGB8888
                              ? line
                              : SDL_ConvertSurfaceFormat(line, SDL_PIXELFORMAT_ARGB8888, 0);
      if (argb) {
        stack_line(all, argb, align_offset(n.align, float(all->w), float(argb->w)), int(i) * lh);
        if (argb != line) SDL_FreeSurface(argb);
      }
      SDL_FreeSurface(line);
    }
    c.text = make_texture(all);
    SDL_FreeSurface(all);
    return c.text.get();
  }

  void draw_text(Node& n, const Xf& t, float alpha) {
    Texture* tex = text_texture(n, n.text, n.color, n.wrap_width);
    if (!tex) return;
    const Placed p = place(n, t, float(tex->w), float(tex->h));
    if (p.shows)
      copy(*tex, nullptr, p.x0, p.y0, p.x1, p.y1, alpha * n.color.a / 255.0f, n.rotation, t.x(n.x),
           t.y(n.y));
  }

  // A field draws its text, or the placeholder in grey, inside its box, and a caret where
  // typing goes on while it has the keyboard.
  void draw_field(Node& n, const Xf& t, float alpha) {
    const Placed box = place(n, t, n.w, n.h);
    if (!box.shows) return;
    const bool empty = n.text.empty();
    const Color colour = empty ? placeholder_grey : n.color;
    Texture* tex = text_texture(n, empty ? n.placeholder : n.text, colour, 0);
    const float sx = t.sx * n.xscale, sy = t.sy * n.yscale;
    const float bx0 = std::min(box.x0, box.x1), by0 = std::min(box.y0, box.y1);
    const float bw = std::abs(box.x1 - box.x0), bh = std::abs(box.y1 - box.y0);
    float tx0 = bx0 + align_offset(n.align, bw, 0), tx1 = tx0;
    if (tex) {
      const float tw = tex->w * std::abs(sx), th = tex->h * std::abs(sy);
      tx0 = bx0 + align_offset(n.align, bw, tw), tx1 = tx0 + tw;
      const float ty0 = by0 + (bh - th) / 2;
      copy(*tex, nullptr, tx0, ty0, tx1, ty0 + th, alpha * colour.a / 255.0f);
    }
    if (!n.focused) return;
    const float caret_h = std::min(bh, n.font_size * 1.2f * std::abs(sy));
    const float caret_w = std::max(2.0f, n.font_size / 12.0f * std::abs(sx));
    float cx = tx0;
    if (!empty) cx = cache_of(n).ends_rtl ? tx0 - caret_w : tx1;
    SDL_SetRenderDrawColor(sdl(), n.color.r, n.color.g, n.color.b,
                           Uint8(std::lround(alpha * n.color.a)));
    SDL_SetRenderDrawBlendMode(sdl(), SDL_BLENDMODE_BLEND);
    const SDL_FRect caret{cx, by0 + (bh - caret_h) / 2, caret_w, caret_h};
    SDL_RenderFillRectF(sdl(), &caret);
  }

  void draw_rect(Node& n, const Xf& t, float alpha) {
    alpha *= n.fill.a / 255.0f;
    if (alpha * 255 < 0.5f) return;
    Placed p = place(n, t, n.w, n.h);
    if (!p.shows) return;
    const float scale = std::min(std::abs(t.sx * n.xscale), std::abs(t.sy * n.yscale));
    const int full_w = int(std::lround(std::abs(p.x1 - p.x0)));
    const int full_h = int(std::lround(std::abs(p.y1 - p.y0)));
    RectKey key{full_w,   full_h,   int(std::lround(n.corner_radius * scale)),
                full_w,   full_h,   0,
                0,        n.fill.r, n.fill.g,
                n.fill.b, n.wipe};
    if (key.w <= 0 || key.h <= 0) return;
    // A rectangle wider or taller than the screen (a backdrop) cannot always have a surface of
    // its own size: only the part on screen is made. One that fits keeps its whole surface, so
    // moving it does not make a new one each frame.
    const Box whole{std::min(p.x0, p.x1), std::min(p.y0, p.y1), std::max(p.x0, p.x1),
                    std::max(p.y0, p.y1)};
    if (whole.x1 - whole.x0 > clip.x1 - clip.x0 || whole.y1 - whole.y0 > clip.y1 - clip.y0) {
      const Box seen = whole & clip;
      const int wx0 = int(std::floor(seen.x0 - whole.x0)),
                wy0 = int(std::floor(seen.y0 - whole.y0));
      const int wx1 = std::min(full_w, int(std::ceil(seen.x1 - whole.x0)));
      const int wy1 = std::min(full_h, int(std::ceil(seen.y1 - whole.y0)));
      if (wx1 <= wx0 || wy1 <= wy0) return;
      key.w = wx1 - wx0, key.h = wy1 - wy0, key.off_x = wx0, key.off_y = wy0;
      // Drawn unmirrored: the shape is symmetric but for its fade, which turns with the mirror.
      if (p.x1 < p.x0 && n.wipe != Node::Wipe::None)
        key.wipe = n.wipe == Node::Wipe::ToLeft ? Node::Wipe::ToRight : Node::Wipe::ToLeft;
      p = {whole.x0 + wx0, whole.y0 + wy0, whole.x0 + wx1, whole.y0 + wy1, true};
    }
    if (key.radius <= 0 && key.wipe == Node::Wipe::None) {
      fill(n.fill, key.w, key.h, p.x0, p.y0, p.x1, p.y1, alpha);
      return;
    }
    Node::Cache& c = cache_of(n);
    if (!c.has_rect || !(c.rect_key == key)) {
      c.rect_key = key;
      c.has_rect = true;
      auto& kept = rects[key];
      if (!kept) {
        SDL_Surface* s = rounded_rect(key);
        kept = make_texture(s);
        if (s) SDL_FreeSurface(s);
        if (kept) kept_bytes += kept->bytes();
      }
      c.rect = kept;
      if (!kept) {
        rects.erase(key);
        ++stats().failed_draws;
        warn_failed_draw(key.w, key.h);
      }
    }
    if (!c.rect) return;
    c.rect->used = frame;
    copy(*c.rect, nullptr, p.x0, p.y0, p.x1, p.y1, alpha);
  }

  // A scroll area's window on screen (within the clip) and the mapping of its content.
  struct Window {
    Box area;
    Xf inner;
  };
  Window window_of(const Node& n, const Xf& t) const {
    const float lx0 = n.x - n.anchor_x * n.w, ly0 = n.y - n.anchor_y * n.h;
    return {Box{t.x(lx0), t.y(ly0), t.x(lx0 + n.w), t.y(ly0 + n.h)} & clip,
            Xf{t.x(lx0), t.y(ly0 - n.scroll_y), t.sx, t.sy}};
  }
  static Xf inside(const Node& n, const Xf& t) {
    return {t.x(n.x), t.y(n.y), t.sx * n.xscale, t.sy * n.yscale};
  }

  void draw_node(Node& n, const Xf& t, float parent_alpha) {
    if (!n.visible) return;
    const float alpha = std::min(1.0f, parent_alpha * n.alpha);
    if (!(alpha * 255 >= 0.5f)) return;  // also NaN
    switch (n.kind) {
      case NodeKind::Scroll: {
        const Window win = window_of(n, t);
        if (win.area.empty()) return;
        look_ahead(n, win);
        const Box outer = clip;
        set_clip(win.area);
        for (std::size_t i = 0; i < n.children.size(); ++i)
          draw_node(*n.children[i], win.inner, alpha);
        set_clip(outer);
        return;
      }
      case NodeKind::Group:
        break;
      case NodeKind::Image:
      case NodeKind::Frame:
        draw_image(n, t, alpha);
        break;
      case NodeKind::Text:
        draw_text(n, t, alpha);
        break;
      case NodeKind::Rect:
        draw_rect(n, t, alpha);
        break;
      case NodeKind::Field:
        draw_field(n, t, alpha);
        break;
    }
    if (n.children.empty()) return;
    const Xf inner = inside(n, t);
    for (std::size_t i = 0; i < n.children.size(); ++i) draw_node(*n.children[i], inner, alpha);
  }

  // Whether a node still holds the texture it would draw at w x h, even when the budget has let
  // it go: drawing the node again makes nothing.
  bool holds_picture(const Node& n, int w, int h) const {
    const Node::Cache* c = n.cache.get();
    return c && c->renderer == serial && c->image && c->resource == n.resource &&
           c->frame == n.frame && c->tex_w == w && c->tex_h == h;
  }

  // The pictures drawing `n` would show and make, in drawing order, whatever their opacity; with
  // `boxes`, where on screen each would be.
  void collect(const Node& n, const Xf& t, std::vector<Picture>& out,
               std::vector<Box>* boxes = nullptr) {
    if (!n.visible) return;
    if (n.kind == NodeKind::Scroll) {
      const Window win = window_of(n, t);
      if (win.area.empty()) return;
      const Box outer = std::exchange(clip, win.area);
      for (const NodePtr& c : n.children) collect(*c, win.inner, out, boxes);
      clip = outer;
      return;
    }
    if (n.kind == NodeKind::Image || n.kind == NodeKind::Frame) {
      const int w = int(std::lround(n.w)), h = int(std::lround(n.h));
      const Placed p = place(n, t, n.w, n.h);
      if (w > 0 && h > 0 && p.shows && !holds_picture(n, w, h)) {
        out.push_back(Picture::of(n, w, h));
        if (boxes)
          boxes->push_back({std::min(p.x0, p.x1), std::min(p.y0, p.y1), std::max(p.x0, p.x1),
                            std::max(p.y0, p.y1)});
      }
    }
    const Xf inner = inside(n, t);
    for (const NodePtr& c : n.children) collect(*c, inner, out, boxes);
  }

  // A scroll area that moved since it was last drawn looks one window further in the direction
  // it moves: the pictures there are about to come into view. It looks again once it has gone a
  // quarter of a window further or turned, not in every frame of a drag.
  void look_ahead(Node& n, const Window& win) {
    Node::Cache& c = cache_of(n);
    const float moved = c.has_drawn_scroll ? n.scroll_y - c.drawn_scroll_y : 0;
    c.drawn_scroll_y = n.scroll_y, c.has_drawn_scroll = true;
    if (!(moved != 0)) return;
    const float span = win.area.y1 - win.area.y0;
    const int dir = moved > 0 ? 1 : -1;
    if (dir == c.looked_dir && std::abs(n.scroll_y - c.looked_scroll_y) < span / 4) return;
    c.looked_dir = dir, c.looked_scroll_y = n.scroll_y;
    const Box band = moved > 0 ? Box{win.area.x0, win.area.y1, win.area.x1, win.area.y1 + span}
                               : Box{win.area.x0, win.area.y0 - span, win.area.x1, win.area.y0};
    std::vector<Picture> found;
    std::vector<Box> boxes;
    const Box outer = std::exchange(clip, band);
    for (const NodePtr& child : n.children) collect(*child, win.inner, found, &boxes);
    clip = outer;
    scrolled = true;
    for (std::size_t i = 0; i < found.size(); ++i)
      ahead.push_back({moved > 0 ? boxes[i].y0 - band.y0 : band.y1 - boxes[i].y1, found[i]});
  }

  // After a frame in which an area looked ahead, what lies ahead replaces what lay ahead before,
  // nearest first and no more than a quarter of the budget of it to make. Those already made count
  // as drawn in this frame: the budget lets go of what was left behind before them.
  void plan_upcoming() {
    if (!std::exchange(scrolled, false)) return;
    std::stable_sort(ahead.begin(), ahead.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    upcoming.clear();
    std::vector<std::string> keys;
    std::size_t bytes = 0;
    for (auto& entry : ahead) {
      Picture& p = entry.second;
      if (TexturePtr kept = kept_picture(p)) {
        kept->used = frame;
        continue;
      }
      std::string key = p.key();
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) continue;
      bytes += std::size_t(p.w) * std::size_t(p.h) * 4;
      if (bytes > cache_budget_bytes / 4) break;
      keys.push_back(std::move(key));
      upcoming.push_back(std::move(p));
    }
    ahead.clear();
  }

  // Whether a picture is being read elsewhere already.
  bool in_flight([[maybe_unused]] const Picture& p) const {
#ifndef __EMSCRIPTEN__
    const std::string key = p.key();
    for (const Reading& r : reading)
      if (r.picture.key() == key) return true;
#endif
    return false;
  }

  // Whether a picture asked for is worth making now: not made or being made yet, and within the
  // budget (a file drawn at its own size costs the budget nothing, as when drawing makes it). One
  // about to scroll into view makes room for itself from what was drawn longest ago.
  bool wanted(const Picture& p, bool soon) {
    if (kept_picture(p) || in_flight(p)) return false;
    const Size file = image_size(p.resource);
    if (!p.cell && file.w == float(p.w) && file.h == float(p.h)) return true;
    const std::size_t bytes = std::size_t(p.w) * std::size_t(p.h) * 4;
    return soon ? make_room(bytes) : kept_bytes + bytes <= cache_budget_bytes;
  }

  // The next picture worth making, taken off its list: those about to scroll into view first.
  std::optional<Picture> next_wanted() {
    for (auto* list : {&upcoming, &noted}) {
      while (!list->empty()) {
        Picture p = std::move(list->front());
        list->pop_front();
        if (wanted(p, list == &upcoming)) return p;
      }
    }
    return std::nullopt;
  }

#ifndef __EMSCRIPTEN__
  // Hands the reading threads what is asked for while one of them is free.
  void dispatch() {
    while (elsewhere && reading.size() < readers) {
      std::optional<Picture> p = next_wanted();
      if (!p) return;
      const std::string path = assets_dir() + "/" + p->resource;
      reading.push_back({*p, std::async(std::launch::async, make_picture, path, *p)});
    }
  }

  // Makes the textures of the pictures read so far, waiting for none.
  void take_ready() {
    for (auto it = reading.begin(); it != reading.end();) {
      if (it->made.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
        ++it;
        continue;
      }
      take(it->picture, it->made.get());
      it = reading.erase(it);
    }
  }
#endif

  // A picture made ahead becomes what drawing would have made of it.
  void take(const Picture& p, MadePicture m) {
    if (!m.surface) return;  // drawing says what is missing, if it is ever drawn
    TexturePtr tex = kept_picture(p) ? nullptr : make_texture(m.surface, m.opaque);
    SDL_FreeSurface(m.surface);
    if (!tex) return;
    tex->used = frame;
    ++stats().prepared_images;
    Source& src = sources[p.resource];
    src.w = m.file_w, src.h = m.file_h;
    if (m.native) {
      src.native = tex;
      return;
    }
    SDL_Rect area;
    picture_area(p, m.file_w, m.file_h, area);
    keep_scaled(p, area, tex);
  }

  bool prepare_some(std::chrono::steady_clock::time_point until,
                    const std::function<bool()>& interrupted) {
    const auto stop = [&] {
      return std::chrono::steady_clock::now() >= until || (interrupted && interrupted());
    };
#ifndef __EMSCRIPTEN__
    if (elsewhere) {
      // What has been read is taken however little time is left: a texture is quickly made.
      for (;;) {
        take_ready();
        dispatch();
        if (reading.empty() || stop()) break;
        if (reading.front().made.wait_until(until) != std::future_status::ready) break;
      }
      return !upcoming.empty() || !noted.empty() || !reading.empty();
    }
#endif
    while (!stop()) {
      std::optional<Picture> p = next_wanted();
      if (!p) break;
      take(*p, make_picture(assets_dir() + "/" + p->resource, *p));
    }
    return !upcoming.empty() || !noted.empty();
  }

  // Lets go of the bookkeeping of textures already gone, and keeps to the budget.
  void end_frame() {
    if (frame % 256 == 0)
      std::erase_if(made, [](const std::weak_ptr<Texture>& w) { return w.expired(); });
    make_room(0);
  }

  // Once the budget cannot hold `room` bytes more, lets go of the least recently drawn scaled
  // images and rectangles, and of the pixels of the files least recently scaled from, until
  // `room` fits within three quarters of it; never of what the last frame drew. Whether `room`
  // fits the budget now.
  bool make_room(std::size_t room) {
    if (kept_bytes + room <= cache_budget_bytes) return true;
    std::vector<std::pair<std::uint64_t, std::size_t>> ages;
    for (auto& [k, v] : scaled) ages.push_back({v->used, v->bytes()});
    for (auto& [k, v] : rects) ages.push_back({v->used, v->bytes()});
    for (auto& [k, v] : sources)
      if (v.surface) ages.push_back({v.used, v.bytes()});
    std::sort(ages.begin(), ages.end());
    std::size_t bytes = kept_bytes;
    std::uint64_t keep_from = 0;
    for (auto& [used, b] : ages) {
      if (bytes + room <= cache_budget_bytes * 3 / 4 || used >= frame) break;
      bytes -= b;
      keep_from = used + 1;
    }
    auto drop = [&](auto& m) {
      for (auto it = m.begin(); it != m.end();) {
        if (it->second->used < keep_from) {
          kept_bytes -= it->second->bytes();
          it = m.erase(it);
        } else {
          ++it;
        }
      }
    };
    drop(scaled);
    drop(rects);
    for (auto& [k, v] : sources) {
      if (!v.surface || v.used >= keep_from) continue;
      kept_bytes -= v.bytes();
      SDL_FreeSurface(v.surface);
      v.surface = nullptr;
    }
    return kept_bytes + room <= cache_budget_bytes;
  }
};

Renderer::Renderer(SDL_Renderer* sdl) : impl_(std::make_unique<Impl>(*this)), sdl_(sdl) {}

Renderer::~Renderer() = default;

void Renderer::prepare(const NodePtr& tree) {
  if (!tree) return;
  std::vector<Picture> found;
  const Box outer = std::exchange(impl_->clip, Box{0, 0, content_w_, content_h_});
  impl_->collect(*tree, Xf{}, found);
  impl_->clip = outer;
  impl_->noted.insert(impl_->noted.begin(), found.begin(), found.end());
}

bool Renderer::prepare_some(std::chrono::steady_clock::time_point until,
                            const std::function<bool()>& interrupted) {
  const bool left = impl_->prepare_some(until, interrupted);
  stats_.kept_bytes = (long long)impl_->kept_bytes;
  return left;
}

void Renderer::decode_elsewhere(bool on) {
#ifndef __EMSCRIPTEN__
  impl_->elsewhere = on;
#else
  (void)on;
#endif
}

void observe_copies(std::function<void(const CopyRecord&)> observer) {
  copy_observer = std::move(observer);
}

std::uint64_t Renderer::digest(const NodePtr& root) const {
  Digest d;
  d.mix((std::uint64_t(bg_r_) << 16) | (bg_g_ << 8) | bg_b_);
  d.mix(content_w_);
  d.mix(content_h_);
  d.mix(asset_arrivals());  // a picture missing until now may have come
  if (root) digest_node(d, *root, 1);
  return d.h;
}

bool Renderer::frame_wanted(const NodePtr& root) {
  // A tree changed between this and the drawing only costs one frame more, never one missed.
  impl_->asked = true;
  impl_->asked_digest = digest(root);
  return !impl_->drawn_known || impl_->rescale_pending ||
         impl_->asked_digest != impl_->drawn_digest;
}

void Renderer::draw(const NodePtr& root) {
  impl_->drawn_known = std::exchange(impl_->asked, false);
  impl_->drawn_digest = impl_->asked_digest;
  impl_->rescale_pending = false;
  stats_.draws = 0;
  ++impl_->frame;
#ifndef __EMSCRIPTEN__
  impl_->take_ready();
#endif
  SDL_RenderSetClipRect(sdl_, nullptr);
  SDL_SetRenderDrawColor(sdl_, bg_r_, bg_g_, bg_b_, 255);
  SDL_RenderClear(sdl_);
  impl_->clip = {0, 0, content_w_, content_h_};
  if (root) impl_->draw_node(*root, Xf{}, 1);
  SDL_RenderSetClipRect(sdl_, nullptr);
  impl_->plan_upcoming();
#ifndef __EMSCRIPTEN__
  // Started now, the reading runs alongside the rest of the tick.
  impl_->dispatch();
#endif
  impl_->end_frame();
  stats_.kept_bytes = (long long)impl_->kept_bytes;
}

}  // namespace engine
