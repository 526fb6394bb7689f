// Option texts as the question screen hands them to the engine's right-to-left layout.
#include "core/question_layout.h"

namespace chidon::question_layout {

namespace {

// Hebrew, Arabic and the other right-to-left blocks, and their presentation forms: a text with
// any of them is read right to left as it stands.
bool right_to_left_letter(char32_t c) {
  return (c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) ||
         (c >= 0xFE70 && c <= 0xFEFF);
}

bool has_right_to_left_letter(const std::string& text) {
  for (const char32_t c : code_points(text))
    if (right_to_left_letter(c)) return true;
  return false;
}

constexpr const char* kLeftToRightMark = "\u200E";

}  // namespace

std::u32string code_points(const std::string& text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = text[i];
    const int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : 3;
    char32_t cp = extra == 0 ? c : extra == 1 ? c & 0x1F : extra == 2 ? c & 0x0F : c & 0x07;
    for (int k = 1; k <= extra && i + k < text.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(cp);
    i += std::size_t(extra) + 1;
  }
  return out;
}

std::string option_display_text(const std::string& option) {
  if (option.empty() || has_right_to_left_letter(option)) return option;
  return kLeftToRightMark + option;
}

}  // namespace chidon::question_layout
