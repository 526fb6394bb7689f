// Virtual time: timers at exact times and in scheduling order, repeats, completion, stopping by
// tag from inside a callback, and tween values at chosen times.
#include <gtest/gtest.h>

#include "engine/loop.h"
#include "engine/node.h"

using namespace engine;

// Every test of timers or tweens builds its own loop and moves its clock by hand with `advance`,
// so results are exact and no real time is waited for. Timers and tweens share one scheduler,
// reached through `tweens()`, which is why tags, cancelling and `count()` cover both. An advance
// stops at each deadline on its way, and callbacks read that deadline from `now()`. The last test
// checks the easing curves directly, without a loop.
TEST(Loop, TimerFiresAtExactTimesOnBothSidesOfEachDeadline) {
  Loop loop;
  std::vector<Ms> fired;
  loop.timer(
      1000, [&] { fired.push_back(loop.now()); }, 3);
  loop.advance(999);
  EXPECT_TRUE(fired.empty());
  loop.advance(1);
  EXPECT_EQ(fired, (std::vector<Ms>{1000}));
  // One long step passes two deadlines, and each callback sees its own time and not 11'000; the
  // count of 3 then ends the timer.
  loop.advance(10'000);
  EXPECT_EQ(fired, (std::vector<Ms>{1000, 2000, 3000}));
}

TEST(Loop, TimersDueAtTheSameTimeRunInTheOrderTheyWereScheduled) {
  Loop loop;
  std::string order;
  loop.timer(
      500, [&] { order += 'a'; }, 2);
  loop.timer(
      500, [&] { order += 'b'; }, 2);
  // Due at 1000 together with the second runs of a and b, but scheduled after them: "ab" at 500,
  // then "abc".
  loop.timer(1000, [&] { order += 'c'; });
  loop.advance(1000);
  EXPECT_EQ(order, "ababc");
}

TEST(Loop, CompletionFollowsTheLastRepeat) {
  Loop loop;
  std::string log;
  TweenSpec t;
  t.time = 1000;
  t.iterations = 33;
  t.on_repeat = [&] { log += 'r'; };
  t.on_complete = [&] { log += "done@" + std::to_string(loop.now()); };
  loop.tweens().to(t);
  // 33 passes of 1000 end at 33'000. One millisecond earlier 32 have ended; the last one then
  // calls `on_repeat` as well, before `on_complete`.
  loop.advance(32'999);
  EXPECT_EQ(log, std::string(32, 'r'));
  loop.advance(1);
  EXPECT_EQ(log, std::string(33, 'r') + "done@33000");
}

TEST(Loop, StoppingByTagInsideACallbackStopsTheRestAtOnce) {
  Loop loop;
  int a = 0, b = 0;
  loop.timer(
      100,
      [&] {
        ++a;
        // The tag covers the running timer too, so although a count of 0 repeats without end, `a`
        // stays at 1.
        loop.tweens().cancel_tag("x");
      },
      0, "x");
  loop.timer(
      100, [&] { ++b; }, 0, "x");
  loop.advance(1000);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 0);  // due at the same moment, but stopped before its turn
  EXPECT_EQ(loop.tweens().count(), 0u);
}

TEST(Loop, CancelAllStopsTimersButNotPostedCalls) {
  Loop loop;
  int fired = 0, posted = 0;
  loop.timer(10, [&] { ++fired; });
  loop.post([&] { ++posted; });
  loop.tweens().cancel_all();
  // Posted calls are not held among the tweens, so this one still runs on the next advance.
  loop.advance(100);
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(posted, 1);
}

TEST(Loop, ADelayedTweenStartsFromTheValueAtItsStart) {
  Loop loop;
  auto n = rect(10, 10, {});
  n->alpha = 1;
  TweenSpec t;
  t.target = n;
  t.alpha = 0;
  t.time = 200;
  t.delay = 100;
  loop.tweens().to(t);
  n->alpha = 0.5f;  // changed before the delay ends
  loop.advance(100);
  EXPECT_FLOAT_EQ(n->alpha, 0.5f);
  // Half of the 200 ms have passed since the delay ended: half way from 0.5 to 0 is 0.25. Starting
  // from the original 1 would give 0.5.
  loop.advance(100);
  EXPECT_FLOAT_EQ(n->alpha, 0.25f);
  loop.advance(100);
  EXPECT_FLOAT_EQ(n->alpha, 0.0f);
}

TEST(Tween, ThereAndBackReachesTheEndHalfWayAndReturns) {
  Loop loop;
  auto n = image("ui/bg.png", 100, 100);
  TweenSpec t;
  t.target = n;
  t.xscale = 1.4f;
  t.time = 12000;
  // 0 iterations repeat without end, so 18000 is the middle of the second pass and reaches 1.4
  // again.
  t.iterations = 0;
  t.easing = Easing::ThereAndBack;
  loop.tweens().to(t);
  struct Case {
    Ms at;
    float scale;
  };
  for (Case c : {Case{3000, 1.2f}, Case{6000, 1.4f}, Case{9000, 1.2f}, Case{12000, 1.0f},
                 Case{18000, 1.4f}, Case{24000, 1.0f}}) {
    // Case times are absolute while `advance` takes a distance. At 3000, a quarter of the pass,
    // the curve is half way up: 1.0 + 0.4 / 2 = 1.2.
    loop.advance(c.at - loop.now());
    EXPECT_NEAR(n->xscale, c.scale, 1e-4) << "at " << c.at;
  }
}

TEST(Tween, RepeatsRestartFromTheStartValueAndEndOnTheEndValue) {
  Loop loop;
  auto n = rect(10, 10, {});
  n->x = 0;
  TweenSpec t;
  t.target = n;
  t.x = 100;
  t.time = 100;
  t.iterations = 2;
  loop.tweens().to(t);
  // 50 ms into the second pass, x has gone back to 0 and climbed to 50 again.
  loop.advance(150);
  EXPECT_FLOAT_EQ(n->x, 50);
  loop.advance(50);
  EXPECT_FLOAT_EQ(n->x, 100);
  loop.advance(100);
  EXPECT_FLOAT_EQ(n->x, 100);
  EXPECT_EQ(loop.tweens().count(), 0u);
}

TEST(Tween, ATargetThatIsGoneEndsItsTweenQuietly) {
  Loop loop;
  // `n` and `t` both go out of scope before any time passes.
  bool completed = false;
  {
    auto n = rect(10, 10, {});
    TweenSpec t;
    t.target = n;
    t.alpha = 0;
    t.time = 100;
    t.on_complete = [&] { completed = true; };
    loop.tweens().to(t);
  }
  loop.advance(200);
  EXPECT_TRUE(completed);  // the completion still runs; nothing is written anywhere
}

// Only the ends are fixed for these curves; what lies between may differ. `ThereAndBack` is
// checked apart because it peaks half way and finishes where it began.
TEST(Easing, EndsAtTheEndValue) {
  for (Easing e :
       {Easing::Linear, Easing::InQuad, Easing::OutQuad, Easing::InOutQuad, Easing::OutBack}) {
    EXPECT_NEAR(ease(e, 0), 0, 1e-9);
    EXPECT_NEAR(ease(e, 1), 1, 1e-9);
  }
  EXPECT_NEAR(ease(Easing::ThereAndBack, 0.5), 1, 1e-9);
  EXPECT_NEAR(ease(Easing::ThereAndBack, 1), 0, 1e-9);
}
