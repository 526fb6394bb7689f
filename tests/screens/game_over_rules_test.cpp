// How each Game result settles: the layout, the coins and wins it adds, its closing sound and
// headline, and the winner, for every layout and every cancellation code.
#include <gtest/gtest.h>

#include "screens/game_over_rules.h"

using namespace chidon;
using nlohmann::json;

namespace {

// The score is taken as json so that a case can pass it as a number or as a string.
json entry(const std::string& nick, json score) {
  return {{"nickname", nick}, {"score", score}, {"pic", 5}};
}
json record(std::vector<json> players) {
  return {{"players", players}, {"questions", {1, 2}}};
}

}  // namespace

TEST(GameOverRules, EverySevenCodesHasItsTextAndRefund) {
  struct Case {
    const char* code;
    const char* text;
    bool refund;
  };
  const Case cases[] = {
      {"user_exit", "המתחרה יצא מהמשחק", true},
      {"game_cancelled", "המשחק בוטל", true},
      {"game_not_start", "חייב לפחות מתחרה אחד", false},
      {"no_server", "אין שרת זמין כרגע", false},
      {"game_full", "המשחק מלא", false},
      {"room_not_exists", "החדר לא קיים", false},
      {"main_user_exit", "מנהל החדר עזב", true},
  };
  // Seven codes with three game types: a cancellation must settle the same way whatever was being
  // played, even alone.
  for (const Case& c : cases)
    for (const char* type : {"alone", "random", "private"}) {
      // The last two arguments are the best score so far and the stake, so a refund gives back
      // exactly the 50 that was staked.
      const Settlement s = settle(type, c.code, "me", 0, 50);
      EXPECT_EQ(s.layout, ResultLayout::Cancelled) << c.code << " " << type;
      EXPECT_EQ(s.cancellation.text, c.text) << c.code;
      EXPECT_EQ(s.coins, c.refund ? 50 : 0) << c.code;
      EXPECT_EQ(s.wins, 0);
      EXPECT_EQ(s.sound, "sounds/letsplay.mp3");
    }
}

TEST(GameOverRules, AnyOtherTextIsACancellationWithoutRefund) {
  // An unknown code, an empty text, null and a number all fall back to the general text, and none
  // of them returns the stake.
  for (const json& details : {json("game_exploded"), json(""), json(), json(42)}) {
    const Settlement s = settle("random", details, "me", 0, 50);
    EXPECT_EQ(s.layout, ResultLayout::Cancelled) << details.dump();
    EXPECT_EQ(s.cancellation.text, kGeneralEndText);
    EXPECT_EQ(s.coins, 0);
  }
}

TEST(GameOverRules, SoloARecordOnlyAboveTheBest) {
  struct Case {
    json score;
    long long best;
    bool record;
  };
  // The score must be strictly above the best: 833 against 833 is no record, 834 is. A first game
  // with 0 points is none either, and "9000" is read as a number.
  for (Case c : {Case{0, 0, false}, Case{1, 0, true}, Case{833, 833, false}, Case{834, 833, true},
                 Case{"9000", 833, true}, Case{500, 10000, false}}) {
    const Settlement s = settle("alone", {{"score", c.score}}, "", c.best, 50);
    EXPECT_EQ(s.layout, ResultLayout::Solo);
    EXPECT_EQ(s.new_record, c.record) << c.score << " vs " << c.best;
    // A record pays the stake once, and a solo game never counts as a win.
    EXPECT_EQ(s.coins, c.record ? 50 : 0);
    EXPECT_EQ(s.wins, 0);
    EXPECT_EQ(s.sound, c.record ? "sounds/victory.mp3" : "sounds/letsplay.mp3");
  }
}

TEST(GameOverRules, TwoPlayerWinnerAndRewards) {
  struct Case {
    std::vector<json> players;
    std::optional<std::size_t> winner;
    bool self_wins;
  };
  // The winner is an index into the players' list. At 0 to 0 there is none; at 640 to 640 the
  // first in the list wins, so "me" in second place loses. The text "900" beats 899, which shows
  // that scores are compared as numbers.
  const std::vector<Case> cases = {
      {{entry("opp", 0), entry("me", 0)}, std::nullopt, false},
      {{entry("opp", 640), entry("me", 640)}, 0, false},
      {{entry("opp", 500), entry("me", 900)}, 1, true},
      {{entry("me", "900"), entry("opp", 899)}, 0, true},
      {{entry("opp", 9800), entry("me", 10)}, 0, false},
  };
  for (const auto& c : cases) {
    const Settlement s = settle("random", record(c.players), "me", 0, 50);
    EXPECT_EQ(s.layout, ResultLayout::TwoPlayer);
    EXPECT_EQ(s.winner, c.winner) << json(c.players).dump();
    EXPECT_EQ(s.order, (std::vector<std::size_t>{0, 1}));  // cards keep list order
    // The winner takes both stakes, 2 x 50 = 100; when nobody wins, nothing is paid back.
    EXPECT_EQ(s.coins, c.self_wins ? 100 : 0);
    EXPECT_EQ(s.wins, c.self_wins ? 1 : 0);
    EXPECT_EQ(s.sound, c.self_wins ? "sounds/victory.mp3" : "sounds/lose.mp3");
    EXPECT_EQ(s.headline, c.self_wins ? "ui/wintext.png" : "ui/losetext.png");
  }
}

TEST(GameOverRules, RankedTheFirstAfterSortingTakesAPotOfOneStakePerPlayer) {
  struct Case {
    std::string type;
    std::vector<json> players;
    std::vector<std::size_t> order;
    long long coins;
  };
  // The order lists indexes from the highest score down, with ties left in list order. Scores 5,
  // "700", 60 and 800 give 3, 1, 2, 0, and "me" at index 3 takes 4 x 50 = 200. Unlike the
  // two-player layout, a game where everyone has 0 still has a winner, the first in the list. A
  // type the other tests do not name, such as "tournament", is ranked as well.
  const std::vector<Case> cases = {
      {"private", {entry("me", 0), entry("b", 0), entry("c", 0)}, {0, 1, 2}, 150},
      {"private", {entry("a", 10), entry("me", 30)}, {1, 0}, 100},
      {"private",
       {entry("a", 5), entry("b", "700"), entry("c", 60), entry("me", 800)},
       {3, 1, 2, 0},
       200},
      {"private", {entry("a", 900), entry("me", 30), entry("c", 60)}, {0, 2, 1}, 0},
      {"tournament", {entry("me", 1), entry("b", 0)}, {0, 1}, 100},
  };
  for (const auto& c : cases) {
    const Settlement s = settle(c.type, record(c.players), "me", 0, 50);
    EXPECT_EQ(s.layout, ResultLayout::Ranked) << c.type;
    EXPECT_EQ(s.order, c.order) << json(c.players).dump();
    // The winner is still an index into the original list, not a place in the sorted one.
    EXPECT_EQ(s.winner, c.order.front());
    EXPECT_EQ(s.coins, c.coins);
    EXPECT_EQ(s.wins, c.coins > 0 ? 1 : 0);
    EXPECT_EQ(s.headline, c.coins > 0 ? "ui/wintext.png" : "ui/losetext.png");
  }
}

TEST(GameOverRules, AMatchRecordWithoutPlayersHasNoWinner) {
  for (const char* type : {"random", "private"}) {
    // An empty object is a record and not a cancellation, so it must settle as a loss without
    // reading a first player that is not there.
    const Settlement s = settle(type, json::object(), "me", 0, 50);
    EXPECT_FALSE(s.winner) << type;
    EXPECT_EQ(s.coins, 0);
    EXPECT_EQ(s.sound, "sounds/lose.mp3");
  }
}
