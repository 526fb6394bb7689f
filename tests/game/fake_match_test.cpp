// The match against a simulated opponent, played through real taps in virtual time: the record
// it builds, the stake, the opponent's answers, the players bar, emojis and the result.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "game/game_fake.h"
#include "screens/game_over.h"
#include "tests/game/play.h"

using namespace chidon;
using chidon::test::bar;

namespace {

// A match already running when the test body starts: the constructor builds the game from the
// given profile and opens the scene. A test that needs other stored values, such as a balance,
// must pass them in, because the stake is taken on opening.
struct Fake {
  test::Game g;
  GameFake* game;
  explicit Fake(std::vector<std::pair<std::string, std::string>> profile = {{"username.txt",
                                                                             "abc1"}})
      : g({.profile = std::move(profile)}) {
    game = &test::open<GameFake>(g, "gameFake");
  }
  QuizEngine& quiz() { return game->quiz(); }
  // The opponent sits at index 0 and the player at index 1. Both helpers go through `game`, so
  // they follow it when a test points it at a newly opened scene.
  const nlohmann::json& opponent() { return game->record()["players"][0]; }
  const nlohmann::json& self() { return game->record()["players"][1]; }
  // Answers the current question once it takes taps, then waits for the next one.
  void answer(const std::string& key) {
    // 100 ms into a question the clock still stands at its first value, so a right answer here
    // earns the full 1000 points.
    g.advance(100);
    g.tap(bar(g, key));
    g.advance(1250);
  }
};

}  // namespace

TEST(FakeMatch, TheRecordHasTheOpponentFirstAndTheStakeIsTaken) {
  Fake f;
  const auto& players = f.game->record()["players"];
  // Stops the test before the entries are indexed, which needs both of them.
  ASSERT_EQ(players.size(), 2u);
  EXPECT_EQ(f.self()["nickname"], "abc1");
  // The profile stores only a name, so this is the picture used when none is stored.
  EXPECT_EQ(f.self()["pic"], 48);
  EXPECT_EQ(f.self()["score"], 0);
  EXPECT_NE(f.opponent()["nickname"], "abc1");
  EXPECT_NE(std::find(fake_names_list.begin(), fake_names_list.end(),
                      f.opponent()["nickname"].get<std::string>()),
            fake_names_list.end());
  EXPECT_EQ(f.game->record()["questions"].size(), 10u);
  // No balance stored: the 500 default, stored, minus the stake.
  EXPECT_EQ(f.g.profile().load("coins.txt"), "450");
  // A prefix match: only the start of the track's path matters.
  EXPECT_TRUE(f.g.app().audio->music_on(music_channel).rfind("sounds/battle", 0) == 0);
  EXPECT_TRUE(f.g.find("ui/chat.png"));
  EXPECT_TRUE(f.g.find("ui/crown.png"));
  EXPECT_TRUE(f.g.find("ui/clockbg.png"));
}

TEST(FakeMatch, TheOpponentsAvatarIsNeverAbove130) {
  for (int i = 0; i < 20; ++i) {
    Fake f;
    const int pic = f.opponent()["pic"];
    EXPECT_GE(pic, 1);
    EXPECT_LE(pic, 130);
  }
}

TEST(FakeMatch, ANameListHoldingThePlayersOwnNameNeverGivesItToTheOpponent) {
  Fake f;
  // Set after the fixture has opened its first match, so the loop must open new ones to draw from
  // this list. With an even pick that ignored the player's name, ten passes would all give "zed"
  // only once in 3^10 = 59049 runs.
  fake_names_list = {"abc1", "zed", "abc1"};
  for (int i = 0; i < 10; ++i) {
    f.game = &test::open<GameFake>(f.g, "gameFake");
    EXPECT_EQ(f.opponent()["nickname"], "zed");
  }
}

TEST(FakeMatch, TheOpponentScoresOnQuestionsOneAndTwoWhateverThePlayerAnswers) {
  Fake f;
  f.answer("option1");
  f.answer("option3");
  ASSERT_EQ(f.quiz().question_number(), 3);
  const long long opp = f.opponent()["score"];
  // Bounds for two gains together, an average of 700 to 980 each.
  EXPECT_GE(opp, 1400);
  EXPECT_LE(opp, 1960);
  EXPECT_EQ(f.self()["score"], 0);
  // Both gains are counted up on the players bar at the start of question 3.
  f.g.advance(300);
  EXPECT_EQ(f.game->match_screen().score_text_of(f.opponent()["nickname"])->text,
            std::to_string(opp));
  // Slot 0 is the opponent, listed first and the only one with points.
  EXPECT_EQ(f.game->match_screen().crown_slot(), 0);
}

TEST(FakeMatch, ARightAnswerIsTheOnlyWayThePlayersScoreGrows) {
  Fake f;
  f.answer("rightoption");
  EXPECT_EQ(f.self()["score"], 1000);
  f.answer("option2");
  EXPECT_EQ(f.self()["score"], 1000);
}

TEST(FakeMatch, AnUnansweredQuestionIsNotPlayedByTheOpponent) {
  Fake f;
  // The full 30 seconds of one question, with no tap.
  f.g.advance(30000);
  EXPECT_EQ(f.quiz().question_number(), 2);
  EXPECT_EQ(f.opponent()["score"], 0);
}

TEST(FakeMatch, NeverAnsweringLosesWithBothAtZeroAndTheStakeGone) {
  // The balance equals the stake, so the match opens with nothing left.
  Fake f({{"username.txt", "abc1"}, {"coins.txt", "50"}});
  EXPECT_EQ(f.g.profile().load("coins.txt"), "0");
  f.g.advance(10 * 30000);
  EXPECT_EQ(f.g.scene(), "gameOver");
  f.g.advance(500);
  EXPECT_TRUE(f.g.find("ui/losetext.png"));
  EXPECT_EQ(test::count_sound(f.g, "sounds/lose.mp3"), 1);
  EXPECT_EQ(f.g.profile().load("coins.txt"), "0");
  EXPECT_EQ(f.g.profile().number("wins.txt", 0, false), 0);
}

TEST(FakeMatch, AllRightInTheFirstSecondAlwaysWinsThePot) {
  Fake f({{"username.txt", "abc1"}, {"coins.txt", "50"}});
  for (int q = 1; q <= 10; ++q) f.answer("rightoption");
  EXPECT_EQ(f.g.scene(), "gameOver");
  f.g.advance(500);
  auto* over = dynamic_cast<GameOver*>(f.g.app().scenes.current());
  // The cast gives null for any other scene, so this guards the dereference below.
  ASSERT_TRUE(over);
  // The tenth question's points are in the result though the bar never counted them up.
  EXPECT_EQ(over->settlement().players[1]["score"], 10000);
  EXPECT_TRUE(f.g.find("ui/wintext.png"));
  // 50 less the stake of 50 is 0, then the pot of 100 is paid in.
  EXPECT_EQ(f.g.profile().load("coins.txt"), "100");
  EXPECT_EQ(f.g.profile().load("wins.txt"), "1");
  EXPECT_EQ(test::count_sound(f.g, "sounds/victory.mp3"), 1);
}

TEST(FakeMatch, AnEmojiShowsAtOnceOverThePlayersOwnAvatar) {
  Fake f;
  f.g.tap(f.game->match_screen().chat_button());
  // The emojis take no touches while their bar is transparent, so it has to fade in first.
  f.g.advance(500);
  f.g.tap(f.g.find("emojis/inlove.png"));
  EXPECT_EQ(f.g.sounds_played().back(), "sounds/emojis/vemo_inlove.mp3");
  auto bubble = f.g.find("emojis/binlove.png");
  ASSERT_TRUE(bubble);
  EXPECT_FLOAT_EQ(bubble->x, f.game->match_screen().avatar_of("abc1")->x +
                                 f.game->match_screen().avatar_of("abc1")->w / 2);
}

TEST(FakeMatch, TheBackButtonForfeitsTheStake) {
  Fake f({{"username.txt", "abc1"}, {"coins.txt", "300"}});
  f.answer("rightoption");
  f.g.tap(f.quiz().back_button());
  EXPECT_EQ(f.g.scene(), "homeScreen");
  // Long enough for several questions to time out, which shows that the abandoned match does not
  // pull the player off the home screen.
  f.g.advance(60000);
  EXPECT_EQ(f.g.scene(), "homeScreen");
  // 300 less the stake of 50: the points already earned bring nothing back.
  EXPECT_EQ(f.g.profile().load("coins.txt"), "250");
}
