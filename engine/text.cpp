// Text layout: lines broken by width in logical order, then each line reordered for display
// with fribidi, so Hebrew reads right to left with Latin words and digits the right way round.
#include "engine/text.h"

#include <fribidi.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>

#include "engine/program.h"
#include "engine/render_cache.h"

namespace engine {

namespace {

std::string g_assets_dir = "assets";
long long g_layouts = 0;

std::u32string decode_utf8(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = s[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    bool ok = extra >= 0 && i + extra < s.size();
    for (int k = 1; ok && k <= extra; ++k) {
      const unsigned char cc = s[i + k];
      ok = (cc & 0xC0) == 0x80;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += extra + 1;
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

// Direction marks and embeddings steer the reordering but have no glyph to draw.
bool is_bidi_control(char32_t c) {
  return c == 0x200E || c == 0x200F || c == 0x061C || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

int text_width(TTF_Font* font, const std::string& s) {
  int w = 0, h = 0;
  if (!font || s.empty() || TTF_SizeUTF8(font, s.c_str(), &w, &h) != 0) return 0;
  return w;
}

std::size_t next_char(const std::string& s, std::size_t i) {
  if (i < s.size()) ++i;
  while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  return i;
}

// A word wider than the line is cut between characters, each piece as long as fits; a single
// character wider than the line gets a line to itself.
void break_word(TTF_Font* font, std::string word, float width, std::vector<std::string>& out,
                std::string& rest) {
  while (!word.empty() && text_width(font, word) > width) {
    std::size_t cut = next_char(word, 0);
    for (std::size_t next = next_char(word, cut);
         next <= word.size() && next > cut && text_width(font, word.substr(0, next)) <= width;
         next = next_char(word, next))
      cut = next;
    out.push_back(word.substr(0, cut));
    word.erase(0, cut);
  }
  rest = word;
}

void wrap_paragraph(TTF_Font* font, const std::string& para, float width,
                    std::vector<std::string>& out) {
  if (width <= 0 || text_width(font, para) <= width) {
    out.push_back(para);
    return;
  }
  std::string line;
  std::size_t start = 0;
  while (start <= para.size()) {
    std::size_t end = para.find(' ', start);
    if (end == std::string::npos) end = para.size();
    const std::string word = para.substr(start, end - start);
    start = end + 1;
    std::string candidate = line.empty() ? word : line + " " + word;
    if (text_width(font, candidate) <= width) {
      line = std::move(candidate);
    } else {
      if (!line.empty()) out.push_back(line);
      break_word(font, word, width, out, line);
    }
    if (end == para.size()) break;
  }
  out.push_back(line);
}

struct LayoutArgs {
  std::string text, font;
  float size, wrap;
  bool rtl;
  bool operator<(const LayoutArgs& o) const {
    return std::tie(text, font, size, wrap, rtl) < std::tie(o.text, o.font, o.size, o.wrap, o.rtl);
  }
};

// set_text measures a text and the renderer lays it out again to draw it: remembering recent
// layouts makes that one layout, not two.
std::map<LayoutArgs, TextLayout>& recent_layouts() {
  static std::map<LayoutArgs, TextLayout> recent;
  return recent;
}

}  // namespace

void set_assets_dir(const std::string& dir) {
  g_assets_dir = dir;
}
const std::string& assets_dir() {
  return g_assets_dir;
}

namespace {
struct OpenFonts : std::map<std::pair<std::string, int>, TTF_Font*> {
  ~OpenFonts() {
    if (TTF_WasInit())
      for (auto& [key, f] : *this) TTF_CloseFont(f);
  }
};
}  // namespace

TTF_Font* open_font(const std::string& font, float size) {
  static OpenFonts open;
  static std::set<std::string> reported;
  const int px = std::max(1, int(std::lround(size)));
  auto key = std::make_pair(font, px);
  if (auto it = open.find(key); it != open.end()) return it->second;
  if (!TTF_WasInit() && TTF_Init() != 0) {
    complain(std::string("cannot start the font library: ") + TTF_GetError());
    return nullptr;
  }
  const std::string path = assets_dir() + "/" + font;
  TTF_Font* f = TTF_OpenFont(path.c_str(), px);
  if (!f) {
    if (reported.insert(path).second)
      complain("missing font " + path + " (" + TTF_GetError() + ")");
    return nullptr;  // not remembered: the folder may be set right later
  }
  open[key] = f;
  return f;
}

std::string to_visual(const std::string& logical_line, bool rtl) {
  const std::u32string logical = decode_utf8(logical_line);
  if (logical.empty()) return {};
  std::vector<FriBidiChar> in(logical.begin(), logical.end()), out(in.size() + 1);
  FriBidiParType dir = rtl ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (!fribidi_log2vis(in.data(), FriBidiStrIndex(in.size()), &dir, out.data(), nullptr, nullptr,
                       nullptr))
    return logical_line;
  std::string visual;
  visual.reserve(logical_line.size());
  for (std::size_t i = 0; i < in.size(); ++i)
    if (!is_bidi_control(out[i])) append_utf8(visual, out[i]);
  return visual;
}

bool ends_right_to_left(const std::string& logical, bool rtl) {
  const std::u32string s = decode_utf8(logical);
  for (auto it = s.rbegin(); it != s.rend(); ++it) {
    const FriBidiCharType t = fribidi_get_bidi_type(*it);
    if (FRIBIDI_IS_STRONG(t)) return FRIBIDI_IS_RTL(t);
  }
  return rtl;
}

TextLayout layout_text(const std::string& text, const std::string& font, float size,
                       float wrap_width, bool rtl) {
  // An empty text has no lines to measure, so its font waits until there is something to show:
  // opening one costs more than the rest of a screen's layout (a hidden, empty message line
  // would open the login screen's bold font at start-up for nothing).
  if (text.empty()) return {.line_h = std::max(1.0f, size)};
  LayoutArgs args{text, font, size, wrap_width, rtl};
  auto& recent = recent_layouts();
  if (auto it = recent.find(args); it != recent.end()) return it->second;

  ++g_layouts;
  TTF_Font* f = open_font(font, size);
  TextLayout out;
  out.line_h = f ? float(TTF_FontLineSkip(f)) : std::max(1.0f, size);
  std::vector<std::string> logical;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = text.find('\n', start);
    wrap_paragraph(f, text.substr(start, nl == std::string::npos ? nl : nl - start), wrap_width,
                   logical);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  for (const auto& l : logical) {
    out.lines.push_back(to_visual(l, rtl));
    out.line_w.push_back(float(text_width(f, out.lines.back())));
    out.w = std::max(out.w, out.line_w.back());
  }
  out.h = out.line_h * float(out.lines.size());
  if (!f) return out;  // the font may yet be found; measure again then
  if (recent.size() >= 256) recent.clear();
  recent.emplace(std::move(args), out);
  return out;
}

long long layout_count() {
  return g_layouts;
}

}  // namespace engine
