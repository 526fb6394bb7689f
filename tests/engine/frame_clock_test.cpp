// The frame clock: real time paid out in whole milliseconds with nothing lost, a long gap (a
// hidden tab) caught up over several frames without skipping a timer, and bad readings ignored.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "engine/frame_clock.h"

using namespace engine;

TEST(FrameClock, FractionsOfFramesAddUpToRealTime) {
  FrameClock clock;
  Ms total = 0;
  // 601 frames of 16.5 ms: 9916.5 ms of real time, none of it lost to rounding.
  for (int i = 0; i < 601; ++i) total += clock.step(16.5);
  EXPECT_EQ(total, 9916);
  EXPECT_EQ(clock.owed(), 0.5);
}

TEST(FrameClock, SpeedScalesRealTime) {
  FrameClock clock(2.5);
  EXPECT_EQ(clock.step(100), 250);
}

TEST(FrameClock, ALongGapIsCaughtUpOverFramesAtTheCapEach) {
  FrameClock clock;
  const double gap = 5 * 60 * 1000 + 0.5;  // five minutes with the tab hidden
  std::vector<Ms> steps{clock.step(gap)};
  while (clock.owed() >= 1) steps.push_back(clock.step(0));
  EXPECT_EQ(steps.size(), 30u);
  for (Ms s : steps) EXPECT_EQ(s, FrameClock::max_frame_ms);
  EXPECT_NEAR(clock.owed(), 0.5, 1e-6);
  // New real time while catching up is owed on top, not instead.
  FrameClock again;
  EXPECT_EQ(again.step(25'000), 10'000);
  EXPECT_EQ(again.step(16), 10'000);
  EXPECT_EQ(again.step(16), 5'032);
}

TEST(FrameClock, CatchingUpRunsEveryTimerOnceAtItsOwnTime) {
  Loop loop;
  FrameClock clock;
  std::vector<Ms> fired;
  loop.timer(
      1000, [&] { fired.push_back(loop.now()); }, 0);
  loop.advance(clock.step(35'000));
  EXPECT_EQ(fired.size(), 10u);
  while (clock.owed() >= 1) loop.advance(clock.step(0));
  ASSERT_EQ(fired.size(), 35u);
  for (std::size_t i = 0; i < fired.size(); ++i) EXPECT_EQ(fired[i], Ms(i + 1) * 1000);
  EXPECT_EQ(loop.now(), 35'000);
}

TEST(FrameClock, ReadingsThatAreNotForwardTimeOweNothing) {
  for (double bad : {-40.0, 0.0, std::numeric_limits<double>::quiet_NaN(),
                     std::numeric_limits<double>::infinity()}) {
    FrameClock clock;
    EXPECT_EQ(clock.step(bad), 0) << bad;
    EXPECT_EQ(clock.owed(), 0) << bad;
  }
}
