// The quiz engine as the online modes drive it: external advance, the 33-step ticker with its
// watchdog, the tick and time-out hooks, and ending a question from outside exactly once.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "engine/random.h"
#include "game/quiz_engine.h"
#include "tests/game/play.h"

using namespace chidon;

namespace {

// A scene that runs the engine with the options and hooks of an online match, recording what
// the hooks were called with.
struct Probe : engine::Scene {
  QuizOptions options = QuizOptions::online_match();
  std::unique_ptr<QuizEngine> quiz;
  std::vector<std::string> ends, time_outs;
  std::vector<int> ticks, starts;
  void did_show() override {
    QuizHooks h;
    h.end = [this](const std::optional<std::string>& code) { ends.push_back(code.value_or("")); };
    h.tick = [this](int clock) { ticks.push_back(clock); };
    h.time_out = [this] { time_outs.push_back(std::to_string(quiz->question_number())); };
    h.question_start = [this](int n) { starts.push_back(n); };
    quiz = std::make_unique<QuizEngine>(*this, options, std::move(h));
    quiz->build_background();
    quiz->build_header();
    quiz->set_questions(draw_game_questions(questions_lvls_ids, engine::random()));
    quiz->showQuestionObjects();
  }
};

struct Online {
  test::Game g{{.profile = {{"username.txt", "abc1"}}}};
  Probe* probe = nullptr;
  explicit Online(QuizOptions options = QuizOptions::online_match()) {
    g.app().scenes.add("probe", [options] {
      auto p = std::make_unique<Probe>();
      p->options = options;
      return p;
    });
    probe = &test::open<Probe>(g, "probe");
  }
  QuizEngine& quiz() { return *probe->quiz; }
};

}  // namespace

TEST(ExternalAdvance, TheWatchdogEndsWithUserExitAfterThirtyThreeSteps) {
  Online o;
  o.g.advance(32999);
  EXPECT_TRUE(o.probe->ends.empty());
  EXPECT_EQ(o.quiz().question_number(), 1);
  o.g.advance(1);
  EXPECT_EQ(o.probe->ends, (std::vector<std::string>{"user_exit"}));
  o.g.advance(60000);
  EXPECT_EQ(o.probe->ends.size(), 1u);
}

TEST(ExternalAdvance, TheClockTicksToZeroAndStaysThereWhileTheQuestionWaits) {
  Online o;
  o.g.advance(32000);
  std::vector<int> expected;
  for (int c = 29; c >= 0; --c) expected.push_back(c);
  expected.push_back(0), expected.push_back(0);
  EXPECT_EQ(o.probe->ticks, expected);
  // The time-out marked the question answered and left it on screen.
  EXPECT_EQ(o.probe->time_outs, (std::vector<std::string>{"1"}));
  EXPECT_TRUE(o.quiz().answered());
  EXPECT_FLOAT_EQ(o.quiz().question_group()->alpha, 1);
  o.g.tap(test::bar(o.g, "rightoption"));
  EXPECT_EQ(test::count_sound(o.g, "sounds/correct.wav"), 0);
}

TEST(ExternalAdvance, AnAnsweredQuestionWaitsForTheModeAndEndsOnce) {
  Online o;
  o.g.advance(600);
  o.g.tap(test::bar(o.g, "rightoption"));
  o.g.advance(5000);
  EXPECT_EQ(o.quiz().question_number(), 1);
  EXPECT_FLOAT_EQ(o.quiz().question_group()->alpha, 1);
  EXPECT_TRUE(o.quiz().finish_question(100));
  EXPECT_FALSE(o.quiz().finish_question(100));
  o.g.advance(99);
  EXPECT_EQ(o.quiz().question_number(), 1);
  // The clock stopped with the question's end.
  const int clock = o.quiz().clock();
  o.g.advance(1);
  EXPECT_EQ(clock, 25);
  EXPECT_EQ(o.quiz().question_number(), 2);
  EXPECT_EQ(o.probe->starts, (std::vector<int>{1, 2}));
  EXPECT_FALSE(o.quiz().answered());
  EXPECT_EQ(o.quiz().clock(), 30);
}

TEST(ExternalAdvance, AfterTheTenthQuestionTheEndHookHasNoCode) {
  Online o;
  for (int q = 1; q <= 10; ++q) {
    o.g.advance(1000);
    ASSERT_TRUE(o.quiz().finish_question(100));
    o.g.advance(100);
  }
  EXPECT_EQ(o.probe->ends, (std::vector<std::string>{""}));
  o.g.advance(40000);
  EXPECT_EQ(o.probe->ends.size(), 1u);  // no watchdog after the end
}

TEST(ExternalAdvance, WithoutTheWatchdogTheTickerJustStops) {
  Online o({Advance::External, 32, false});
  o.g.advance(120000);
  EXPECT_TRUE(o.probe->ends.empty());
  EXPECT_EQ(o.probe->ticks.size(), 32u);
}
