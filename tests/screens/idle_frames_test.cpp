// Frames on the game's own screens in virtual time: the idle home screen asks for none, a touch
// asks for one, and a screen with the pulsing background asks for one every tick while it pulses.
#include <gtest/gtest.h>

#include "tests/screens/menu_support.h"

using chidon::test::Game;

namespace {

constexpr engine::Ms tick = 16;

// Ticks of the window backend over `ms` of virtual time, a frame drawn wherever one is asked
// for; how many were.
int frames_drawn(Game& g, engine::Ms ms) {
  int drawn = 0;
  for (engine::Ms t = 0; t < ms; t += tick) {
    g.advance(tick);
    if (!g.app().frame_wanted()) continue;
    g.app().draw_frame();
    ++drawn;
  }
  return drawn;
}

TEST(IdleFrames, TheHomeScreenAtRestAsksForNoneAndATouchAsksForOne) {
  Game g(chidon::test::returning_player());
  EXPECT_TRUE(g.app().frame_wanted()) << "nothing drawn yet";
  frames_drawn(g, 1000);  // the menu's fade-in
  ASSERT_EQ(g.scene(), "homeScreen");
  EXPECT_EQ(frames_drawn(g, 10000), 0);
  auto button = g.find("ui/settings.png");
  ASSERT_TRUE(button);
  g.press(button);
  EXPECT_TRUE(g.app().frame_wanted()) << "a pressed button shows it";
  g.release(button);
  EXPECT_GT(frames_drawn(g, 600), 0) << "the settings overlay opens";
}

TEST(IdleFrames, ThePulsingBackgroundAsksForAFrameEveryTick) {
  Game g(chidon::test::fresh_install("http://127.0.0.1:9"));
  frames_drawn(g, 1000);
  ASSERT_EQ(g.scene(), "loginScreen");
  ASSERT_TRUE(g.find("ui/bg.png"));
  EXPECT_EQ(frames_drawn(g, 2000), 2000 / tick + (2000 % tick ? 1 : 0));
}

}  // namespace
