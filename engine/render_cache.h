// Private to the drawing half of the engine: the font cache that text layout and the renderer
// share, and the per-node cache the renderer hangs on display objects.
#pragma once

#include <SDL2/SDL_ttf.h>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/node.h"

namespace engine {

// The font file `font` (a resource path) at `size` pixels, opened once and kept for the run;
// nullptr (after one line on stderr) when the file can't be opened.
TTF_Font* open_font(const std::string& font, float size);

// Whether the last strongly directed character of a logical text is right to left (`rtl` when
// it has none): the caret of a field sits where typing continues.
bool ends_right_to_left(const std::string& logical, bool rtl);

// One texture copy or fill as the renderer made it. Benchmarks record a frame's copies and
// draw the same picture with bare SDL calls, to measure what the engine adds to SDL itself.
struct CopyRecord {
  SDL_Texture* texture;  // nullptr: a fill of `colour` (its alpha included)
  SDL_Rect dst;
  bool has_src;
  SDL_Rect src;
  Uint8 alpha;
  bool opaque;  // every pixel of the texture (or the fill) is opaque
  SDL_Color colour;
};
// Every renderer of the process reports to `observer`; an empty one stops it.
void observe_copies(std::function<void(const CopyRecord&)> observer);

// A texture that knows whether its renderer still exists: SDL frees every texture with its
// renderer, and display objects may outlive both.
struct Texture {
  SDL_Texture* sdl = nullptr;
  int w = 0, h = 0;
  std::uint64_t used = 0;  // the last frame that drew it
  bool opaque = false;     // no pixel has any transparency
  std::size_t bytes() const { return std::size_t(w) * std::size_t(h) * 4; }
  ~Texture();
};
using TexturePtr = std::shared_ptr<Texture>;

// What a text node (or a field) was last rendered from; a change in any of it renders again.
struct TextKey {
  std::string text, font;
  float size = 0, wrap = 0;
  std::uint8_t r = 0, g = 0, b = 0;
  Align align = Align::Center;
  bool rtl = true;
  bool operator==(const TextKey&) const = default;
};

// A rounded rectangle's texture is made per drawn pixel size, corner and colour.
struct RectKey {
  int w = 0, h = 0, radius = 0;
  // A rectangle larger than the screen keeps only its visible window: the whole shape's size
  // and where the window starts in it (the window is w × h).
  int full_w = 0, full_h = 0, off_x = 0, off_y = 0;
  std::uint8_t r = 0, g = 0, b = 0;
  Node::Wipe wipe = Node::Wipe::None;
  auto operator<=>(const RectKey&) const = default;
};

}  // namespace engine

struct engine::Node::Cache {
  std::uint64_t renderer = 0;  // the Renderer that made these textures
  // Image and Frame: the texture drawn, what it was scaled from, and how long the node's size
  // has held still (a size that moves every frame is stretched, not scaled again each frame).
  TexturePtr image;
  std::string resource;
  int frame = 0, tex_w = 0, tex_h = 0;
  float seen_w = -1, seen_h = -1;
  int steady_frames = 0;
  // Text and Field.
  TexturePtr text;
  TextKey text_key;
  bool has_text = false;
  bool ends_rtl = false;
  // Rect.
  TexturePtr rect;
  RectKey rect_key;
  bool has_rect = false;
  // Scroll: where its content stood when it was last drawn, to tell which way it moves, and
  // where it stood, going which way, when it last looked ahead.
  float drawn_scroll_y = 0;
  bool has_drawn_scroll = false;
  float looked_scroll_y = 0;
  int looked_dir = 0;
};
