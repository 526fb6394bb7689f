// The blocked-words rule on its own: what a name is compared as, which lines of a list count,
// and that the shipped list leaves every simulated opponent's name alone.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>

#include "server/moderation.h"

namespace chidon::server {
namespace {

struct Case {
  const char* name;
  bool blocked;
};

TEST(BlockedWords, ANameIsMatchedOnItsNormalizedForm) {
  const BlockedWords list = BlockedWords::parse("bad\nזונה\n");
  const Case cases[] = {
      {"bad", true},
      {"xxbadxx", true},
      {"BaD", true},
      {"b4d", true},
      {"b-a d", true},
      {"ba", false},
      {"bda", false},
      {"b2d", false},
      {"good", false},
      {"זונה", true},
      {"זונות", false},
      {"בןזונה", true},
      {"זוֹנָה", true},
      {"ba\xff"
       "d",
       true},
      {"", false},
      {"guest12", false},
  };
  for (const Case& c : cases) EXPECT_EQ(list.found_in(c.name).has_value(), c.blocked) << c.name;
}

TEST(BlockedWords, HebrewFinalLettersMatchTheirOrdinaryForms) {
  // A word listed with a final letter still matches where that letter is not last.
  const BlockedWords list = BlockedWords::parse("אם\n");
  EXPECT_TRUE(list.found_in("אמא"));
  EXPECT_TRUE(list.found_in("אם"));
}

TEST(BlockedWords, CommentsBlankLinesAndSpacesAreNotWords) {
  const BlockedWords list = BlockedWords::parse("# a comment\n\n   \n  rude \r\n#bad\n--\n");
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.found_in("sorude"), "rude");
  EXPECT_FALSE(list.found_in("bad"));
  EXPECT_FALSE(BlockedWords{}.found_in("anything"));
}

TEST(BlockedWords, AMissingListIsAnError) {
  EXPECT_THROW(BlockedWords::read_file("/nonexistent/blocked-names.txt"), std::runtime_error);
}

TEST(BlockedWords, TheShippedListBlocksNoSimulatedOpponent) {
  const BlockedWords list =
      BlockedWords::read_file(std::string(CHIDON_SOURCE_DIR) + "/packaging/blocked-names.txt");
  ASSERT_GT(list.size(), 10u);
  std::ifstream in(std::string(CHIDON_SOURCE_DIR) + "/assets/fakenames.json");
  const nlohmann::json names = nlohmann::json::parse(in);
  ASSERT_FALSE(names.empty());
  for (const auto& name : names) {
    EXPECT_FALSE(list.found_in(name.get<std::string>())) << name.get<std::string>();
  }
  // And the list does what it is for.
  EXPECT_TRUE(list.found_in("nazi4life"));
  EXPECT_TRUE(list.found_in("ben-zona"));
}

}  // namespace
}  // namespace chidon::server
