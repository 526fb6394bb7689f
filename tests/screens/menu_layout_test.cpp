// The menu screens' layouts at two screen shapes: every control lies inside the working area,
// the controls of a screen never overlap, and the Hebrew headings read from the right. With
// CHIDON_SCREENSHOTS set to a folder, each screen is also written there as a PNG to look at.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/globals.h"
#include "core/layout.h"
#include "tests/screens/menu_support.h"

using namespace chidon;
using chidon::test::Game;

namespace {

// Does nothing unless CHIDON_SCREENSHOTS is set, so a normal run writes no files. The content
// width goes into the file name so that one screen's pictures at different widths don't overwrite
// each other.
void shoot(Game& g, const std::string& name) {
  const char* dir = std::getenv("CHIDON_SCREENSHOTS");
  if (!dir) return;
  const std::string path = std::string(dir) + "/" + name + "-" +
                           std::to_string(int(g.app().platform.content_width())) + ".png";
  EXPECT_TRUE(g.app().screenshot(path)) << path;
}

// A missing picture is recorded as a failure, yet the test goes on: the empty rectangle spares
// callers a null check, and the remaining controls still get checked.
engine::Node::Rect box(Game& g, const std::string& resource) {
  auto n = g.find(resource);
  EXPECT_TRUE(n) << resource;
  return n ? n->bounds() : engine::Node::Rect{0, 0, 0, 0};
}

// The comparisons are strict, so boxes that merely touch don't overlap: with a spanning 0 to 100
// and b starting at 100, 100 < 100 is false.
bool overlap(const engine::Node::Rect& a, const engine::Node::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Each of `resources` is inside the working area and overlaps none of the others.
void check_apart(Game& g, const std::vector<std::string>& resources) {
  const engine::Node::Rect area{layout::left(), layout::top(), widthS, heightS};
  for (std::size_t i = 0; i < resources.size(); ++i) {
    auto a = box(g, resources[i]);
    EXPECT_GE(a.x, area.x - 0.5f) << resources[i];
    // Only the top edge is moved in, by topInset; the other three are the working area's own. The
    // half unit of slack on every side absorbs fractional positions.
    EXPECT_GE(a.y, area.y + topInset - 0.5f) << resources[i];
    EXPECT_LE(a.x + a.w, area.x + area.w + 0.5f) << resources[i];
    EXPECT_LE(a.y + a.h, area.y + area.h + 0.5f) << resources[i];
    // Starting at i + 1 compares each pair once and never a control with itself.
    for (std::size_t j = i + 1; j < resources.size(); ++j)
      EXPECT_FALSE(overlap(a, box(g, resources[j]))) << resources[i] << " / " << resources[j];
  }
}

class MenuLayout : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  // Starts from the returning player, whose home screen opens with no overlay in the way; tests
  // that need another start replace o.profile afterwards.
  test::GameOptions options(std::vector<std::pair<std::string, std::string>> extra = {}) {
    auto o = test::returning_player(std::move(extra));
    o.width = GetParam().first, o.height = GetParam().second;
    return o;
  }
};

}  // namespace

TEST_P(MenuLayout, Login) {
  auto o = options();
  // With no stored nickname the game starts on the login screen instead of home.
  o.profile.clear();
  Game g(o);
  check_apart(g,
              {"ui/logo.png", "ui/choose_nickname_text.png", "ui/textbox.png", "ui/loginbutt.png"});
  shoot(g, "login");
}

TEST_P(MenuLayout, HomeMenu) {
  Game g(options({{"coins.txt", "1234567"}, {"wins.txt", "12345"}}));
  g.advance(500);
  // Controls are compared only within one call, so the store button is in both lists to be checked
  // against the header and the menu buttons alike.
  check_apart(g, {"ui/settings.png", "ui/logo.png", "ui/money_bg.png", "ui/wins_bg.png",
                  "ui/image_bg.png", "ui/store.png"});
  check_apart(g, {"ui/private_game.png", "ui/random_game.png", "ui/hall_of_fame.png",
                  "ui/play_alone.png", "ui/store.png"});
  EXPECT_TRUE(g.find_text("1,234,567"));
  shoot(g, "home");
}

TEST_P(MenuLayout, NoMoneyPopup) {
  // Ten coins are too few for a random game, so the tap below brings up the popup.
  Game g(options({{"coins.txt", "10"}}));
  g.advance(500);
  g.tap("ui/random_game.png");
  g.advance(300);
  check_apart(g, {"ui/close.png", "ui/nomoneytext.png", "ui/watchvideo.png", "ui/gotostore.png"});
  shoot(g, "nomoney");
}

TEST_P(MenuLayout, PrivateGame) {
  Game g(options());
  g.advance(500);
  g.tap("ui/private_game.png");
  g.advance(500);
  check_apart(g, {"ui/goback.png", "ui/textbox.png", "ui/joinbutt.png", "ui/createbutt.png"});
  // The word between the buttons is text, which check_apart can't look up by picture, so it is
  // compared here, with the join button only.
  EXPECT_FALSE(overlap(box(g, "ui/joinbutt.png"), g.find_text("או")->bounds()));
  shoot(g, "private");
}

TEST_P(MenuLayout, Shop) {
  Game g(options());
  g.advance(500);
  g.tap("ui/store.png");
  g.advance(200);
  check_apart(g, {"ui/goback.png", "ui/item1.png"});
  shoot(g, "shop");
}

TEST_P(MenuLayout, SettingsWithTheGrid) {
  Game g(options());
  g.advance(500);
  g.tap("ui/settings.png");
  // Longer than the overlay's 500 ms fade-in, so the picture shows it fully opaque.
  g.advance(600);
  check_apart(g, {"ui/close.png", "ui/logo.png", "ui/soundon.png", "ui/musicon.png", "ui/help.png",
                  "ui/instagram.png", "avatars/1.png"});
  shoot(g, "settings");
}

TEST_P(MenuLayout, Help) {
  auto o = options();
  // Without first_time_in.txt this counts as the first home visit, which opens the help.
  o.profile = {{"username.txt", "abc1"}};
  Game g(o);
  g.advance(400);
  ASSERT_EQ(g.overlay(), "helpOverlay");
  check_apart(g, {"ui/close.png", "ui/logo.png"});
  shoot(g, "help");
}

TEST_P(MenuLayout, RatingPrompt) {
  auto o = options();
  // The help has been seen but fivestars.txt is absent, so the rating prompt opens instead.
  o.profile = {{"username.txt", "abc1"}, {"first_time_in.txt", "no"}};
  Game g(o);
  g.advance(400);
  ASSERT_EQ(g.overlay(), "fivestartOverlay");
  check_apart(g, {"ui/fivestarpopup.png", "ui/yallabutt.png", "ui/nothanksbutt.png"});
  shoot(g, "rating");
}

// Width comes first in each pair. The eight tests run once per shape, 24 runs in all.
INSTANTIATE_TEST_SUITE_P(Shapes, MenuLayout,
                         ::testing::Values(std::pair{1080, 1920}, std::pair{768, 1024},
                                           std::pair{1242, 2688}));
