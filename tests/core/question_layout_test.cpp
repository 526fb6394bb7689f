// Options as the question screen lays them out right to left: a run of digits and signs keeps
// its order on screen, and a text with Hebrew in it is handed over as it is.
#include <gtest/gtest.h>

#include <string>

#include "core/question_layout.h"
#include "engine/text.h"

namespace {

using chidon::question_layout::option_display_text;

struct Case {
  const char* option;
  const char* on_screen;  // the visual line, left to right
};

TEST(OptionDisplayText, KeepsLeftToRightRunsInOrderInARightToLeftLine) {
  const Case cases[] = {
      {"6.02×10²³", "6.02×10²³"},  // without the mark: "10²³×6.02"
      {"3 + 4", "3 + 4"},         {"1:2", "1:2"}, {"1948", "1948"},
      {"CERN", "CERN"},           {"H₂O", "H₂O"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option);
    EXPECT_EQ(engine::to_visual(option_display_text(c.option), true), c.on_screen);
  }
  // What the mark is for: the plain option comes out back to front.
  EXPECT_EQ(engine::to_visual("6.02×10²³", true), "10²³×6.02");
}

TEST(OptionDisplayText, LeavesTextsWithHebrewAndEmptyTextsAsTheyAre) {
  for (const std::string option : {"ירושלים", "מלחמת 1948", "בוזון היגס", "", "1.5 ק\"ג"})
    EXPECT_EQ(option_display_text(option), option);
}

}  // namespace
