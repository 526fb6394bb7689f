// The screens opened from the home screen, made ahead while it waits: with its spare time given,
// the settings overlay and the solo game open without reading a picture file or scaling one,
// and look exactly as they look when nothing was made ahead.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "engine/render.h"
#include "tests/screens/menu_support.h"

using chidon::test::Game;

namespace {

constexpr engine::Ms tick = 16;

// Ticks of the window over `ms` of virtual time, a frame drawn wherever one is asked for.
void run_frames(Game& g, engine::Ms ms) {
  for (engine::Ms t = 0; t < ms; t += tick) {
    g.advance(tick);
    if (g.app().frame_wanted()) g.app().draw_frame();
  }
}

std::string file_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Opening {
  const char* button;
  engine::Ms shown_at;  // the screen is on display (the solo game's questions are drawn later)
};

class PreparedScreens : public ::testing::TestWithParam<Opening> {};

TEST_P(PreparedScreens, OpenWithoutReadingOrScalingAPictureAndLookTheSame) {
  const Opening o = GetParam();
  std::string pictures[2];
  for (const bool ahead : {false, true}) {
    Game g(chidon::test::returning_player());
    run_frames(g, 1000);
    ASSERT_EQ(g.scene(), "homeScreen");
    if (ahead) {
      EXPECT_FALSE(g.app().use_spare_time(std::chrono::steady_clock::time_point::max()));
      EXPECT_GT(g.app().renderer()->stats().prepared_images, 0);
    }
    const auto before = g.app().renderer()->stats();
    ASSERT_TRUE(g.tap(o.button));
    run_frames(g, o.shown_at);
    const auto after = g.app().renderer()->stats();
    if (ahead) {
      EXPECT_EQ(after.decoded_images, before.decoded_images);
      EXPECT_EQ(after.scaled_images, before.scaled_images);
    } else {
      EXPECT_GT(after.decoded_images, before.decoded_images) << "the test would show nothing";
    }
    const std::string path = g.profile_dir() + "/opened.png";
    ASSERT_TRUE(g.app().screenshot(path));
    pictures[ahead] = file_bytes(path);
  }
  EXPECT_FALSE(pictures[0].empty());
  EXPECT_TRUE(pictures[0] == pictures[1]) << "the same pixels either way";
}

INSTANTIATE_TEST_SUITE_P(FromHome, PreparedScreens,
                         ::testing::Values(Opening{"ui/settings.png", 600},
                                           Opening{"ui/play_alone.png", 350}));

}  // namespace
