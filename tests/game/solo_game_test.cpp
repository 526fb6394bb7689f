// The solo game played through real taps in virtual time: points by the clock, the reveal and
// its timings, time-outs on both sides of the deadline, the count-up, the result and the back
// button.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "game/game_alone.h"
#include "screens/game_over.h"
#include "tests/game/play.h"

using namespace chidon;
using chidon::test::bar;

namespace {

// Plays the solo quiz by finding option bars, tapping them and advancing a virtual clock, then
// reads the score, the nodes on screen and the stored profile. Solo opens the scene as it is
// built, so g must be declared before game, whose initializer uses it. An unanswered question
// lasts 30 seconds. An answered one holds its reveal for 750 ms, fades for 500 ms and gives way at
// 1250 ms, and the next fades in over 500 ms. Most tests step to one millisecond before such a
// boundary and then across it.
struct Solo {
  test::Game g{{.profile = {{"username.txt", "abc1"}, {"coins.txt", "500"}}}};
  GameAlone* game = &test::open<GameAlone>(g, "gameAlone");
  QuizEngine& quiz() { return game->quiz(); }
  // Into the question far enough for it to take taps, with the clock still at 30.
  void settle_in() { g.advance(100); }
  // The bar is looked up at every call, so the tap goes to whichever question is on screen.
  void answer_right() { g.tap(bar(g, "rightoption")); }
  // Answers all ten right in their first second; the last answer ends the game.
  void play_all_right() {
    // Each tap comes 100 ms into its question, while the clock still reads 30, so each answer
    // earns 1000. The 1250 ms afterwards end exactly where the next question begins.
    for (int q = 1; q <= 10; ++q) {
      settle_in();
      // A fatal assertion in a helper returns from the helper alone; the test that called it
      // carries on.
      ASSERT_EQ(quiz().question_number(), q);
      answer_right();
      g.advance(1250);
    }
  }
};

}  // namespace

TEST(SoloGame, TenRightAnswersInTheFirstSecondScoreTenThousandAndARecord) {
  Solo s;
  s.play_all_right();
  EXPECT_EQ(s.g.scene(), "gameOver");
  s.g.advance(1000);
  EXPECT_EQ(s.g.profile().load("highscore.txt"), "10000");
  // The record adds 50 coins to the 500 in the profile.
  EXPECT_EQ(s.g.profile().load("coins.txt"), "550");
  EXPECT_EQ(test::count_sound(s.g, "sounds/victory.mp3"), 1);
  EXPECT_TRUE(s.g.find_text("שיא: 10000"));
  EXPECT_TRUE(s.g.find("ui/newrecordtext.png"));
}

TEST(SoloGame, ASecondGameWithAnEqualScoreIsNoRecord) {
  Solo s;
  s.play_all_right();
  s.g.advance(1000);
  // Forgets the first game's victory sound, so the counts below belong to the second game.
  s.g.app().audio->clear_log();
  // The pointer has to follow the new scene, because quiz() and the helpers go through it.
  s.game = &test::open<GameAlone>(s.g, "gameAlone");
  s.play_all_right();
  s.g.advance(1000);
  EXPECT_EQ(s.g.scene(), "gameOver");
  EXPECT_EQ(s.g.profile().load("highscore.txt"), "10000");
  // Still the 550 from the first game: equalling the record pays nothing.
  EXPECT_EQ(s.g.profile().load("coins.txt"), "550");
  EXPECT_EQ(test::count_sound(s.g, "sounds/victory.mp3"), 0);
  EXPECT_EQ(test::count_sound(s.g, "sounds/letsplay.mp3"), 1);
  EXPECT_FALSE(s.g.find("ui/newrecordtext.png"));
}

TEST(SoloGame, PointsFollowTheClockAtTheTap) {
  struct Case {
    engine::Ms tap_at;  // after the question appeared
    long long points;
  };
  // The clock drops at whole seconds, so 999 ms still reads 30 and 1000 ms reads 29. The points
  // fit 500 + 500 * clock / 30, rounded: at 10,500 ms the clock is 20, which gives 833.
  for (Case c : {Case{100, 1000}, Case{999, 1000}, Case{1000, 983}, Case{10500, 833},
                 Case{29000, 517}, Case{29999, 517}}) {
    // A new game for each case, so the score holds this one answer and nothing else.
    Solo s;
    s.g.advance(c.tap_at);
    s.answer_right();
    EXPECT_EQ(s.game->score(), c.points) << c.tap_at;
  }
}

TEST(SoloGame, AnUnansweredQuestionGoesAtThirtySecondsExactly) {
  Solo s;
  s.g.advance(29999);
  EXPECT_EQ(s.quiz().question_number(), 1);
  EXPECT_EQ(s.quiz().clock(), 1);
  EXPECT_FALSE(s.quiz().answered());
  // A time-out has no reveal: the next question is there on the very millisecond, with no 1250 ms
  // wait.
  s.g.advance(1);
  EXPECT_EQ(s.quiz().question_number(), 2);
  EXPECT_TRUE(s.g.find_text("2/10"));
  EXPECT_FALSE(s.g.find_text("1/10"));  // gone at once, without a fade
  EXPECT_EQ(s.quiz().clock(), 30);
  EXPECT_EQ(test::count_sound(s.g, "sounds/wrong.wav"), 0);
  EXPECT_EQ(s.game->score(), 0);
}

TEST(SoloGame, TenTimeOutsScoreZero) {
  Solo s;
  // Time-outs follow one another without a gap, so ten of them take exactly 300 seconds.
  s.g.advance(10 * 30000);
  EXPECT_EQ(s.g.scene(), "gameOver");
  s.g.advance(500);
  EXPECT_EQ(s.g.profile().load("highscore.txt"), "0");  // the default, stored by the reader
  EXPECT_EQ(s.g.profile().load("coins.txt"), "500");
  EXPECT_EQ(test::count_sound(s.g, "sounds/letsplay.mp3"), 1);
}

TEST(SoloGame, TheNextQuestionComes1250MsAfterTheTap) {
  Solo s;
  // Well past the 500 ms fade-in, so any change in opacity after the tap belongs to the reveal.
  s.g.advance(3000);
  s.answer_right();
  // The last millisecond of the hold, with the question still fully opaque.
  s.g.advance(749);
  EXPECT_FLOAT_EQ(s.quiz().question_group()->alpha, 1);
  s.g.advance(251);  // half-way through the fade
  EXPECT_NEAR(s.quiz().question_group()->alpha, 0.5f, 0.01f);
  s.g.advance(249);
  EXPECT_EQ(s.quiz().question_number(), 1);
  s.g.advance(1);
  EXPECT_EQ(s.quiz().question_number(), 2);
  EXPECT_EQ(s.quiz().clock(), 30);
  // The new question starts out transparent, and the 500 ms that follow bring it in.
  EXPECT_FLOAT_EQ(s.quiz().question_group()->alpha, 0);
  s.g.advance(500);
  EXPECT_FLOAT_EQ(s.quiz().question_group()->alpha, 1);
}

// The fastest answers come while the question is still fading in: it fades in to its end all
// the same, and the reveal is seen at full opacity until the hold is over.
TEST(SoloGame, AnAnswerDuringTheFadeInLetsTheFadeInEnd) {
  for (engine::Ms tap_at : {50, 250, 499}) {
    Solo s;
    s.g.advance(tap_at);
    s.answer_right();
    // Moves to 500 ms after the question appeared, whenever the tap came.
    s.g.advance(500 - tap_at);
    EXPECT_FLOAT_EQ(s.quiz().question_group()->alpha, 1) << tap_at;
    // Moves to 749 ms after the tap. For a tap at 250 this step is 499, which takes the time from
    // 500 to 999.
    s.g.advance(749 - 500 + tap_at);
    EXPECT_FLOAT_EQ(s.quiz().question_group()->alpha, 1) << tap_at;
    s.g.advance(251);
    EXPECT_NEAR(s.quiz().question_group()->alpha, 0.5f, 0.01f) << tap_at;
  }
}

TEST(SoloGame, AnAnswerAtOneRunsTheClockToZeroAndTheQuestionStillEndsAfterItsReveal) {
  Solo s;
  s.g.advance(29200);
  ASSERT_EQ(s.quiz().clock(), 1);
  s.answer_right();
  EXPECT_EQ(s.game->score(), 517);
  s.g.advance(800);  // 30000: the clock reaches 0 on an answered question
  EXPECT_EQ(s.quiz().clock(), 0);
  EXPECT_EQ(s.quiz().question_number(), 1);
  // 800 + 449 is 1249 ms since the tap. The clock reaching zero on the way neither ended the
  // question nor delayed its end.
  s.g.advance(449);
  EXPECT_EQ(s.quiz().question_number(), 1);
  s.g.advance(1);
  EXPECT_EQ(s.quiz().question_number(), 2);
}

TEST(SoloGame, AWrongTapSwapsItsBarAndBlinksTheRightOption) {
  Solo s;
  s.settle_in();
  // Both bars are fetched before the tap, so their own opacity can be followed beside that of the
  // images laid over them.
  auto wrong = bar(s.g, "option1");
  auto right = bar(s.g, "rightoption");
  s.g.tap(wrong);
  EXPECT_EQ(s.game->score(), 0);
  EXPECT_EQ(s.g.sounds_played().back(), "sounds/wrong.wav");
  auto overlays = [&](const std::string& resource) {
    return s.g.all([&](const engine::Node& n) { return n.resource == resource; });
  };
  ASSERT_EQ(overlays("ui/optionfalse.png").size(), 1u);
  ASSERT_EQ(overlays("ui/rightoption.png").size(), 1u);
  auto over_wrong = overlays("ui/optionfalse.png")[0];
  auto over_right = overlays("ui/rightoption.png")[0];
  EXPECT_FLOAT_EQ(over_wrong->y, wrong->y);
  EXPECT_FLOAT_EQ(over_right->y, right->y);
  // Half-way through a 250 ms change. The wrong bar and its overlay cross over, one falling as the
  // other rises, while the right bar and its overlay fall together.
  s.g.advance(125);
  EXPECT_NEAR(wrong->alpha, 0.5f, 0.01f);
  EXPECT_NEAR(over_wrong->alpha, 0.5f, 0.01f);
  EXPECT_NEAR(right->alpha, 0.5f, 0.01f);
  EXPECT_NEAR(over_right->alpha, 0.5f, 0.01f);
  s.g.advance(125);  // the swap is done, and the blink is at its lowest
  EXPECT_FLOAT_EQ(wrong->alpha, 0);
  EXPECT_FLOAT_EQ(over_wrong->alpha, 1);
  EXPECT_FLOAT_EQ(right->alpha, 0);
  EXPECT_NEAR(over_right->alpha, 0, 0.01f);
  // The blink takes 500 ms in all, 250 down and 250 back up.
  s.g.advance(250);
  EXPECT_FLOAT_EQ(over_right->alpha, 1);
  // Both option texts are white and in front of their new images.
  auto place = [](const engine::NodePtr& n) {
    // A node's position among its siblings; the later child is the one in front.
    auto& kids = n->parent->children;
    return std::find(kids.begin(), kids.end(), n) - kids.begin();
  };
  for (auto [key, over] :
       {std::pair{"option1", over_wrong}, std::pair{"rightoption", over_right}}) {
    auto texts = s.g.all(
        [&](const engine::Node& n) { return n.kind == engine::NodeKind::Text && n.tag == key; });
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0]->color, (engine::Color{255, 255, 255, 255})) << key;
    EXPECT_GT(place(texts[0]), place(over)) << key;
  }
}

TEST(SoloGame, OnlyTheFirstOfTwoQuickTapsCounts) {
  Solo s;
  s.settle_in();
  s.answer_right();
  // No time passes between the taps, so the first must lock the question at once. This second one
  // finds a wrong bar, yet leaves no sound, image or change of score.
  s.g.tap(bar(s.g, "option3"));
  EXPECT_EQ(s.game->score(), 1000);
  EXPECT_TRUE(
      s.g.all([](const engine::Node& n) { return n.resource == "ui/optionfalse.png"; }).empty());
  EXPECT_EQ(test::count_sound(s.g, "sounds/correct.wav"), 1);
  EXPECT_EQ(test::count_sound(s.g, "sounds/wrong.wav"), 0);
}

TEST(SoloGame, TheClockTurnsRedBelowTenAndWhiteAgainOnTheNextQuestion) {
  Solo s;
  const engine::Color white{255, 255, 255, 255};
  // The clock reads 30 - 20 = 10 here, the last value shown in white.
  s.g.advance(20000);
  EXPECT_EQ(s.quiz().clock_text()->text, "10");
  EXPECT_EQ(s.quiz().clock_text()->color, white);
  s.g.advance(1000);
  EXPECT_EQ(s.quiz().clock_text()->text, "9");
  EXPECT_EQ(s.quiz().clock_text()->color, colors::clock_red);
  // 30 seconds in all: the unanswered question has timed out, and the colour is reset along with
  // the number.
  s.g.advance(9000);
  EXPECT_EQ(s.quiz().clock_text()->text, "30");
  EXPECT_EQ(s.quiz().clock_text()->color, white);
}

TEST(SoloGame, TheScoreCountsUpAtTheNextQuestionAndTheLastPointsNeverShow) {
  Solo s;
  auto shown = s.g.find_text("0");
  ASSERT_TRUE(shown);
  // Makes sure the "0" that was found is the score itself and not some other text.
  ASSERT_EQ(shown->name, "score");
  s.settle_in();
  s.answer_right();
  s.g.advance(1249);
  // The points are already earned, but the display waits for the next question.
  EXPECT_EQ(shown->text, "0");
  s.g.advance(1);  // question 2 starts
  EXPECT_EQ(shown->text, "0");
  s.g.advance(5);
  EXPECT_EQ(shown->text, "10");
  // The display gains 10 every 5 ms: 245 ms make 49 steps, or 490. The fiftieth step, at 250 ms,
  // lands on the full 1000.
  s.g.advance(240);
  EXPECT_EQ(shown->text, "490");
  s.g.advance(5);
  EXPECT_EQ(shown->text, "1000");
  // Right answers on 2 to 9, then the tenth, whose points go straight to the result.
  for (int q = 2; q <= 10; ++q) {
    s.answer_right();
    // 1250 ms to reach the next question and 100 more into it, so its tap still finds the clock at
    // 30.
    if (q < 10) s.g.advance(1250 + 100);
  }
  s.g.advance(1249);
  EXPECT_EQ(shown->text, "9000");
  s.g.advance(1);
  EXPECT_EQ(s.g.scene(), "gameOver");
  EXPECT_EQ(shown->text, "9000");
}

TEST(SoloGame, TheBackButtonGoesHomeAndStoresNothing) {
  Solo s;
  s.g.advance(4000);
  s.answer_right();
  s.g.advance(3000);
  auto back = s.quiz().back_button();
  // Pressed and released separately, so that the dimmed state in between can be seen.
  s.g.press(back);
  EXPECT_FLOAT_EQ(back->alpha, 0.5f);
  s.g.release(back);
  EXPECT_FLOAT_EQ(back->alpha, 1);
  EXPECT_EQ(s.g.sounds_played().back(), "sounds/button3.mp3");
  EXPECT_EQ(s.g.scene(), "homeScreen");
  // Long enough for two questions to time out, had the game gone on behind the home screen.
  s.g.advance(60000);
  EXPECT_EQ(s.g.scene(), "homeScreen");
  // What load answers for a file that was never stored; a finished game would have left a number
  // here.
  EXPECT_EQ(s.g.profile().load("highscore.txt"), "empty");
  EXPECT_EQ(s.g.profile().load("coins.txt"), "500");
}

TEST(SoloGame, TheFrameAndTheBattleMusic) {
  Solo s;
  for (auto* r : {"ui/bg.png", "ui/goback.png", "ui/clockbg.png", "ui/logo.png", "avatars/48.png",
                  "ui/option1.png", "ui/option2.png", "ui/option3.png", "ui/option4.png"})
    EXPECT_TRUE(s.g.find(r)) << r;
  const std::string music = s.g.app().audio->music_on(music_channel);
  // A match at position 0 means the name starts with this, so any of the battle tracks passes.
  EXPECT_TRUE(music.rfind("sounds/battle", 0) == 0) << music;
  // The background pulses without end.
  auto bg = s.g.find("ui/bg.png");
  // The two checks stand 6 seconds apart, at 5.9 and 11.9 seconds: near the widest point of the
  // pulse and near its return to normal size.
  s.g.advance(6000 - 100);
  EXPECT_NEAR(bg->xscale, 1.4f, 0.01f);
  s.g.advance(6000);
  EXPECT_NEAR(bg->xscale, 1.0f, 0.01f);
}

TEST(SoloGame, NoMusicWhenMusicIsOff) {
  // Builds its own game because Solo's profile is fixed and has no music setting.
  test::Game g({.profile = {{"username.txt", "abc1"}, {"makemusic.txt", "false"}}});
  test::open<GameAlone>(g, "gameAlone");
  EXPECT_EQ(g.app().audio->music_on(music_channel), "");
}
