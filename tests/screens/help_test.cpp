// The help overlay: the tall help image at 99 % of the width, the way out under it that only
// scrolling reaches, and the close button at the top.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "tests/screens/menu_support.h"

using namespace chidon;
using chidon::test::Game;

namespace {
test::GameOptions first_visit() {
  test::GameOptions o;
  o.profile = {{"username.txt", "abc1"}, {"theuserimage.txt", "9"}};
  return o;
}
}  // namespace

TEST(HelpOverlay, TheEndButtonLiesBelowTheHelpAndComesIntoViewByScrolling) {
  Game g(first_visit());
  ASSERT_EQ(g.overlay(), "helpOverlay");
  g.advance(300);
  auto help = g.find("ui/help_text_new.png");
  auto exit = g.find("ui/exitbutt.png");
  ASSERT_TRUE(help && exit);
  EXPECT_NEAR(help->w, 0.99f * widthS, 1e-3);
  EXPECT_NEAR(help->w / help->h, 0.3443, 1e-3);
  EXPECT_GE(exit->bounds().y, help->bounds().y + help->bounds().h);
  auto area = help->parent->shared();
  ASSERT_EQ(area->kind, engine::NodeKind::Scroll);
  const auto a = area->bounds();
  EXPECT_GT(exit->bounds().y, a.y + a.h);  // out of view
  // A tap where it would be without scrolling reaches nothing of it.
  g.tap(exit);
  EXPECT_EQ(g.overlay(), "helpOverlay");

  auto& input = g.app().input;
  input.press(centerX, a.y + a.h - 20);
  input.move(centerX, a.y + 20);
  input.move(centerX, a.y - 100000);
  input.release(centerX, a.y - 100000);
  const auto e = exit->bounds();
  EXPECT_LE(e.y + e.h, a.y + a.h);
  g.app().audio->clear_log();
  g.tap(exit);
  EXPECT_EQ(g.sounds_played(), std::vector<std::string>{"sounds/button3.mp3"});
  g.advance(300);
  EXPECT_EQ(g.overlay(), "");
  EXPECT_EQ(g.named("useravatar")->resource, "avatars/9.png");
}

TEST(HelpOverlay, TheCloseButtonAtTheTopClosesWithoutScrolling) {
  Game g(first_visit());
  g.advance(300);
  auto close = g.find("ui/close.png");
  g.press(close);
  EXPECT_EQ(close->alpha, 0.5f);
  g.release(close);
  EXPECT_EQ(close->alpha, 1);
  g.advance(299);
  EXPECT_EQ(g.overlay(), "");  // closing: no longer the overlay on top
  g.advance(1);
  EXPECT_FALSE(g.find("ui/help_text_new.png"));
  EXPECT_EQ(g.scene(), "homeScreen");
}

// Under either overlay's black layer the home header still shows through; the overlay's logo
// lies exactly on the home logo, so the two read as one at any opacity.
TEST(Overlays, TheirLogoLiesOnTheHomeHeadersLogo) {
  for (const char* overlay : {"helpOverlay", "settingsOverlay"}) {
    test::GameOptions o = test::returning_player();
    o.width = 720, o.height = 1280;
    Game g(o);
    g.advance(400);
    g.app().scenes.show_overlay(overlay, 300);
    g.advance(300);
    ASSERT_EQ(g.overlay(), overlay);
    auto logos = g.all([](const engine::Node& n) { return n.resource == "ui/logo.png"; });
    ASSERT_EQ(logos.size(), 2u) << overlay;
    const auto home = logos[0]->bounds(), top = logos[1]->bounds();
    EXPECT_FLOAT_EQ(home.x, top.x) << overlay;
    EXPECT_FLOAT_EQ(home.y, top.y) << overlay;
    EXPECT_FLOAT_EQ(home.w, top.w) << overlay;
    EXPECT_FLOAT_EQ(home.h, top.h) << overlay;
  }
}
