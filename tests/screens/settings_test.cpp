// The settings overlay over the home screen: the sound and music switches with their files and
// click rule, the music restart, the avatar grid of 144 with the header's avatar, the help
// opened from the settings, the Instagram link, and closing without a choice.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/globals.h"
#include "net/protocol/avatars.h"
#include "screens/home_screen.h"
#include "tests/screens/menu_support.h"

using namespace chidon;
using chidon::test::Game;

namespace {

// Brings a returning player to the open settings overlay before the test body starts. Profile
// entries passed in are added to that player's files before start-up, which is how a test begins
// with a switch already off or another avatar stored.
struct Settings {
  explicit Settings(test::Files profile = {}) : g(test::returning_player(std::move(profile))) {
    g.advance(400);
    // EXPECT rather than ASSERT, because gtest's fatal assertions return from the function in a
    // way a constructor doesn't allow.
    EXPECT_TRUE(g.tap("ui/settings.png"));
    g.advance(500);
    EXPECT_EQ(g.overlay(), "settingsOverlay");
    // Drops what start-up and the opening tap logged, so the sounds and music a test reads come
    // from its own taps.
    g.app().audio->clear_log();
  }
  // The switch image that shows now.
  engine::NodePtr shown(const std::string& resource) {
    // Gives null both for a hidden image and for a missing one. Only the node's own visible flag
    // is looked at, not its parents'.
    auto n = g.find(resource);
    return n && n->visible ? n : nullptr;
  }
  // The log of channel 1 since the last clear: stops and music.
  std::vector<std::string> music_log() {
    // Events stay in the order they happened, which lets a test tell a restart from a plain start.
    // Stops on other channels are left out, while music is listed whichever channel it plays on.
    std::vector<std::string> out;
    for (auto& e : g.app().audio->log()) {
      if (e.kind == engine::AudioEvent::Stop && e.channel == music_channel) out.push_back("stop");
      if (e.kind == engine::AudioEvent::PlayMusic) out.push_back(e.resource);
    }
    return out;
  }
  // The header belongs to the home screen under the overlay, so it can be read while the settings
  // are still open.
  std::string header_avatar() { return g.named("useravatar")->resource; }
  Game g;
};

}  // namespace

TEST(SettingsOverlay, TheSoundSwitchClicksOnlyWhenItSwitchesSoundOn) {
  Settings s;
  ASSERT_TRUE(s.shown("ui/soundon.png"));
  EXPECT_FALSE(s.shown("ui/soundoff.png"));
  // Switching off must change the flag, the stored file and the image together, and stay silent;
  // the empty sound list below proves the silence.
  s.g.tap(s.shown("ui/soundon.png"));
  EXPECT_FALSE(makeSound);
  EXPECT_EQ(s.g.profile().load("makesound.txt"), "false");
  EXPECT_TRUE(s.shown("ui/soundoff.png"));
  EXPECT_FALSE(s.shown("ui/soundon.png"));
  EXPECT_TRUE(s.g.sounds_played().empty());
  s.g.tap(s.shown("ui/soundoff.png"));
  EXPECT_TRUE(makeSound);
  EXPECT_EQ(s.g.profile().load("makesound.txt"), "true");
  EXPECT_TRUE(s.shown("ui/soundon.png"));
  // The log isn't cleared between the two taps, so this single click belongs to the second one,
  // which switched sound on.
  EXPECT_EQ(s.g.sounds_played(), std::vector<std::string>{"sounds/button3.mp3"});
}

TEST(SettingsOverlay, TheMusicSwitchStopsAndRestartsTheLobbyMusic) {
  Settings s;
  s.g.tap(s.shown("ui/musicon.png"));
  EXPECT_FALSE(makeMusic);
  EXPECT_EQ(s.g.profile().load("makemusic.txt"), "false");
  EXPECT_EQ(s.g.app().audio->music_on(music_channel), "");
  EXPECT_TRUE(s.shown("ui/musicoff.png"));
  s.g.tap(s.shown("ui/musicoff.png"));
  EXPECT_TRUE(makeMusic);
  EXPECT_EQ(s.g.profile().load("makemusic.txt"), "true");
  EXPECT_TRUE(s.shown("ui/musicon.png"));
  // Restarted from its beginning: stopped, then played anew.
  EXPECT_EQ(s.music_log(), (std::vector<std::string>{"stop", "stop", "sounds/lobby2.mp3"}));
  EXPECT_EQ(s.g.app().audio->music_on(music_channel), "sounds/lobby2.mp3");
  // Sound stays on throughout, so both taps click: unlike the sound switch, this one is heard when
  // switching off too.
  EXPECT_EQ(s.g.sounds_played(),
            (std::vector<std::string>{"sounds/button3.mp3", "sounds/button3.mp3"}));
}

TEST(SettingsOverlay, MusicSwitchedOnWhileSoundIsOffPlaysNoClick) {
  // The click follows the sound setting, not the music one: the lobby music starts, but the tap
  // itself is silent.
  Settings s(test::Files{{"makesound.txt", "false"}, {"makemusic.txt", "false"}});
  EXPECT_TRUE(s.shown("ui/soundoff.png"));
  ASSERT_TRUE(s.shown("ui/musicoff.png"));
  s.g.tap(s.shown("ui/musicoff.png"));
  EXPECT_EQ(s.g.app().audio->music_on(music_channel), "sounds/lobby2.mp3");
  EXPECT_TRUE(s.g.sounds_played().empty());
}

TEST(SettingsOverlay, TheSwitchesPersistToTheNextLaunch) {
  test::TempDir keep;
  test::Files files;
  {
    // The inner scope ends the first game before the second starts, as both use the global
    // makeSound and makeMusic. Only the two saved values are carried over, read while the first
    // game still exists.
    Settings s;
    s.g.tap(s.shown("ui/soundon.png"));
    s.g.tap(s.shown("ui/musicon.png"));
    for (const char* f : {"makesound.txt", "makemusic.txt"})
      files.push_back({f, s.g.profile().load(f)});
  }
  Settings next(files);
  EXPECT_FALSE(makeSound);
  EXPECT_FALSE(makeMusic);
  EXPECT_TRUE(next.shown("ui/soundoff.png"));
  EXPECT_TRUE(next.shown("ui/musicoff.png"));
}

TEST(SettingsOverlay, TheGridHoldsAll144InRowsOfFourAndAvatar144ChangesTheHeader) {
  Settings s;
  auto grid = s.g.all([](const engine::Node& n) { return n.name == "avatars"; }).at(0);
  ASSERT_EQ(grid->kind, engine::NodeKind::Scroll);
  ASSERT_EQ(grid->children.size(), 144u);
  // Four cells take 4 / 4.5 of the width and leave an equal margin on both sides. At a widthS of
  // 1080 a cell is 240, a row 960 and each margin 60.
  const float cell = widthS / 4.5f;
  auto first = s.g.find("avatars/1.png")->bounds();
  EXPECT_NEAR(first.w, cell, 1e-3);
  EXPECT_NEAR(first.x, centerX - 2 * cell, 1e-2);
  EXPECT_NEAR(first.y, grid->bounds().y, 1e-2);
  // The fifth avatar begins the second row: back at the first one's x and exactly one cell lower,
  // so there is no gap between rows.
  auto fifth = s.g.find("avatars/5.png")->bounds();
  EXPECT_NEAR(fifth.x, first.x, 1e-2);
  EXPECT_NEAR(fifth.y, first.y + cell, 1e-2);

  // A drag scrolls and chooses nothing.
  auto b = grid->bounds();
  auto& input = s.g.app().input;
  // The first move makes the press a drag, and the second goes far beyond the content, so the list
  // stops at its end whatever its length.
  input.press(centerX, b.y + b.h - 20);
  input.move(centerX, b.y + 20);
  input.move(centerX, b.y - 100000);
  input.release(centerX, b.y - 100000);
  // The test's profile names no avatar, so 48 is the game's own starting choice; finding it
  // unchanged shows that letting go over the grid picked nothing.
  EXPECT_EQ(s.g.profile().load("theuserimage.txt"), "48");
  EXPECT_EQ(s.g.overlay(), "settingsOverlay");

  const std::string last_number = std::to_string(protocol::kAvatarCount);
  auto last = s.g.find("avatars/" + last_number + ".png");
  auto lb = last->bounds();
  // 144 divides evenly by four, so the last avatar is in the fourth column. The columns' left
  // edges lie at -2, -1, 0 and +1 cells from the centre.
  EXPECT_NEAR(lb.x, centerX + cell, 1e-2);  // the far right column
  EXPECT_LE(lb.y + lb.h, b.y + b.h + 1);    // scrolled into view
  s.g.app().audio->clear_log();
  s.g.tap(last);
  EXPECT_EQ(s.g.sounds_played(), std::vector<std::string>{"sounds/button3.mp3"});
  EXPECT_EQ(s.g.profile().load("theuserimage.txt"), last_number);
  EXPECT_EQ(s.header_avatar(),
            "avatars/" + last_number + ".png");  // as the overlay begins to close
  s.g.advance(300);
  EXPECT_EQ(s.g.overlay(), "");
  EXPECT_EQ(s.header_avatar(), "avatars/" + last_number + ".png");
}

TEST(SettingsOverlay, ClosingWithoutAChoiceStillShowsTheStoredAvatar) {
  Settings s(test::Files{{"theuserimage.txt", "12"}});
  EXPECT_EQ(s.header_avatar(), "avatars/12.png");
  // The file is changed without touching the grid. The header going from 12 to 13 shows that
  // closing reads the stored number again instead of keeping the one shown at opening.
  s.g.profile().save("theuserimage.txt", "13");
  ASSERT_TRUE(s.g.tap("ui/close.png"));
  EXPECT_EQ(s.header_avatar(), "avatars/13.png");
  s.g.advance(300);
  EXPECT_EQ(s.g.overlay(), "");
}

TEST(SettingsOverlay, TheHelpOpensAboveTheSettingsAndClosingItReturnsThere) {
  Settings s;
  ASSERT_TRUE(s.g.tap("ui/help.png"));
  s.g.advance(300);
  EXPECT_EQ(s.g.overlay(), "helpOverlay");
  ASSERT_TRUE(s.g.tap("ui/close.png"));  // the topmost close button is the help's
  s.g.advance(300);
  EXPECT_EQ(s.g.overlay(), "settingsOverlay");
  // With the help gone, the same picture name now finds the settings' own close button.
  ASSERT_TRUE(s.g.tap("ui/close.png"));
  s.g.advance(300);
  EXPECT_EQ(s.g.overlay(), "");
}

TEST(SettingsOverlay, InstagramOpensTheWebProfileWhereTheAppLinkCantBeOpened) {
  Settings s;
  auto& p = s.g.app().platform;
  p.record_links_only();
  // Hands the platform its present size, inset and name again, so the layout stays as it was and
  // the final argument is the only one chosen here.
  p.configure(p.content_width(), p.content_height(), p.top_inset(), p.name(), true);
  ASSERT_TRUE(s.g.tap("ui/instagram.png"));
  // The whole list is compared, so exactly one address may have been opened.
  EXPECT_EQ(p.opened_urls(),
            std::vector<std::string>{"https://www.instagram.com/" + instagram_user});
  EXPECT_EQ(s.g.overlay(), "settingsOverlay");
}

TEST(SettingsOverlay, TheCloseButtonAndTheRowOfFourFadeInOver500Ms) {
  // Builds the game directly, because the Settings fixture advances 500 ms after its tap and the
  // fade would be over.
  Game g(test::returning_player());
  g.advance(400);
  ASSERT_TRUE(g.tap("ui/settings.png"));
  const char* faded[] = {"ui/close.png", "ui/soundon.png", "ui/musicon.png", "ui/help.png",
                         "ui/instagram.png"};
  for (const char* r : faded) EXPECT_EQ(g.find(r)->alpha, 0) << r;
  g.advance(250);
  // Half of the 500 ms has passed, so an even fade stands at 250 / 500 = 0.5; the tolerance is for
  // rounding, while both ends are compared exactly.
  for (const char* r : faded) EXPECT_NEAR(g.find(r)->alpha, 0.5, 1e-3) << r;
  g.advance(250);
  for (const char* r : faded) EXPECT_EQ(g.find(r)->alpha, 1) << r;
  EXPECT_EQ(g.find("avatars/1.png")->alpha, 1);
}
