// chidon-bank-check: reads a question database and lists every text the question screen could
// not show whole at its starting size, and every character the game's fonts cannot draw.
//
//   chidon-bank-check [--assets DIR] [--width PX] DATABASE
//
// The layout is the engine's own (line breaking, bidi) with the sizes and boxes the question
// screen uses at a window PX wide (720 unless told): a question may take two lines, an option
// one. It measures at the starting sizes, before the screen shrinks anything to fit: a text
// that only fits shrunk is smaller than its neighbours. Exit code 0 when all is well, 1 when
// anything was listed, 2 when the database or a font cannot be read. Headless: no window.
#include <SDL2/SDL_ttf.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "core/bank/question_bank.h"
#include "core/fonts.h"
#include "core/question_layout.h"
#include "engine/text.h"

namespace {

namespace layout = chidon::question_layout;

constexpr int kQuestionLines = 2;
constexpr float kDefaultWidth = 720;

struct Font {
  const char* resource;
  TTF_Font* font;
};

class Checker {
 public:
  Checker(std::string assets, float width) : assets_(std::move(assets)), width_(width) {}
  ~Checker() {
    for (auto& f : fonts_)
      if (f.font) TTF_CloseFont(f.font);
  }

  // Every font the game draws in: a text must not turn into boxes whichever weight a screen
  // picks for it.
  bool open_fonts() {
    for (const char* resource :
         {chidon::fonts::regular, chidon::fonts::bold, chidon::fonts::extra_bold}) {
      const std::string path = assets_ + "/" + resource;
      TTF_Font* f = TTF_OpenFont(path.c_str(), 16);
      if (!f) {
        std::cerr << "chidon-bank-check: cannot open " << path << " (" << TTF_GetError() << ")\n";
        return false;
      }
      fonts_.push_back({resource, f});
    }
    return true;
  }

  void check(const chidon::bank::QuestionRecord& q) {
    const auto laid = engine::layout_text(q.question, chidon::fonts::extra_bold,
                                          layout::question_font_size(width_),
                                          layout::question_wrap_width(width_), true);
    if (laid.lines.size() > std::size_t(kQuestionLines))
      report(q.id, "question needs " + std::to_string(laid.lines.size()) + " lines (at most " +
                       std::to_string(kQuestionLines) + "): " + q.question);
    glyphs(q.id, q.question);
    for (const std::string* option : {&q.rightoption, &q.option1, &q.option2, &q.option3}) {
      const float room = layout::option_text_width(width_);
      const auto line =
          engine::layout_text(layout::option_display_text(*option), chidon::fonts::regular,
                              layout::option_font_size(width_), 0, true);
      if (line.w > room)
        report(q.id, "option is " + std::to_string(int(line.w + 0.5f)) +
                         " px wide, the bar holds " + std::to_string(int(room)) + ": " + *option);
      glyphs(q.id, *option);
    }
  }

  int problems() const { return problems_; }

 private:
  void glyphs(int64_t id, const std::string& text) {
    for (const char32_t c : layout::code_points(text)) {
      if (c == 0x200E || c == 0x200F) continue;  // direction marks steer the layout, never drawn
      for (const auto& f : fonts_) {
        if (TTF_GlyphIsProvided32(f.font, Uint32(c))) continue;
        char code[16];
        std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
        report(id, std::string(code) + " is missing from " + f.resource + ": " + text);
      }
    }
  }

  void report(int64_t id, const std::string& what) {
    ++problems_;
    std::cout << "id " << id << ": " << what << "\n";
  }

  std::string assets_;
  float width_;
  std::vector<Font> fonts_;
  int problems_ = 0;
};

int usage() {
  std::cerr << "usage: chidon-bank-check [--assets DIR] [--width PX] DATABASE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string assets = CHIDON_SOURCE_ASSETS, database;
  float width = kDefaultWidth;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else if (arg == "--width" && i + 1 < argc) {
      width = std::strtof(argv[++i], nullptr);
      if (!(width > 0)) return usage();
    } else if (!arg.empty() && arg[0] != '-' && database.empty()) {
      database = arg;
    } else {
      return usage();
    }
  }
  if (database.empty()) return usage();
  if (TTF_Init() != 0) {
    std::cerr << "chidon-bank-check: cannot start the font library: " << TTF_GetError() << "\n";
    return 2;
  }
  engine::set_assets_dir(assets);
  int problems = 0;
  try {
    const chidon::bank::QuestionBank bank(database);
    Checker checker(assets, width);
    if (!checker.open_fonts()) return 2;
    for (const auto& [id, q] : bank.questions()) checker.check(q);
    problems = checker.problems();
    if (bank.skipped_rows() > 0)
      std::cout << bank.skipped_rows() << " rows left out of the bank (level or id unusable)\n";
    problems += bank.skipped_rows();
  } catch (const std::exception& error) {
    std::cerr << "chidon-bank-check: " << error.what() << "\n";
    return 2;
  }
  // No TTF_Quit: the engine closes the fonts it laid out with at exit, and only while the font
  // library is still up.
  return problems > 0 ? 1 : 0;
}
