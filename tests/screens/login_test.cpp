// The login screen on a fresh install against a real chidon-server: acceptance with its token,
// a taken name, the local checks, a server that can't be reached, and the rejection's timing.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/account_token.h"
#include "core/globals.h"
#include "tests/screens/menu_support.h"

using namespace chidon;
using chidon::test::Game;

namespace {

struct Login {
  Game& g;
  engine::NodePtr field() const {
    return g.all([](const engine::Node& n) { return n.kind == engine::NodeKind::Field; }).at(0);
  }
  void submit(const std::string& entry) {
    type_into(g, field(), entry);
    ASSERT_TRUE(g.tap("ui/loginbutt.png"));
  }
};

}  // namespace

TEST(Login, AnAcceptedNicknameIsStoredWithItsTokenAndTheGameGoesHome) {
  test::Server server;
  Game g(test::fresh_install(server.account_url()));
  ASSERT_EQ(g.scene(), "loginScreen");
  Login login{g};
  login.submit("Ab c1");
  ASSERT_TRUE(g.wait_until([&] { return g.profile().load("username.txt") != "empty"; }));
  EXPECT_EQ(g.profile().load("username.txt"), "abc1");
  // Kept with the name it belongs to.
  const std::string token = token_for(g.profile(), "abc1");
  EXPECT_EQ(g.profile().load("token.txt"), "abc1 " + token);
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(g.sounds_played(),
            (std::vector<std::string>{"sounds/button3.mp3", "sounds/correct.mp3"}));
  // The field goes at once; home follows a 100 ms fade.
  EXPECT_TRUE(
      g.all([](const engine::Node& n) { return n.kind == engine::NodeKind::Field; }).empty());
  g.advance(100);
  EXPECT_EQ(g.scene(), "homeScreen");
  EXPECT_EQ(g.overlay(), "helpOverlay");  // the first home visit after installation
  EXPECT_TRUE(g.all([&](const engine::Node& n) {
                 return n.text.find(token) != std::string::npos;
               }).empty());
}

TEST(Login, ATakenNicknameShakesTheFieldAndClearsItAfterOnePointOneSeconds) {
  test::Server server;
  Game g(test::fresh_install(server.account_url()));
  test::add_account(g, server.account_url(), "abc1");
  Login login{g};
  auto bg = g.find("ui/bg.png");
  const float x0 = login.field()->x, d = widthS / 10;
  g.advance(500);
  EXPECT_GT(bg->xscale, 1);  // the zoom runs until the rejection
  login.submit("abc1");
  ASSERT_TRUE(g.wait_until([&] { return test::shown_text(g, "תפוס") != nullptr; }));
  EXPECT_EQ(login.field()->color, (engine::Color{255, 0, 0, 255}));
  EXPECT_EQ(test::shown_text(g, "תפוס")->color, (engine::Color{255, 0, 0, 255}));
  EXPECT_LT(test::shown_text(g, "תפוס")->y, login.field()->y);  // above the field
  if (const char* dir = std::getenv("CHIDON_SCREENSHOTS"))
    g.app().screenshot(std::string(dir) + "/login-taken-1080.png");
  g.advance(100);
  EXPECT_NEAR(login.field()->x, x0 + d / 2, 0.5);  // half-way right
  g.advance(150);
  EXPECT_LT(login.field()->x, x0);  // on its way left
  g.advance(250);
  EXPECT_FLOAT_EQ(login.field()->x, x0);
  g.advance(599);  // 1099 ms
  EXPECT_TRUE(test::shown_text(g, "תפוס"));
  EXPECT_EQ(login.field()->text, "abc1");
  g.advance(1);
  const float zoom = bg->xscale;
  EXPECT_FALSE(test::shown_text(g, "תפוס"));
  EXPECT_EQ(login.field()->text, "");
  EXPECT_EQ(login.field()->color, (engine::Color{0, 0, 0, 255}));
  // The background's zoom stops for good.
  g.advance(3000);
  EXPECT_FLOAT_EQ(bg->xscale, zoom);
  EXPECT_EQ(g.profile().load("username.txt"), "empty");
  EXPECT_EQ(g.scene(), "loginScreen");
}

TEST(Login, AServerThatCantBeReachedSaysSoAndTheEntryCanBeTypedAgain) {
  Game g;  // nothing listens at the account address
  Login login{g};
  login.submit("abc1");
  ASSERT_TRUE(g.wait_until([&] { return test::shown_text(g, "שרת לא זמין") != nullptr; }));
  g.advance(1100);
  EXPECT_EQ(login.field()->text, "");
  EXPECT_EQ(g.profile().load("username.txt"), "empty");
}

TEST(Login, LocalChecksShowTheirMessageForTwoAndAHalfSecondsAndAskNobody) {
  struct Case {
    const char* entry;
    const char* message;
  };
  Game g;
  Login login{g};
  // Start-up's server list out of the way first: under load it may still be in flight.
  ASSERT_TRUE(g.wait_until([&] { return g.app().http.pending() == 0; }));
  for (Case c :
       {Case{"abcdefghij12", "הכינוי ארוך מידי"}, Case{"ab-c", "אותיות באנגלית ומספרים בלבד"},
        Case{"a.b", "אותיות באנגלית ומספרים בלבד"}, Case{"שלום", "אותיות באנגלית ומספרים בלבד"},
        Case{"שלומות", "הכינוי ארוך מידי"}}) {
    login.field()->text.clear();
    login.submit(c.entry);
    EXPECT_EQ(g.app().http.pending(), 0) << c.entry;
    EXPECT_TRUE(test::shown_text(g, c.message)) << c.entry;
    g.advance(2499);
    EXPECT_TRUE(test::shown_text(g, c.message)) << c.entry;
    g.advance(1);
    EXPECT_FALSE(test::shown_text(g, c.message)) << c.entry;
  }
  // Eleven letters and digits pass the checks and are sent.
  login.field()->text.clear();
  login.submit("abcdefghij1");
  EXPECT_EQ(g.app().http.pending(), 1);
}

TEST(Login, AnswersThatComeAfterTheAcceptanceAreDropped) {
  test::Server server;
  Game g(test::fresh_install(server.account_url()));
  Login login{g};
  // Start-up's server list out of the way first: it may or may not have been answered yet.
  ASSERT_TRUE(g.wait_until([&] { return g.app().http.pending() == 0; }));
  // Two checks in flight: the first accepts, the second (the same name, now taken) comes to a
  // screen that has already gone home.
  login.submit("abc1");
  ASSERT_TRUE(g.tap("ui/loginbutt.png"));
  ASSERT_EQ(g.app().http.pending(), 2);
  ASSERT_TRUE(g.wait_until([&] { return g.app().http.pending() == 0; }));
  const std::string token = g.profile().load("token.txt");
  g.advance(1200);
  EXPECT_EQ(g.scene(), "homeScreen");
  EXPECT_EQ(g.profile().load("username.txt"), "abc1");
  EXPECT_EQ(g.profile().load("token.txt"), token);
  EXPECT_FALSE(g.find_text("תפוס"));
}
