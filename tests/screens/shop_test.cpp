// The coins page with the engine's local video provider (a video loads in 1000 ms and plays for
// 5000 ms): the blink and click of the item, the alert while no video is ready, the reward into
// the profile and the header, and the next request after a shown video.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/globals.h"
#include "screens/home_screen.h"
#include "tests/screens/menu_support.h"

using namespace chidon;
using chidon::test::Game;

namespace {

bool video_playing(Game& g) {
  return g.find_text("סרטון פרסומת") != nullptr;
}

void close_alert(Game& g) {
  ASSERT_TRUE(g.app().platform.alert_up());
  g.tap(g.find_text("חזור"));
  ASSERT_FALSE(g.app().platform.alert_up());
}

}  // namespace

TEST(CoinsPage, TheVideoAndAlertCycle) {
  Game g(test::returning_player({{"coins.txt", "1050"}}));
  ASSERT_TRUE(g.tap("ui/store.png"));
  g.advance(100);
  ASSERT_EQ(current_home()->page(), "shop");
  EXPECT_TRUE(g.find_text("חנות"));
  EXPECT_EQ(g.find_text("חנות")->color, (engine::Color{111, 239, 242, 255}));
  auto item = g.find("ui/item1.png");
  ASSERT_TRUE(item);
  EXPECT_NEAR(item->w, widthS, 1e-3);

  // Start-up asked for a video; it is not loaded yet at 100 ms.
  g.app().audio->clear_log();
  g.tap(item);
  EXPECT_EQ(g.sounds_played(), std::vector<std::string>{"sounds/button3.mp3"});
  EXPECT_EQ(item->alpha, 1);  // a tap, not a press: no dimming
  g.advance(150);
  EXPECT_NEAR(item->alpha, 0, 1e-3);
  g.advance(150);
  EXPECT_EQ(item->alpha, 1);
  EXPECT_TRUE(g.find_text("לא נמצא סרטון"));
  EXPECT_FALSE(video_playing(g));
  if (const char* dir = std::getenv("CHIDON_SCREENSHOTS"))
    g.app().screenshot(std::string(dir) + "/shop-alert-1080.png");
  close_alert(g);

  // Loaded by 1000 ms: the next tap plays it, and the reward comes at its end.
  g.advance(700);
  ASSERT_TRUE(g.app().ads->is_loaded());
  g.tap(item);
  EXPECT_TRUE(video_playing(g));
  EXPECT_FALSE(g.app().platform.alert_up());
  EXPECT_EQ(g.profile().load("coins.txt"), "1050");  // showing pays nothing by itself
  EXPECT_TRUE(g.find_text("1,050"));
  g.app().audio->clear_log();
  g.advance(5000);
  EXPECT_FALSE(video_playing(g));
  EXPECT_EQ(g.profile().load("coins.txt"), "1150");
  EXPECT_TRUE(g.find_text("1150"));
  EXPECT_EQ(g.sounds_played(), std::vector<std::string>{"sounds/money.mp3"});

  // None is asked for after a shown video: the next tap meets the alert and asks; each tap while
  // none is ready shows the alert again; once loaded, the following tap shows it.
  for (int i = 0; i < 2; ++i) {
    g.tap(item);
    EXPECT_FALSE(video_playing(g));
    close_alert(g);
    g.advance(400);
  }
  g.advance(200);
  ASSERT_TRUE(g.app().ads->is_loaded());
  g.tap(item);
  EXPECT_TRUE(video_playing(g));
}

TEST(CoinsPage, TheItemSitsAtTheTopOfAListThatScrollsVerticallyOnly) {
  Game g(test::returning_player());
  ASSERT_TRUE(g.tap("ui/store.png"));
  g.advance(100);
  auto item = g.find("ui/item1.png");
  auto list = item->parent->shared();
  ASSERT_EQ(list->kind, engine::NodeKind::Scroll);
  EXPECT_NEAR(item->bounds().y, list->bounds().y, 1e-3);
  EXPECT_NEAR(item->bounds().x, list->bounds().x, 1e-3);
  EXPECT_GT(list->bounds().y, g.find_text("חנות")->bounds().y);
}
