// The nickname's normalisation and local checks, case by case.
#include <gtest/gtest.h>

#include "screens/text_rules.h"

using namespace chidon;

TEST(TextRules, NormalisingRemovesEveryWhitespaceAndLowersEnglishCapitals) {
  struct Case {
    const char* entry;
    const char* candidate;
  };
  for (Case c : {Case{"Ab c1", "abc1"}, Case{"  XY\tz\n9 ", "xyz9"}, Case{"", ""},
                 Case{"שלום Ab", "שלוםab"}, Case{"a-B.c_D", "a-b.c_d"}}) {
    EXPECT_EQ(normalise_entry(c.entry), c.candidate) << c.entry;
  }
}

TEST(TextRules, LengthIsTestedInBytesBeforeTheCharacters) {
  const std::string too_long = "הכינוי ארוך מידי", letters = "אותיות באנגלית ומספרים בלבד";
  struct Case {
    const char* candidate;
    std::optional<std::string> problem;
  };
  for (const Case& c : {Case{"abcdefghij1", std::nullopt}, Case{"abcdefghij12", too_long},
                        Case{"", std::nullopt}, Case{"a-b", letters}, Case{"a.b", letters},
                        Case{"a_b", letters}, Case{"שלום", letters},  // 8 bytes
                        Case{"שלומות", too_long}}) {                  // 12 bytes
    EXPECT_EQ(nickname_problem(c.candidate), c.problem) << c.candidate;
  }
}
