// Where the question screen puts a question and its four options at a given working width:
// the sizes and boxes the game starts from, shared with the bank checker that measures them.
#pragma once

#include <string>

namespace chidon::question_layout {

// The question: extra-bold, wrapped at this width, coming down in size only when the room
// above the bars is short.
inline float question_font_size(float width) {
  return 0.056f * width;
}
inline float question_wrap_width(float width) {
  return 0.98f * width;
}

// The option bars and the one line of text inside each, right-aligned within the padding.
inline float bar_width(float width) {
  return 0.88f * width;
}
inline float bar_padding(float width) {
  return 0.06f * width;
}
inline float option_font_size(float width) {
  return 0.045f * width;
}
inline float option_text_width(float width) {
  return bar_width(width) - 2 * bar_padding(width);
}

// An option is laid out in a right-to-left line, where a run of digits and signs without a
// Hebrew letter would come out back to front ("6.02×10²³" as "10²³×6.02"). Such a text gets a
// left-to-right mark in front, which the engine's layout drops once the line is ordered.
std::string option_display_text(const std::string& option);

// The characters of a UTF-8 text, for checks that go character by character.
std::u32string code_points(const std::string& text);

}  // namespace chidon::question_layout
