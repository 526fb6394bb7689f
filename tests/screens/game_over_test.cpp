// The results screen fed every kind of Game result directly, on the headless backend: what each
// layout shows, what it stores, what it plays, the back button, and the win report with its
// token against a real chidon-server on loopback.
#include <gtest/gtest.h>

#include "core/account_token.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "screens/game_over.h"
#include "tests/game/play.h"

using namespace chidon;
using nlohmann::json;

namespace {

// Builds one player's record as the results screen receives it. The picture is json rather than a
// number so that a test can pass either form: 5 by default, or the string "48" in
// RandomWithoutAWinner.
json entry(const std::string& nick, long long score, json pic = 5) {
  return {{"nickname", nick}, {"score", score}, {"pic", pic}, {"state", "10"}};
}

using Files = std::vector<std::pair<std::string, std::string>>;

// One game on a prepared profile, with the queries the tests share. The expected figures start
// from its defaults: 450 coins and 3 wins, so a refund of 50 gives 500. Tests that need a server
// pass its address in place of the default one.
struct Over {
  test::Game g;
  explicit Over(Files profile = {}, std::string account_url = "http://127.0.0.1:9")
      : g({.account_url = account_url, .profile = with_defaults(std::move(profile))}) {}
  static Files with_defaults(Files p) {
    // The defaults go in front, so a test's own file of the same name comes later in the list.
    // With {"username.txt", "guest4242"} the list holds that file twice, first "me", then the
    // guest, and the server tests rely on the later one winning.
    p.insert(p.begin(), {{"username.txt", "me"}, {"coins.txt", "450"}, {"wins.txt", "3"}});
    return p;
  }
  GameOver& show(const std::string& type, const json& details) {
    // Clearing first limits sounds_played() and music_stopped() to what happens from this opening
    // on.
    g.app().audio->clear_log();
    return test::open<GameOver>(g, "gameOver", {{"gametype", type}, {"gamedetails", details}});
  }
  long long coins() { return g.profile().number("coins.txt", -1, false); }
  // Collects every match, so tests can count cards that share one picture or compare where they
  // lie.
  std::vector<engine::NodePtr> with(const std::string& resource) {
    return g.all([&](const engine::Node& n) { return n.resource == resource; });
  }
  std::vector<engine::NodePtr> texts(const std::string& t) {
    return g.all(
        [&](const engine::Node& n) { return n.kind == engine::NodeKind::Text && n.text == t; });
  }
  // Looks for a stop on the music channel since the log was last cleared. Stops on other channels
  // don't count, and the order of events plays no part.
  bool music_stopped() {
    for (auto& e : g.app().audio->log())
      if (e.kind == engine::AudioEvent::Stop && e.channel == music_channel) return true;
    return false;
  }
};

}  // namespace

// The texts themselves are pinned by the rules' test; here each must reach the screen.
TEST(GameOver, EachCancellationCodeShowsItsTextAndGivesBackTheStakeOnlyWhereDue) {
  struct Case {
    std::string code, text;
    bool refund;
  };
  std::vector<Case> cases;
  for (const char* code : {"user_exit", "game_cancelled", "game_not_start", "no_server",
                           "game_full", "room_not_exists", "main_user_exit"}) {
    // The expected text and refund come from the rule itself, so this test checks only that the
    // screen follows it. The assertion has to come before c is dereferenced, since an unknown code
    // yields nothing.
    const auto c = cancellation_for(code);
    ASSERT_TRUE(c) << code;
    cases.push_back({code, c->text, c->refund});
  }
  // A code the rule doesn't know must still give a screen: a general text and no refund. It can't
  // go through the loop above, whose assertion demands a known code.
  cases.push_back({"made_up_type", "המשחק הסתיים", false});
  for (const Case& c : cases) {
    // Each case needs a fresh profile, because a refund changes the stored balance: 450 + 50 = 500
    // would spoil the next case.
    Over o(Files{{"theuserimage.txt", "17"}});
    o.show("random", c.code);
    EXPECT_TRUE(o.g.find_text("המשחק התבטל")) << c.code;
    EXPECT_TRUE(o.g.find_text(c.text)) << c.code;
    EXPECT_TRUE(o.g.find_text("me"));
    EXPECT_TRUE(o.g.find("avatars/17.png"));
    EXPECT_TRUE(o.g.find("ui/userimagebg.png"));
    EXPECT_EQ(o.coins(), c.refund ? 500 : 450) << c.code;
    EXPECT_EQ(bool(o.g.find("ui/moneyrewardbg.png")), c.refund) << c.code;
    EXPECT_EQ(bool(o.g.find_text("+50")), c.refund) << c.code;
    EXPECT_EQ(o.g.sounds_played(), (std::vector<std::string>{"sounds/letsplay.mp3"}));
    EXPECT_TRUE(o.music_stopped());
    EXPECT_EQ(o.g.profile().load("wins.txt"), "3");
    EXPECT_TRUE(o.g.find("ui/logo.png"));
    EXPECT_TRUE(o.g.find("ui/goback.png"));
  }
}

// Details that are a bare string count as a cancellation whatever the type says, even for "alone",
// which otherwise brings a score, or for an empty type. Without that precedence neither the refund
// nor the missing lose headline would come out as expected here.
TEST(GameOver, ACodeWinsOverTheGameTypeAndGoldIsTheRefundColour) {
  for (const char* type : {"alone", "private", ""}) {
    Over o;
    o.show(type, "user_exit");
    EXPECT_EQ(o.coins(), 500) << type;
    EXPECT_EQ(o.g.find_text("+50")->color, colors::gold);
    EXPECT_FALSE(o.g.find("ui/losetext.png"));
  }
}

// 5267 beats the stored 4000, so the new best is saved and the reward of 50 takes the balance from
// 450 to 500.
TEST(GameOver, SoloNewRecord) {
  Over o(Files{{"highscore.txt", "4000"}});
  o.show("alone", {{"score", 5267}});
  EXPECT_EQ(o.g.profile().load("highscore.txt"), "5267");
  EXPECT_EQ(o.coins(), 500);
  EXPECT_EQ(o.g.sounds_played(), (std::vector<std::string>{"sounds/victory.mp3"}));
  EXPECT_TRUE(o.music_stopped());
  EXPECT_TRUE(o.g.find_text("שיא: 5267"));
  EXPECT_EQ(o.g.find_text("5267")->color, colors::gold);
  EXPECT_EQ(o.g.find_text("+50")->color, colors::gold);
  // The record image grows from two thirds of the width to all of it and back in 3000 ms.
  auto record = o.g.find("ui/newrecordtext.png");
  ASSERT_TRUE(record);
  EXPECT_NEAR(record->w, widthS * 2 / 3, 0.5f);
  // Half of the 3000 ms is the peak. The node's own width stays at two thirds and only the scale
  // grows, to 1.5, so the product is the full width.
  o.g.advance(1500);
  EXPECT_NEAR(record->w * record->xscale, widthS, 0.5f);
  o.g.advance(1500);
  EXPECT_NEAR(record->xscale, 1, 0.001f);
}

// A record has to be strictly higher. At 5267 against 5267 the balance stays at 450 and the
// ordinary sound plays instead of the victory one.
TEST(GameOver, SoloEqualToTheBestIsNoRecord) {
  Over o(Files{{"highscore.txt", "5267"}});
  o.show("alone", {{"score", 5267}});
  EXPECT_EQ(o.g.profile().load("highscore.txt"), "5267");
  EXPECT_EQ(o.coins(), 450);
  EXPECT_EQ(o.g.sounds_played(), (std::vector<std::string>{"sounds/letsplay.mp3"}));
  EXPECT_EQ(o.g.find_text("5267")->color, (engine::Color{255, 255, 255, 255}));
  EXPECT_FALSE(o.g.find("ui/newrecordtext.png"));
  EXPECT_FALSE(o.g.find("ui/moneyrewardbg.png"));
}

// A missing best counts as 0 when the reward is decided, yet the file is written either way. A
// score of 0 stores "0" and pays nothing, while 517 is a record and pays 50.
TEST(GameOver, SoloWithNoBestStored) {
  {
    Over o;
    o.show("alone", {{"score", 0}});
    EXPECT_EQ(o.g.profile().load("highscore.txt"), "0");
    EXPECT_EQ(o.coins(), 450);
    EXPECT_TRUE(o.g.find_text("שיא: 0"));
  }
  {
    Over o;
    o.show("alone", {{"score", 517}});
    EXPECT_EQ(o.g.profile().load("highscore.txt"), "517");
    EXPECT_EQ(o.coins(), 500);
  }
}

// When both players score 0, the random game has no winner: both cards take the loser's look and
// neither gets a crown.
TEST(GameOver, RandomWithoutAWinner) {
  Over o;
  o.show("random", {{"players", {entry("dana", 0), entry("me", 0, "48")}}});
  EXPECT_EQ(o.with("ui/loserbg.png").size(), 2u);
  EXPECT_TRUE(o.with("ui/winnerbg.png").empty());
  EXPECT_EQ(o.texts("-50").size(), 2u);
  EXPECT_TRUE(o.with("ui/crown.png").empty());
  EXPECT_TRUE(o.g.find("ui/losetext.png"));
  EXPECT_TRUE(o.g.find("avatars/48.png"));
  EXPECT_EQ(o.g.sounds_played(), (std::vector<std::string>{"sounds/lose.mp3"}));
  // The -50 is a badge only. The results screen takes nothing from the stored balance on a loss,
  // so it stays at 450.
  EXPECT_EQ(o.coins(), 450);
  EXPECT_EQ(o.g.profile().load("wins.txt"), "3");
}

// Both have 640 and dana is listed first, so the player loses although nobody scored more.
TEST(GameOver, RandomATieGoesToTheFirstEntry) {
  Over o;
  o.show("random", {{"players", {entry("dana", 640), entry("me", 640)}}});
  auto winner = o.with("ui/winnerbg.png");
  ASSERT_EQ(winner.size(), 1u);
  EXPECT_LT(winner[0]->x, o.with("ui/loserbg.png")[0]->x);  // the first card, on the left
  EXPECT_TRUE(o.g.find("ui/losetext.png"));
  EXPECT_EQ(o.coins(), 450);
}

// The badge and the balance differ here: the card says +50, but 100 coins are stored, two stakes
// of 50, which takes 450 to 550. The player is the second entry, so the winning card is the right
// one.
TEST(GameOver, RandomWonByThePlayer) {
  Over o;
  o.show("random", {{"players", {entry("dana", 3100), entry("me", 6400)}}});
  auto winner = o.with("ui/winnerbg.png");
  ASSERT_EQ(winner.size(), 1u);
  EXPECT_GT(winner[0]->x, o.with("ui/loserbg.png")[0]->x);
  EXPECT_EQ(o.with("ui/crown.png").size(), 1u);
  EXPECT_EQ(o.g.find_text("+50")->color, colors::gold);
  EXPECT_EQ(o.g.find_text("+1")->color, colors::green);
  EXPECT_EQ(o.g.find_text("-50")->color, colors::red);
  EXPECT_TRUE(o.g.find("ui/winsrewardbg.png"));
  EXPECT_TRUE(o.g.find("ui/wintext.png"));
  EXPECT_EQ(o.coins(), 550);
  EXPECT_EQ(o.g.profile().load("wins.txt"), "4");
  EXPECT_EQ(o.g.sounds_played(), (std::vector<std::string>{"sounds/victory.mp3"}));
  // The headline grows from 70 % to 90 % of the width and back in 5000 ms.
  auto headline = o.g.find("ui/wintext.png");
  EXPECT_NEAR(headline->w, 0.7f * widthS, 0.5f);
  o.g.advance(2500);
  // At the halfway point the scale is 0.9 / 0.7, about 1.29, while the node keeps its width of 70
  // %.
  EXPECT_NEAR(headline->w * headline->xscale, 0.9f * widthS, 0.5f);
}

TEST(GameOver, AWinWithNoWinsStoredStoresOne) {
  Over o;
  // Over writes both files in every profile, so they have to be deleted after the game has
  // started. The results then show that a missing count and a missing balance are each taken as 0:
  // 0 + 1 win and 0 + 100 coins.
  std::remove((o.g.profile_dir() + "/wins.txt").c_str());
  std::remove((o.g.profile_dir() + "/coins.txt").c_str());
  o.show("random", {{"players", {entry("dana", 1), entry("me", 2)}}});
  EXPECT_EQ(o.g.profile().load("wins.txt"), "1");
  EXPECT_EQ(o.g.profile().load("coins.txt"), "100");
}

// The entries come in no order of score, so the rows below prove that the screen sorts them
// itself.
TEST(GameOver, PrivateFourPlayersRowsColoursAndBadges) {
  Over o;
  o.show("private",
         {{"players", {entry("a", 100), entry("me", 2000), entry("c", 700), entry("d", 50)}}});
  // A private win pays one stake for each player, 4 x 50 = 200, so 450 becomes 650. Unlike in the
  // random game, the badge shows the whole sum.
  EXPECT_EQ(o.coins(), 650);
  EXPECT_EQ(o.g.profile().load("wins.txt"), "4");
  EXPECT_EQ(o.g.find_text("+200")->color, colors::gold);
  EXPECT_EQ(o.texts("-50").size(), 3u);
  EXPECT_EQ(o.g.find_text("+1")->color, colors::green);
  // Places top to bottom by score, in gold, silver, bronze and white; scores always white.
  struct Row {
    const char* place;
    const char* nick;
    engine::Color ink;
  };
  const Row rows[] = {{"#1", "me", colors::gold},
                      {"#2", "c", colors::silver},
                      {"#3", "a", colors::bronze},
                      {"#4", "d", {255, 255, 255, 255}}};
  // Starts above any row, so the first comparison passes; after that each nickname must lie
  // strictly below the one before.
  float last_y = -1;
  for (const Row& r : rows) {
    auto place = o.g.find_text(r.place), nick = o.g.find_text(r.nick);
    ASSERT_TRUE(place && nick) << r.place;
    EXPECT_EQ(place->color, r.ink) << r.place;
    EXPECT_EQ(nick->color, r.ink) << r.nick;
    // Only the first place is bold. Wrapping one side in std::string compares the characters; two
    // plain literals would compare addresses.
    EXPECT_EQ(nick->font, std::string(r.place == std::string("#1") ? fonts::bold : fonts::regular));
    EXPECT_GT(nick->bounds().y, last_y);
    last_y = nick->bounds().y;
  }
  EXPECT_EQ(o.g.find_text("2000")->color, (engine::Color{255, 255, 255, 255}));
  // Row n fades in from (n - 1) x 50 ms over 100 ms.
  auto row_of = [&](const char* place) { return o.g.find_text(place)->parent; };
  // The fade is on the row, the parent of the place text, so the alpha is read there and not on
  // the text itself.
  EXPECT_FLOAT_EQ(row_of("#1")->alpha, 0);
  o.g.advance(50);
  EXPECT_NEAR(row_of("#1")->alpha, 0.5f, 0.01f);
  EXPECT_FLOAT_EQ(row_of("#2")->alpha, 0);
  // Now at 150 ms: the first row was done at 100 ms, and the fourth is only about to start, since
  // 3 x 50 = 150. It ends at 250 ms, which the last step, to 300 ms, covers.
  o.g.advance(100);
  EXPECT_FLOAT_EQ(row_of("#1")->alpha, 1);
  EXPECT_FLOAT_EQ(row_of("#4")->alpha, 0);
  o.g.advance(150);
  EXPECT_FLOAT_EQ(row_of("#4")->alpha, 1);
}

// With all scores at 0 a private game still has a winner, unlike a random one. Equal scores keep
// the player, listed first, on top, and 3 x 50 = 150 coins make 600.
TEST(GameOver, PrivateThreeAtZeroTheFirstAfterSortingWins) {
  Over o;
  o.show("private", {{"players", {entry("me", 0), entry("b", 0), entry("c", 0)}}});
  EXPECT_EQ(o.coins(), 600);
  EXPECT_EQ(o.g.find_text("+150")->color, colors::gold);
  EXPECT_TRUE(o.g.find("ui/wintext.png"));
}

// The badges describe the match and not the player's own result: the winner's +150 shows although
// the balance stays at 450.
TEST(GameOver, PrivateLostShowsTheSameBadges) {
  Over o;
  o.show("private", {{"players", {entry("x", 900), entry("me", 10), entry("c", 0)}}});
  EXPECT_EQ(o.coins(), 450);
  EXPECT_TRUE(o.g.find_text("+150"));
  EXPECT_EQ(o.texts("-50").size(), 2u);
  EXPECT_TRUE(o.g.find("ui/losetext.png"));
  EXPECT_EQ(o.g.sounds_played(), (std::vector<std::string>{"sounds/lose.mp3"}));
}

// An unknown type falls to the ranked rows, not to the two cards of the random game.
TEST(GameOver, AnyOtherGameTypeWithARecordIsRanked) {
  Over o;
  o.show("tournament", {{"players", {entry("x", 900), entry("me", 10)}}});
  EXPECT_TRUE(o.g.find_text("#2"));
  EXPECT_TRUE(o.with("ui/loserbg.png").empty());
}

// The setting silences the effects only: the music is still stopped and the win still pays 100.
TEST(GameOver, NoSoundsWhenSoundIsOff) {
  Over o(Files{{"makesound.txt", "false"}});
  o.show("random", {{"players", {entry("dana", 1), entry("me", 2)}}});
  EXPECT_TRUE(o.g.sounds_played().empty());
  EXPECT_TRUE(o.music_stopped());
  EXPECT_EQ(o.coins(), 550);
}

TEST(GameOver, TheBackButtonGoesHome) {
  Over o;
  o.show("alone", {{"score", 10}});
  o.g.app().audio->clear_log();
  auto back = o.g.find("ui/goback.png");
  o.g.press(back);
  EXPECT_FLOAT_EQ(back->alpha, 0.5f);
  o.g.release(back);
  EXPECT_EQ(o.g.sounds_played(), (std::vector<std::string>{"sounds/button3.mp3"}));
  EXPECT_EQ(o.g.scene(), "homeScreen");
  o.g.advance(100);  // the screen is still fading out, its button still under the finger
  // The log was not cleared after the first tap, so a single button sound in it means that this
  // second tap did nothing.
  o.g.press(back);
  o.g.release(back);
  EXPECT_EQ(o.g.sounds_played(), (std::vector<std::string>{"sounds/button3.mp3"}));
}

TEST(GameOver, NothingIsSettledBeforeTheScreenHasFullyAppeared) {
  Over o(Files{{"highscore.txt", "10"}});
  // Starting from another scene gives the results screen a real 400 ms transition. At 399 ms the
  // background is already there but the best is still 10; the last millisecond settles the result.
  test::open<engine::Scene>(o.g, "homeScreen");
  o.g.app().scenes.go("gameOver", {{"gametype", "alone"}, {"gamedetails", {{"score", 99}}}}, 400);
  o.g.advance(399);
  EXPECT_EQ(o.g.profile().load("highscore.txt"), "10");
  EXPECT_TRUE(o.g.find("ui/bg.png"));
  EXPECT_FALSE(o.g.find("ui/userimagebg.png"));
  o.g.advance(1);
  EXPECT_EQ(o.g.profile().load("highscore.txt"), "99");
}

// The win report against the real Account service: a guest's first report creates the account
// and brings back its token, which the next report then carries.
TEST(GameOverWithServer, AGuestsFirstWinStoresItsTokenAndTheNextReportUsesIt) {
  // The second report follows the first at once; how fast wins may come is the server's suite's.
  test::Server server({"--simulated-match-seconds", "0"});
  Over o(Files{{"username.txt", "guest4242"}}, server.account_url());
  o.show("random", {{"players", {entry("dana", 1), entry("guest4242", 2)}}});
  // Leaving at once does not stop the report.
  o.g.tap(o.g.find("ui/goback.png"));
  // The token arrives from the server some time after the tap, so the test has to wait for it. A
  // file that isn't there loads as "empty".
  ASSERT_TRUE(o.g.wait_until([&] { return o.g.profile().load("token.txt") != "empty"; }));
  const std::string token = token_for(o.g.profile(), "guest4242");
  // The file holds the nickname, a space and the token, which ties the token to one name.
  EXPECT_EQ(o.g.profile().load("token.txt"), "guest4242 " + token);
  EXPECT_EQ(token.size(), 32u);

  o.show("random", {{"players", {entry("dana", 1), entry("guest4242", 2)}}});
  EXPECT_EQ(o.g.profile().load("wins.txt"), "5");
  std::string top;
  ASSERT_TRUE(o.g.wait_until([&] {
    // Waits until no request is under way, so the list is asked for only after the report has been
    // answered. The callback writes to top later, which is why top is declared outside the loop.
    if (o.g.app().http.pending() > 0) return false;
    if (top.empty())
      o.g.app().http.get(server.account_url() + "/gettop",
                         [&](const engine::HttpResult& r) { top = r.failed ? "failed" : r.body; });
    return !top.empty() && top.find("guest4242") != std::string::npos;
  }));
  const json users = json::parse(top)["users"];
  bool found = false;
  for (const auto& u : users)
    if (u["nickname"] == "guest4242") {
      found = true;
      // The first report claims one win, the second, let through by its token, brings the rest.
      EXPECT_EQ(u["wins"].dump(), "5");
    }
  EXPECT_TRUE(found);
  // The second report must leave the stored token as it was.
  EXPECT_EQ(token_for(o.g.profile(), "guest4242"), token);
}

// "Empty" was accepted as the name "empty", which the game then replaced by a guest name: the
// token of "empty" is not presented for the guest, and the guest's claim keeps its own token.
TEST(GameOverWithServer, AGuestInPlaceOfEmptyReportsWithoutTheOldTokenAndKeepsItsOwn) {
  test::Server server;
  // The stored token has no nickname in front of it, unlike the form the game writes.
  Over o(Files{{"username.txt", "empty"}, {"token.txt", "0123456789abcdef0123456789abcdef\n"}},
         server.account_url());
  const std::string guest = o.g.profile().username();  // as the home screen makes it
  ASSERT_EQ(guest.rfind("guest", 0), 0u);
  o.show("random", {{"players", {entry("dana", 1), entry(guest, 2)}}});
  // The token file isn't missing at the start, so waiting for it to differ from "empty" would end
  // at once. Only a token found under the guest's name shows that the claim was answered.
  ASSERT_TRUE(o.g.wait_until([&] { return !token_for(o.g.profile(), guest).empty(); }));
  EXPECT_EQ(token_for(o.g.profile(), guest).size(), 32u);
  EXPECT_EQ(o.g.profile().load("token.txt").rfind(guest + " ", 0), 0u);
}
