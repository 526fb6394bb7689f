// The home screen: the first visit after installation, the header's figures and avatar, the coin
// test of the staked modes with the no-money popup, the pages' back buttons and the private game
// dialog's parameters, and the rating prompt by the visit rule.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/startup.h"
#include "screens/home_screen.h"
#include "tests/screens/menu_support.h"

using namespace chidon;
using chidon::test::Game;

namespace {

// Stands in for a game mode that is not part of these tests.
struct Stub : engine::Scene {};

// Call this after the game is built and before the tap that leads to the scene. A scene that is
// already registered is kept, so the tests work with or without the real mode.
void stub_missing(Game& g, const std::string& scene) {
  if (!g.app().scenes.has(scene))
    g.app().scenes.add(scene, [] { return std::make_unique<Stub>(); });
}

// The header's avatar picture.
std::string avatar(Game& g) {
  // Without the header the result is an empty string, so a comparison fails with a message instead
  // of crashing on a null node.
  const auto n = g.named("useravatar");
  return n ? n->resource : std::string();
}

// Gives the name of the page shown within the home scene, or an empty string when there is no
// current home. Pages switch inside that one scene, so g.scene() can't tell them apart.
std::string page() {
  auto* home = current_home();
  return home ? home->page() : std::string();
}

// A returning player's home with the menu buttons faded in.
struct Home {
  // 400 ms covers the slowest button, which waits 150 ms and then fades in for 200.
  explicit Home(test::GameOptions o) : g(std::move(o)) { g.advance(400); }
  Game g;
  void tap_and_wait(const std::string& resource, engine::Ms ms = 400) {
    // A failed assertion leaves only this helper and not the test, which then goes on without the
    // wait.
    ASSERT_TRUE(g.tap(resource)) << resource;
    g.advance(ms);
  }
};

}  // namespace

// The profile holds nothing but a name, so the other values found in it are the defaults the first
// visit writes. They are already stored while the help is still up.
TEST(Home, TheFirstVisitAfterInstallationShowsTheHelpAndStoresTheDefaults) {
  test::GameOptions o;
  o.profile = {{"username.txt", "abc1"}};
  Game g(o);
  EXPECT_EQ(g.overlay(), "helpOverlay");
  EXPECT_EQ(g.profile().load("first_time_in.txt"), "no");
  EXPECT_EQ(g.profile().load("coins.txt"), "500");
  EXPECT_EQ(g.profile().load("wins.txt"), "0");
  EXPECT_EQ(g.profile().load("theuserimage.txt"), "48");
  EXPECT_EQ(avatar(g), "avatars/48.png");
  EXPECT_TRUE(g.find_text("abc1"));
  EXPECT_EQ(g.app().audio->music_on(music_channel), "sounds/lobby2.mp3");
  g.advance(300);
  ASSERT_TRUE(g.tap("ui/close.png"));
  g.advance(300);
  EXPECT_EQ(g.overlay(), "");
  EXPECT_EQ(avatar(g), "avatars/48.png");
  // The rating prompt waits for a later launch.
  g.app().scenes.go("homeScreen", {}, 0);
  EXPECT_EQ(g.overlay(), "");
}

TEST(Home, TheHeaderWritesTheBalancesWithSeparatorsAndARewardWithout) {
  Home h(test::returning_player({{"coins.txt", "1234567"}, {"wins.txt", "1050"}}));
  Game& g = h.g;
  EXPECT_EQ(g.overlay(), "");
  auto coins = g.find_text("1,234,567");
  ASSERT_TRUE(coins);
  EXPECT_EQ(coins->color, (engine::Color{255, 244, 44, 255}));
  auto wins = g.find_text("1,050");
  ASSERT_TRUE(wins);
  EXPECT_EQ(wins->color, (engine::Color{154, 255, 38, 255}));
  // Home registers its coin figure in this weak pointer, through which a reward can rewrite the
  // number on the screen.
  EXPECT_EQ(global_text_object.lock(), coins);
  pay_video_reward();
  // A reward is 100 coins: 1234567 becomes 1234667, written without separators.
  EXPECT_EQ(coins->text, "1234667");
  // Once home is gone the figure is no longer registered; a reward only stores.
  stub_missing(g, "gameAlone");
  h.tap_and_wait("ui/play_alone.png");
  EXPECT_EQ(g.scene(), "gameAlone");
  // The test itself still holds the node through coins, so the pointer can't expire by the node
  // dying; it must have been cleared when home went away.
  EXPECT_TRUE(global_text_object.expired());
  pay_video_reward();
  EXPECT_EQ(g.profile().load("coins.txt"), "1234767");
}

// One stake is 50 coins, so 49 and 50 lie on either side of the limit. Both staked modes are tried
// at both values, and the solo game with nothing at all.
TEST(Home, TheStakedModesNeedOneStakeAndTheSoloGameNone) {
  struct Case {
    const char* coins;
    const char* button;
    bool popup;
  };
  for (Case c : {Case{"49", "ui/private_game.png", true}, Case{"50", "ui/private_game.png", false},
                 Case{"49", "ui/random_game.png", true}, Case{"50", "ui/random_game.png", false}}) {
    Home h(test::returning_player({{"coins.txt", c.coins}}));
    Game& g = h.g;
    stub_missing(g, "gameRandom");
    g.app().audio->clear_log();
    h.tap_and_wait(c.button);
    // The two modes go on differently once the balance suffices: the random game plays the money
    // sound and changes the scene, while the private game only turns to its own page within home.
    const bool random = std::string(c.button) == "ui/random_game.png";
    SCOPED_TRACE(std::string(c.coins) + " " + c.button);
    EXPECT_EQ(g.find("ui/nomoneytext.png") != nullptr, c.popup);
    if (c.popup) {
      EXPECT_EQ(g.sounds_played(),
                (std::vector<std::string>{"sounds/button3.mp3", "sounds/incorrect.wav"}));
      EXPECT_EQ(g.scene(), "homeScreen");
    } else if (random) {
      EXPECT_EQ(g.sounds_played(),
                (std::vector<std::string>{"sounds/button3.mp3", "sounds/money.mp3"}));
      EXPECT_EQ(g.scene(), "gameRandom");
    } else {
      EXPECT_EQ(page(), "privategame");
    }
    // The stake itself is the match's to take.
    EXPECT_EQ(g.profile().load("coins.txt"), c.coins);
  }
  Home broke(test::returning_player({{"coins.txt", "0"}}));
  stub_missing(broke.g, "gameAlone");
  broke.tap_and_wait("ui/play_alone.png");
  EXPECT_EQ(broke.g.scene(), "gameAlone");
}

// A button acts on release and only if the finger is still on it. Here the finger ends a full
// button height above the top edge, so there is no sound and no scene change, but the dimming must
// still be undone.
TEST(Home, AButtonReleasedOffItDoesNothingAndStopsDimming) {
  Home h(test::returning_player());
  Game& g = h.g;
  stub_missing(g, "gameAlone");
  g.app().audio->clear_log();
  auto solo = g.find("ui/play_alone.png");
  ASSERT_TRUE(solo);
  const auto b = solo->bounds();
  g.press(solo);
  EXPECT_FLOAT_EQ(solo->alpha, 0.5f);
  g.app().input.move(b.x + b.w / 2, b.y - b.h);  // the finger slides off upwards
  g.app().input.release(b.x + b.w / 2, b.y - b.h);
  g.advance(400);
  EXPECT_EQ(g.scene(), "homeScreen");
  EXPECT_FLOAT_EQ(solo->alpha, 1);
  EXPECT_TRUE(g.sounds_played().empty());
}

// Takes the ways out one after another in a single game: the video, the close button and the
// store. Each part needs the menu that the one before restored, so their order matters.
TEST(Home, WhileTheNoMoneyPopupIsUpTheMenuDoesNothingAndEachWayOutRestoresIt) {
  Home h(test::returning_player({{"coins.txt", "10"}}));
  Game& g = h.g;
  stub_missing(g, "gameAlone");
  h.tap_and_wait("ui/random_game.png", 300);
  auto popup = g.find("ui/nomoneytext.png");
  ASSERT_TRUE(popup);
  EXPECT_FLOAT_EQ(popup->effective_alpha(), 1);
  // A video when none is ready yet: the alert, and the menu back.
  ASSERT_FALSE(g.app().ads->is_loaded());
  h.tap_and_wait("ui/watchvideo.png", 300);
  EXPECT_TRUE(g.app().platform.alert_up());
  EXPECT_TRUE(g.find_text("לא נמצא סרטון"));
  EXPECT_TRUE(g.find_text("יש לנסות שוב בעוד כמה רגעים"));
  EXPECT_FALSE(g.find("ui/nomoneytext.png"));
  ASSERT_TRUE(g.find_text("חזור"));
  g.tap(g.find_text("חזור"));
  // With 10 coins this tap brings the popup up again, which shows that the menu is back and sets
  // up the next part.
  h.tap_and_wait("ui/random_game.png", 300);  // the menu responds again
  // The menu and the settings button are under the popup, and off even where a touch reaches
  // them (the settings button lies under the popup's close button).
  auto solo = g.find("ui/play_alone.png")->bounds();
  g.app().input.tap(solo.x + solo.w / 2, solo.y + solo.h / 2);
  for (const char* under : {"ui/settings.png", "ui/play_alone.png", "ui/store.png"}) {
    auto n = g.find(under);
    ASSERT_TRUE(n) << under;
    // Calling the handler directly skips the search for the node under the finger. That tests that
    // the button itself is switched off, and not merely covered by the popup.
    n->on_touch({engine::TouchPhase::Began, 0, 0});
    n->on_touch({engine::TouchPhase::Ended, 0, 0});
  }
  // Long enough for a page or scene change to show, had one of those touches started it.
  g.advance(400);
  EXPECT_EQ(g.overlay(), "");
  EXPECT_EQ(g.scene(), "homeScreen");
  EXPECT_EQ(page(), "home");

  // Close: the popup fades out over 300 ms and the menu responds again.
  ASSERT_TRUE(g.tap("ui/close.png"));
  g.advance(299);
  EXPECT_TRUE(g.find("ui/nomoneytext.png"));
  g.advance(1);
  EXPECT_FALSE(g.find("ui/nomoneytext.png"));
  h.tap_and_wait("ui/settings.png");
  EXPECT_EQ(g.overlay(), "settingsOverlay");
  g.app().scenes.close_overlay(0);

  // To the coins page, whose back button works.
  h.tap_and_wait("ui/random_game.png", 300);
  h.tap_and_wait("ui/gotostore.png", 300);
  // Together with the wait above this makes 400 ms, room for the popup's 300 ms fade and the 100
  // ms page switch.
  g.advance(100);
  EXPECT_EQ(page(), "shop");
  h.tap_and_wait("ui/goback.png", 100);
  EXPECT_EQ(page(), "home");
  // The menu's buttons need time to fade in again before the next tap.
  g.advance(400);
  h.tap_and_wait("ui/play_alone.png");
  EXPECT_EQ(g.scene(), "gameAlone");
}

// The switch is checked to the millisecond: at 99 ms home is still the page, at 100 ms it no
// longer is. The header lies outside the pages and stays throughout.
TEST(Home, APageSwitchFadesTheOldPageFor100MsAndEveryBackButtonReturns) {
  for (const char* button : {"ui/hall_of_fame.png", "ui/store.png", "ui/private_game.png"}) {
    Home h(test::returning_player());
    Game& g = h.g;
    ASSERT_TRUE(g.tap(button));
    g.advance(99);
    EXPECT_EQ(page(), "home") << button;
    g.advance(1);
    EXPECT_NE(page(), "home") << button;
    EXPECT_TRUE(g.find("ui/top_bar.png"));  // the header stays
    g.advance(300);
    h.tap_and_wait("ui/goback.png", 100);
    EXPECT_EQ(page(), "home") << button;
  }
}

// What is typed is lower-cased and stripped of spaces, so "Ab C1 " joins "abc1". An empty field
// still joins, with an empty channel, whereas a null pointer in the table means that nothing is
// typed and the create button is used.
TEST(Home, ThePrivateGameDialogJoinsTheTypedRoomOrCreatesTheNicknamesRoom) {
  struct Case {
    const char* typed;  // nullptr: create
    const char* channel;
    const char* type;
  };
  for (Case c :
       {Case{"Ab C1 ", "abc1", "slave"}, Case{"", "", "slave"}, Case{nullptr, "abc1", "creator"}}) {
    Home h(test::returning_player({{"coins.txt", "50"}}));
    Game& g = h.g;
    stub_missing(g, "gamePrivate");
    h.tap_and_wait("ui/private_game.png");
    // The balance is not tested again on this page.
    g.profile().save("coins.txt", "0");
    if (c.typed) {
      auto field = g.all([](const engine::Node& n) { return n.kind == engine::NodeKind::Field; });
      ASSERT_EQ(field.size(), 1u);
      test::type_into(g, field[0], c.typed);
    }
    ASSERT_TRUE(g.tap(c.typed ? "ui/joinbutt.png" : "ui/createbutt.png"));
    // The field has to be gone right after the tap, before the scene change has had any time to
    // run.
    EXPECT_TRUE(
        g.all([](const engine::Node& n) { return n.kind == engine::NodeKind::Field; }).empty());
    g.advance(400);
    ASSERT_EQ(g.scene(), "gamePrivate");
    // Compares the whole object, so an extra or missing parameter fails too.
    EXPECT_EQ(g.app().scenes.current()->params(),
              (nlohmann::json{{"gamechannel", c.channel}, {"clienttype", c.type}}));
  }
}

// Building the game is already the first visit, so the loop enters home again only from the second
// on. Twelve visits cover two rounds of six, and closing the prompt without an answer doesn't stop
// the next one.
TEST(Home, TheRatingPromptComesOnTheSixthVisitOfARunWhateverWasAnswered) {
  Game g(test::returning_player());
  std::vector<int> prompted;
  for (int visit = 1; visit <= 12; ++visit) {
    if (visit > 1) g.app().scenes.go("homeScreen", {}, 0);
    if (g.overlay() == "fivestartOverlay") {
      prompted.push_back(visit);
      g.app().scenes.close_overlay(0);
    }
  }
  EXPECT_EQ(prompted, (std::vector<int>{6, 12}));
}

// The stored "no" in first_time_in.txt makes this a later launch, so the help stays away. Only
// "yes" silences the prompt; a stored "no" asks again just as a missing answer does.
TEST(Home, TheFirstVisitOfALaterLaunchPromptsUntilThePlayerAgreed) {
  struct Case {
    const char* fivestars;
    bool prompt;
  };
  for (Case c : {Case{"yes", false}, Case{"empty", true}, Case{"no", true}}) {
    test::GameOptions o;
    o.profile = {{"username.txt", "abc1"}, {"first_time_in.txt", "no"}};
    // Here "empty" means that the file is left out, which is also what loading a missing file
    // returns.
    if (std::string(c.fivestars) != "empty") o.profile.push_back({"fivestars.txt", c.fivestars});
    Game g(o);
    EXPECT_EQ(g.overlay() == "fivestartOverlay", c.prompt) << c.fivestars;
  }
}

// Declining leaves the file missing, so it loads as "empty", the state in which the test above
// expects a prompt.
TEST(Home, AgreeingToRateStoresYesAndDecliningStoresNothing) {
  struct Case {
    const char* button;
    const char* stored;
  };
  for (Case c : {Case{"ui/yallabutt.png", "yes"}, Case{"ui/nothanksbutt.png", "empty"}}) {
    test::GameOptions o;
    o.profile = {{"username.txt", "abc1"}, {"first_time_in.txt", "no"}, {"theuserimage.txt", "7"}};
    Game g(o);
    ASSERT_EQ(g.overlay(), "fivestartOverlay");
    g.advance(300);
    g.app().audio->clear_log();
    ASSERT_TRUE(g.tap(c.button));
    EXPECT_EQ(g.sounds_played(), std::vector<std::string>{"sounds/button3.mp3"});
    EXPECT_EQ(g.profile().load("fivestars.txt"), c.stored);
    // This device can't open links: nothing is opened, and the prompt closes all the same.
    EXPECT_TRUE(g.app().platform.opened_urls().empty());
    g.advance(300);
    EXPECT_EQ(g.overlay(), "");
    EXPECT_EQ(avatar(g), "avatars/7.png");
  }
}

TEST(Home, TheModeButtonsFadeInOneAfterAnother) {
  // Uses Game directly, because Home would let 400 ms pass and the fade would be over.
  Game g(test::returning_player());
  struct Case {
    const char* button;
    engine::Ms delay;
  };
  const Case cases[] = {{"ui/private_game.png", 50},
                        {"ui/random_game.png", 100},
                        {"ui/hall_of_fame.png", 100},
                        {"ui/play_alone.png", 150}};
  for (engine::Ms t = 0; t <= 400; t += 25) {
    for (const Case& c : cases) {
      // Each button waits for its delay and then fades in linearly over 200 ms. The solo button at
      // 250 ms, for example, has (250 - 150) / 200 = 0.5; the clamp covers the times before and
      // after the fade.
      const double expected = std::clamp(double(t - c.delay) / 200, 0.0, 1.0);
      EXPECT_NEAR(g.find(c.button)->alpha, expected, 1e-3) << c.button << " at " << t;
    }
    g.advance(25);
  }
}
