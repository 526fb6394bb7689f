// Hebrew text: bidi reordering of mixed lines, wrapping by width in reading order, and the
// order in which the glyphs really land on screen.
#include <SDL2/SDL_ttf.h>
#include <gtest/gtest.h>

#include <limits>

#include "canvas.h"
#include "engine/text.h"

using namespace engine;

namespace {

// The expected text is stored in drawing order, so its first character is the leftmost one on
// screen.
struct BidiCase {
  const char* logical;
  bool rtl;
  const char* visual;  // left to right as drawn
};

class Reorder : public ::testing::TestWithParam<BidiCase> {};

TEST_P(Reorder, GivesTheVisualOrder) {
  EXPECT_EQ(to_visual(GetParam().logical, GetParam().rtl), GetParam().visual);
}

// In a right-to-left line the words run from the right, while numbers and Latin words keep their
// own order inside. The first case reads from the right as the Hebrew word, its colon, 1234 and
// then abc, so abc ends up leftmost. A number with a comma stays whole, and a closing exclamation
// mark moves to the left end.
INSTANTIATE_TEST_SUITE_P(
    Lines, Reorder,
    ::testing::Values(BidiCase{"שיא: 1234 abc", true, "abc 1234 :איש"},
                      BidiCase{"ברוך הבא (Dan) לחידון", true, "ןודיחל (Dan) אבה ךורב"},
                      BidiCase{"נותרו 30 שניות", true, "תוינש 30 ורתונ"},
                      BidiCase{"ניקוד: 1,250 מטבעות", true, "תועבטמ 1,250 :דוקינ"},
                      BidiCase{"Dan ניצח!", true, "!חצינ Dan"},
                      BidiCase{"score 1234", false, "score 1234"},
                      BidiCase{"\u200Fשלום", true, "םולש"},  // marks steer, they draw nothing
                      BidiCase{"", true, ""}));

const std::string font = test_assets::regular;

// A width of 0 sets no limit, so this is the length of the text on a single line.
float width_of(const std::string& t) {
  return layout_text(t, font, 32, 0, true).w;
}

TEST(Layout, WrapsInReadingOrderSoTheFirstWordsAreOnTheFirstLine) {
  set_assets_dir(canvas::assets());
  const std::string sentence =
      "זוהי שאלה ארוכה מאוד שצריכה להתפרס על פני כמה שורות כדי להיכנס למסך";
  // Just wide enough for the first three words; the extra 1 keeps rounding from pushing the third
  // onto the next line.
  const float width = width_of("זוהי שאלה ארוכה") + 1;
  const TextLayout l = layout_text(sentence, font, 32, width, true);
  ASSERT_GE(l.lines.size(), 3u);
  // Lines have to be broken in reading order and only then reordered one by one. Reordering the
  // whole sentence first would put its last words on the first line.
  EXPECT_EQ(l.lines.front(), to_visual("זוהי שאלה ארוכה", true));
  // The last word read is the leftmost of the last line.
  EXPECT_EQ(l.lines.back().rfind(to_visual("למסך", true), 0), 0u) << l.lines.back();
  for (float w : l.line_w) EXPECT_LE(w, width);
  EXPECT_FLOAT_EQ(l.h, l.line_h * float(l.lines.size()));
  EXPECT_LE(l.w, width);
}

TEST(Layout, KeepsLineBreaksAndCutsAWordTooLongForTheLine) {
  set_assets_dir(canvas::assets());
  const TextLayout two = layout_text("שורה ראשונה\nשורה 2", font, 32, 0, true);
  EXPECT_EQ(two.lines,
            (std::vector<std::string>{to_visual("שורה ראשונה", true), to_visual("שורה 2", true)}));

  const std::string word = "abcdefghijklmnopqrstuvwxyz";
  // Room for about ten of the 26 letters, so the word needs at least three lines although it has
  // no space to break at.
  const float width = width_of("abcdefghij");
  const TextLayout cut = layout_text(word, font, 32, width, false);
  ASSERT_GE(cut.lines.size(), 3u);
  std::string joined;
  for (std::size_t i = 0; i < cut.lines.size(); ++i) {
    joined += cut.lines[i];
    EXPECT_LE(cut.line_w[i], width);
  }
  // Joined again, the pieces must give the word back, with no letter lost, doubled or added at a
  // cut.
  EXPECT_EQ(joined, word);
}

// Without a font nothing can be measured, so only the lines are checked here and not their widths.
TEST(Layout, AMissingFontStillGivesTheLinesInVisualOrder) {
  const TextLayout l = layout_text("שיא: 1234", "fonts/none.ttf", 32, 0, true);
  EXPECT_EQ(l.lines, std::vector<std::string>{"1234 :איש"});
}

// Where a glyph of `font` at `size` matches the canvas best, searching along the text's row.
int glyph_x(const canvas::Canvas& c, TTF_Font* f, char32_t ch, int top) {
  // Drawn in white, so the glyph's alpha can be compared with the brightness of the same text on
  // the black canvas.
  SDL_Surface* g = TTF_RenderGlyph32_Blended(f, ch, {255, 255, 255, 255});
  EXPECT_NE(g, nullptr);
  // ASSERT macros work only in functions that return nothing, so the early return is written out;
  // the caller's order check then fails on -1.
  if (!g) return -1;
  SDL_Surface* glyph = SDL_ConvertSurfaceFormat(g, SDL_PIXELFORMAT_ARGB8888, 0);
  SDL_FreeSurface(g);
  long best = std::numeric_limits<long>::max();
  int best_x = -1;
  // Tries five rows around the expected top, in case the glyph sits a pixel or two off.
  for (int y = std::max(0, top - 2); y <= top + 2 && y + glyph->h <= c.h; ++y)
    for (int x = 0; x + glyph->w <= c.w; ++x) {
      long ssd = 0;
      // Gives up on a position once its sum of squared differences reaches the best so far, which
      // keeps the full search quick.
      for (int gy = 0; gy < glyph->h && ssd < best; ++gy) {
        const Uint32* row = static_cast<const Uint32*>(glyph->pixels) + gy * glyph->pitch / 4;
        for (int gx = 0; gx < glyph->w; ++gx) {
          const long d = long(row[gx] >> 24) - c.at(x + gx, y + gy).brightness();
          ssd += d * d;
        }
      }
      // An equal score does not replace the earlier one, so a letter that occurs twice would be
      // found at one place only.
      if (ssd < best) best = ssd, best_x = x;
    }
  SDL_FreeSurface(glyph);
  return best_x;
}

// Draws `line` and finds `glyphs` on screen; they must come out left to right in that order.
void expect_glyphs_left_to_right(const std::string& line, const std::u32string& glyphs) {
  canvas::Canvas c(640, 100);
  auto t = text(line, font, 40);
  // Anchored at the top left, the text starts at y 20, the row that is passed to the search below.
  t->anchor_x = t->anchor_y = 0;
  t->x = 10, t->y = 20;
  c.draw(t);
  // Opened at the size the text is drawn in, as the glyphs are compared pixel by pixel.
  TTF_Font* f = TTF_OpenFont((canvas::assets() + "/" + font).c_str(), 40);
  ASSERT_NE(f, nullptr);
  // Starts below 0, so a first glyph found at x 0 still counts as in order.
  int last = -1;
  for (char32_t g : glyphs) {
    const int x = glyph_x(c, f, g, 20);
    EXPECT_GT(x, last) << "glyph U+" << std::hex << unsigned(g) << " out of order in " << line;
    last = x;
  }
  TTF_CloseFont(f);
}

TEST(Glyphs, RecordLineReadsRightToLeftWithDigitsAndLatinLeftToRight) {
  // Each glyph listed occurs once in the line, so its position is unambiguous. The two from abc,
  // the two from 1234 and the two Hebrew letters each check the order inside their own run.
  expect_glyphs_left_to_right("שיא: 1234 abc", U"ac14אש");
}

TEST(Glyphs, NicknameInBracketsKeepsItsOrderAndTheBracketsFaceIt) {
  expect_glyphs_left_to_right("ברוך הבא (Dan) לחידון", U"ל(Dn)אך");
}

}  // namespace
