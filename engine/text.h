// Text layout: a logical text broken into lines by width first, then each line reordered to
// visual order with Unicode bidi (right-to-left paragraphs for Hebrew), ready to draw left to
// right.
#pragma once

#include <string>
#include <vector>

namespace engine {

struct TextLayout {
  std::vector<std::string> lines;  // visual order, top to bottom
  float w = 0, h = 0, line_h = 0;
  std::vector<float> line_w;
};

// Reorders one line from logical to visual order.
std::string to_visual(const std::string& logical_line, bool rtl);

// Measures and lays out `text` in the font file `font` (a resource path) at `size`; a
// wrap_width of 0 keeps it on one line. Layouts are counted so benchmarks can show caching.
TextLayout layout_text(const std::string& text, const std::string& font, float size,
                       float wrap_width, bool rtl);
long long layout_count();

// The folder fonts, images and sounds are read from (set by the app at start).
void set_assets_dir(const std::string& dir);
const std::string& assets_dir();

}  // namespace engine
