// The pure rules of the quiz and the simulated opponent: the question draw, the option order,
// the leader of a players list, and the opponent's name, avatar and gains.
#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>

#include "core/player_entry.h"
#include "game/game_fake.h"
#include "game/quiz_engine.h"

using namespace chidon;

namespace {

// Builds lists whose ids tell their level: a1 counts up from 100, a2 from 200 and a3 from 300. For
// level_of() to work, no list may hold more than 100 ids.
bank::LevelLists bank_of(int a1, int a2, int a3) {
  bank::LevelLists l;
  for (int i = 0; i < a1; ++i) l.a1.push_back(100 + i);
  for (int i = 0; i < a2; ++i) l.a2.push_back(200 + i);
  for (int i = 0; i < a3; ++i) l.a3.push_back(300 + i);
  return l;
}

// Whole division drops the position in the list: 203 / 100 gives 2.
int level_of(std::int64_t id) {
  return int(id / 100);
}

}  // namespace

TEST(QuestionDraw, FiveThenThreeThenTwoLevelsAndNoIdTwice) {
  engine::Random rng;
  const auto levels = bank_of(40, 30, 20);
  for (int seed = 1; seed <= 200; ++seed) {
    rng.seed(seed);
    const auto ids = draw_game_questions(levels, rng);
    ASSERT_EQ(ids.size(), 10u);
    std::vector<int> got;
    for (auto id : ids) got.push_back(level_of(id));
    EXPECT_EQ(got, (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 3, 3}));
    EXPECT_EQ(std::set<std::int64_t>(ids.begin(), ids.end()).size(), 10u);
  }
}

TEST(QuestionDraw, ListsOfExactlyTheNeededSizeAreTakenWhole) {
  engine::Random rng;
  rng.seed(7);
  const auto ids = draw_game_questions(bank_of(5, 3, 2), rng);
  std::set<std::int64_t> all(ids.begin(), ids.end());
  // With 5, 3 and 2 ids there are none to spare, so a single repeat would leave another id out of
  // the set.
  EXPECT_EQ(all, (std::set<std::int64_t>{100, 101, 102, 103, 104, 200, 201, 202, 300, 301}));
}

TEST(QuestionDraw, AThinBankStillGivesTenQuestionsAndAnEmptyOneNone) {
  engine::Random rng;
  struct Case {
    int a1, a2, a3;
    std::size_t expected;
  };
  // The first three banks hold 4, 5 and 1 ids, so ten questions are possible only with repeats,
  // and an empty level must be filled from another.
  for (Case c : {Case{2, 1, 1, 10}, Case{5, 0, 0, 10}, Case{0, 0, 1, 10}, Case{0, 0, 0, 0}}) {
    const auto ids = draw_game_questions(bank_of(c.a1, c.a2, c.a3), rng);
    EXPECT_EQ(ids.size(), c.expected) << c.a1 << " " << c.a2 << " " << c.a3;
  }
}

TEST(OptionOrder, EveryOneOfTheTwentyFourOrdersIsEquallyLikely) {
  engine::Random rng;
  rng.seed(12345);
  std::map<std::array<std::string, 4>, int> seen;
  const int draws = 48000;
  for (int i = 0; i < draws; ++i) {
    auto order = draw_option_order(rng);
    // Sorting a copy shows that no option is missing or doubled, while `order` keeps its drawn
    // sequence as the map key.
    auto sorted = order;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_EQ(sorted, (std::array<std::string, 4>{"option1", "option2", "option3", "rightoption"}));
    ++seen[order];
  }
  ASSERT_EQ(seen.size(), 24u);
  // 2000 expected per order; 6 standard deviations (about 270) either way.
  for (auto& [order, n] : seen) EXPECT_NEAR(n, draws / 24, 270) << order[0] << order[1];
  // The right option is as likely at each of the four places.
  std::array<int, 4> right_at{};
  for (auto& [order, n] : seen)
    for (int i = 0; i < 4; ++i) right_at[i] += (order[i] == "rightoption") * n;
  // The right option is at a given place in 6 of the 24 orders, so 12000 draws are expected; the
  // standard deviation is about 95, and 600 is a little over six of them.
  for (int n : right_at) EXPECT_NEAR(n, draws / 4, 600);
}

TEST(Leader, FirstEntryWithTheHighestScoreAboveZero) {
  struct Case {
    nlohmann::json players;
    std::optional<std::size_t> leader;
  };
  // A tie goes to the earlier entry: with 5, 700, 700 index 1 leads. Text that is not a number
  // loses even to a score of 1.
  const std::vector<Case> cases = {
      {nlohmann::json::array(), std::nullopt},
      {{{{"score", 0}}, {{"score", 0}}}, std::nullopt},
      {{{{"score", 0}}, {{"score", 840}}}, 1},
      {{{{"score", 640}}, {{"score", 640}}}, 0},
      {{{{"score", 5}}, {{"score", 700}}, {{"score", 700}}}, 1},
      {{{{"score", "900"}}, {{"score", 899}}}, 0},  // a score sent as text is read as a number
      {{{{"score", "x"}}, {{"score", 1}}}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(leading_entry(c.players), c.leader) << c.players.dump();
}

TEST(Opponent, ANameEqualToThePlayersOwnIsDrawnAgain) {
  engine::Random rng;
  rng.seed(3);
  const std::vector<std::string> names = {"dana", "me", "me", "me"};
  // Three of the four names are the player's own, so without drawing again about three results in
  // four would be "me".
  for (int i = 0; i < 500; ++i) EXPECT_EQ(draw_opponent_name(names, "me", rng), "dana");
  // Nobody else to draw: still a name apart from the player's.
  EXPECT_NE(draw_opponent_name({"me"}, "me", rng), "me");
  EXPECT_NE(draw_opponent_name({}, "player", rng), "player");
}

TEST(Opponent, EveryNameIsDrawnAndAvatarsStayWithinOneTo130) {
  engine::Random rng;
  rng.seed(5);
  std::set<std::string> names;
  std::set<int> pics;
  // Each of the 130 avatars is due about 154 times in 20000 draws, so a number missing from the
  // set is hardly chance.
  for (int i = 0; i < 20000; ++i) {
    names.insert(draw_opponent_name({"a", "b", "c"}, "z", rng));
    pics.insert(draw_opponent_pic(rng));
  }
  EXPECT_EQ(names, (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(*pics.begin(), 1);
  EXPECT_EQ(*pics.rbegin(), 130);
  EXPECT_EQ(pics.size(), 130u);
}

TEST(Opponent, ScoresOnQuestionsOneAndTwoThenOneTimeInFour) {
  engine::Random rng;
  rng.seed(9);
  for (int q : {1, 2})
    for (int i = 0; i < 1000; ++i) {
      const int g = opponent_gain(q, rng);
      EXPECT_GE(g, 700);
      EXPECT_LE(g, 980);
    }
  int scored = 0, low = 1000, high = 0;
  const int tries = 8000;
  for (int i = 0; i < tries; ++i) {
    // 3 + i % 8 runs through questions 3 to 10, each 1000 times.
    const int g = opponent_gain(3 + i % 8, rng);
    if (g == 0) continue;
    ++scored;
    low = std::min(low, g), high = std::max(high, g);
  }
  // 2000 scores are expected with a standard deviation of about 39, so 240 allows some six either
  // way.
  EXPECT_NEAR(scored, tries / 4, 240);
  // Both ends of the range must actually come up, not just be respected.
  EXPECT_EQ(low, 700);
  EXPECT_EQ(high, 980);
}
