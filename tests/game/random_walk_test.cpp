// The random match's walk through its servers in virtual time, against scripted servers on
// four loopback addresses: the 40-second rhythm, failures that move on early, the hand-over.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/player_entry.h"
#include "game/random_match.h"
#include "net/protocol/avatars.h"
#include "tests/game/online_support.h"

using namespace chidon;
using namespace chidon::test;

namespace {

// Drives the search for a random opponent against scripted servers. Walk builds a Game whose match
// hosts and port are its own, a test starts servers on that port, and open() puts the scene up.
// From there a test mixes two kinds of waiting: wait_until lets socket events arrive, and advance
// moves the virtual clock that the search timer runs on. Time checks are exact to the millisecond,
// so a step of kServerTimerMs - 1 followed by a step of 1 shows which side of a mark an event
// falls on.
const std::vector<std::string> kHosts = {"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4"};

// A game and its scripted servers on one shared port. Servers are started by the test rather than
// the constructor, so a test can leave some addresses without a listener. open() must run before
// wait_open() or searching(), because both read through the scene pointer it sets.
struct Walk {
  explicit Walk(std::vector<std::string> hosts = kHosts,
                std::vector<std::pair<std::string, std::string>> profile = {})
      : port(free_port()), g(options(std::move(hosts), port, std::move(profile))) {
    ensure_scene(g, "gameOver");
  }
  static GameOptions options(std::vector<std::string> hosts, int port,
                             std::vector<std::pair<std::string, std::string>> profile) {
    // Added to whatever the test passes in, so each walk plays as abc1 with 500 coins; the coin
    // checks below count from that 500.
    profile.push_back({"username.txt", "abc1"});
    profile.push_back({"coins.txt", "500"});
    return {.match_hosts = std::move(hosts), .match_port = port, .profile = std::move(profile)};
  }
  // A scripted server on each of the four addresses, on the game's own port.
  void serve_all(ScriptServer::Mode mode = ScriptServer::Mode::Open) {
    // Goes through kHosts, not the list given to the game, so a server's number follows its
    // address even where a test uses a shorter or reordered list.
    for (auto& h : kHosts)
      servers.push_back(std::make_unique<ScriptServer>(g.app().loop.io(), h, port, mode));
  }
  GameRandom& open() {
    scene = &test::open<GameRandom>(g, "gameRandom");
    return *scene;
  }
  // Numbered from 1, like server_index(): server(1) is the first one pushed, which is the one on
  // kHosts[0] in these tests.
  ScriptServer& server(int i) { return *servers[std::size_t(i - 1)]; }
  bool wait_open(int i) {
    // Both ends have to agree: the server has finished the handshake and the scene has noticed it.
    // The count is cumulative, so this cannot detect a second connection to the same server.
    return g.wait_until([&] { return server(i).opened() >= 1 && scene->connected(); });
  }
  bool searching() {
    const auto status = scene->status_text();
    // Any of the searching texts will do, since the label cycles through them with time.
    return g.named("opponent") && status && status->effectively_visible() &&
           std::find(kSearchingTexts.begin(), kSearchingTexts.end(), status->text) !=
               kSearchingTexts.end();
  }

  // Declared before g because the options that build g take the port.
  int port;
  Game g;
  // Declared after g because the servers run on g's loop; members are destroyed in reverse order,
  // so the servers go first.
  std::vector<std::unique_ptr<ScriptServer>> servers;
  GameRandom* scene = nullptr;
};

}  // namespace

TEST(RandomWalk, FourServersThatAllFailHandOverWellBeforeTheFirstMark) {
  Walk w;  // nothing listens on any of the four
  w.open();
  const engine::Ms appeared = w.g.app().loop.now();
  ASSERT_TRUE(w.g.wait_until([&] { return w.g.scene() == "gameFake"; }));
  // The virtual clock has not moved at all: four failures in a row lead to the next scene without
  // any timer having to fire.
  EXPECT_EQ(w.g.app().loop.now(), appeared);
  EXPECT_EQ(w.g.profile().load("coins.txt"), "500");  // no stake, no result
  EXPECT_TRUE(current_params(w.g).is_null() || current_params(w.g).empty());
}

// With no failure to hurry it, the walk moves at 40, 80 and 120 seconds and hands over at 160.
TEST(RandomWalk, FourServersThatOpenAndNeverStartAreLeftAtEachFortySecondMark) {
  Walk w;
  w.serve_all();
  w.open();
  ASSERT_TRUE(w.wait_open(1));
  EXPECT_TRUE(w.searching());
  for (int next = 2; next <= 4; ++next) {
    w.g.advance(kServerTimerMs - 1);
    EXPECT_TRUE(w.server(next).conns.empty()) << next;
    w.g.advance(1);
    ASSERT_TRUE(w.wait_open(next)) << next;
    EXPECT_EQ(w.scene->server_index(), next);
    // The old connection ends through real socket traffic, after the move itself, so it has to be
    // waited for.
    ASSERT_TRUE(w.g.wait_until([&] { return w.server(next - 1).last().gone; }));
    EXPECT_EQ(w.server(next - 1).last().close_code, 1000);  // the game's own closing handshake
  }
  w.g.advance(kServerTimerMs - 1);
  EXPECT_EQ(w.g.scene(), "gameRandom");
  w.g.advance(1);
  EXPECT_EQ(w.g.scene(), "gameFake");
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(w.server(i).conns.size(), 1u) << i;
}

// Server 2 is reached at 5 seconds but gets no full turn of its own: 5000 + 34999 is 39,999 ms,
// and the next millisecond brings server 3.
TEST(RandomWalk, AFailureAtFiveSecondsMovesOnAtOnceAndTheRhythmStaysAsItWas) {
  Walk w;
  w.serve_all();
  w.open();
  ASSERT_TRUE(w.wait_open(1));
  w.g.advance(5000);
  w.server(1).drop(w.server(1).last());
  ASSERT_TRUE(w.wait_open(2));
  w.g.advance(34999);
  EXPECT_TRUE(w.server(3).conns.empty());
  w.g.advance(1);
  EXPECT_TRUE(w.wait_open(3));
}

// The clock is never advanced here, so the refusal alone must cause the move. Two servers are
// enough, as the walk stops at the second.
TEST(RandomWalk, ARefusedHandshakeMovesOnAtOnce) {
  Walk w;
  w.servers.push_back(std::make_unique<ScriptServer>(w.g.app().loop.io(), kHosts[0], w.port,
                                                     ScriptServer::Mode::Refuse));
  w.servers.push_back(std::make_unique<ScriptServer>(w.g.app().loop.io(), kHosts[1], w.port));
  w.open();
  ASSERT_TRUE(w.wait_open(2));
  EXPECT_EQ(w.server(1).conns.size(), 1u);
  EXPECT_TRUE(w.searching());
}

// Unlike a dropped connection, a close that carries a code does not hurry the walk. It comes at 5
// seconds, and the 35 seconds after it complete the 40.
TEST(RandomWalk, ACloseWithACodeBeforeTheStartWaitsForTheNextMark) {
  Walk w;
  w.serve_all();
  w.open();
  ASSERT_TRUE(w.wait_open(1));
  w.g.advance(5000);
  w.server(1).close(w.server(1).last(), 4000);
  // A bounded wait that is meant to run out: it gives a wrong early move the chance to show
  // itself.
  EXPECT_FALSE(w.g.wait_until([&] { return !w.server(2).conns.empty(); }, 300));
  EXPECT_TRUE(w.searching());  // the screen does not change either
  w.g.advance(35000);
  EXPECT_TRUE(w.wait_open(2));
}

TEST(RandomWalk, ALateCloseFromAnAbandonedServerDoesNotMoveTheWalkAgain) {
  Walk w;
  w.servers.push_back(std::make_unique<ScriptServer>(w.g.app().loop.io(), kHosts[0], w.port,
                                                     ScriptServer::Mode::Silent));
  for (int i = 1; i < 4; ++i)
    w.servers.push_back(
        std::make_unique<ScriptServer>(w.g.app().loop.io(), kHosts[std::size_t(i)], w.port));
  w.open();
  // wait_open(1) would never succeed on a silent server, so the test waits for the bare connection
  // instead.
  ASSERT_TRUE(w.g.wait_until([&] { return !w.server(1).conns.empty(); }));
  EXPECT_TRUE(shows(w.g, kConnectingTexts[0]));  // a server that never answers the handshake
  w.g.advance(kServerTimerMs);
  ASSERT_TRUE(w.wait_open(2));
  // Server 1's connection ends only now, when the walk is already on server 2. Taken for a failure
  // of the current server, it would push the walk on to server 3.
  w.server(1).drop(w.server(1).last());
  EXPECT_FALSE(w.g.wait_until([&] { return !w.server(3).conns.empty(); }, 300));
  EXPECT_EQ(w.scene->server_index(), 2);
}

TEST(RandomWalk, MessagesBeforeTheStartOtherThanGameStartChangeNothing) {
  Walk w;
  w.serve_all();
  auto& scene = w.open();
  ASSERT_TRUE(w.wait_open(1));
  auto& c = w.server(1).last();
  // These cover known types that arrive too early, a type that is not a string, and JSON that is
  // not an object.
  for (const char* text : {R"({"type":"user_exit","source":"x"})", R"({"type":"game_full"})",
                           R"({"type":"game_update","players":[]})", R"({"type":7})", "[]"})
    w.server(1).send_text(c, text);
  w.server(1).send(c, json{{"type", "emoji"}, {"msg", "happy"}, {"source", "abc1"}});
  EXPECT_FALSE(w.g.wait_until([&] { return scene.started() || scene.ended(); }, 300));
  EXPECT_TRUE(w.searching());
  EXPECT_TRUE(scene.opponent_present());
  // Sent on the same connection, so a successful start also shows that the earlier messages did
  // not break it.
  w.server(1).send(c, start_message({entry("dana", 0), entry("abc1", 0)}));
  ASSERT_TRUE(w.g.wait_until([&] { return scene.started(); }));
  EXPECT_TRUE(scene.opponent_present());
  // The start takes a stake of 50 from the 500 coins.
  EXPECT_EQ(w.g.profile().load("coins.txt"), "450");
  // The walk is over once the match has started.
  w.g.advance(5 * kServerTimerMs);
  EXPECT_TRUE(w.server(2).conns.empty());
}

TEST(RandomWalk, BackOnTheSearchingScreenGoesHomeAndTheTimerNeverFiresAgain) {
  Walk w;
  w.serve_all();
  w.open();
  ASSERT_TRUE(w.wait_open(1));
  w.g.advance(1000);
  w.g.tap(w.g.find("ui/goback.png"));
  EXPECT_EQ(w.g.scene(), "homeScreen");
  ASSERT_TRUE(w.g.wait_until([&] { return w.server(1).last().gone; }));
  // 200 seconds is longer than the whole 160-second walk, so a timer left running would have shown
  // itself.
  w.g.advance(5 * kServerTimerMs);
  EXPECT_EQ(w.g.scene(), "homeScreen");
  EXPECT_TRUE(w.server(2).conns.empty());
  EXPECT_EQ(w.g.profile().load("coins.txt"), "500");
}

TEST(RandomWalk, BackOnTheConnectingScreenGoesHomeToo) {
  Walk w;
  w.servers.push_back(std::make_unique<ScriptServer>(w.g.app().loop.io(), kHosts[0], w.port,
                                                     ScriptServer::Mode::Silent));
  w.open();
  // Waiting for the connection makes sure that the tap falls while the handshake is still
  // unanswered.
  ASSERT_TRUE(w.g.wait_until([&] { return !w.server(1).conns.empty(); }));
  w.g.tap(w.g.find("ui/goback.png"));
  EXPECT_EQ(w.g.scene(), "homeScreen");
  w.g.advance(5 * kServerTimerMs);
  EXPECT_EQ(w.g.scene(), "homeScreen");
}

TEST(RandomWalk, AReplacedListIsReadAtTheNextMoveWhileTheTimerKeepsItsFirstCount) {
  Walk w({kHosts[0], kHosts[1]});  // two servers: three firings at most
  w.serve_all();
  auto& scene = w.open();
  ASSERT_TRUE(w.wait_open(1));
  // Swapped once server 1 is open, so the first step used the old list. Positions count from 1:
  // the second entry is kHosts[3], which is server 4.
  server_addresses.random_rooms = {kHosts[2], kHosts[3], kHosts[1], kHosts[0], kHosts[2]};
  w.g.advance(kServerTimerMs);
  ASSERT_TRUE(w.wait_open(4));  // index 2 of the new list
  w.g.advance(kServerTimerMs);
  ASSERT_TRUE(w.wait_open(2));  // index 3
  w.g.advance(kServerTimerMs);
  // Server 1 was already opened once at the start, so its return shows as a count of two.
  ASSERT_TRUE(w.g.wait_until([&] { return w.server(1).opened() == 2; }));  // index 4
  w.g.advance(10 * kServerTimerMs);
  EXPECT_EQ(w.g.scene(), "gameRandom");
  EXPECT_EQ(scene.server_index(), 4);
  // kHosts[2] stands fifth in the new list, and a fourth firing would have reached it.
  EXPECT_TRUE(w.server(3).conns.empty());
}

TEST(RandomWalk, AnEmptyListHandsOverAtOnce) {
  Walk w(std::vector<std::string>{});
  ensure_home(w.g);
  // Goes to the scene directly instead of through open(), which returns a reference to a
  // GameRandom; here that scene has already given way to the next.
  w.g.app().scenes.go("gameRandom", {}, 0);
  EXPECT_EQ(w.g.scene(), "gameFake");
}

TEST(RandomWalk, TheAddressNamesThePlayerAndTheHandshakeCarriesTheToken) {
  // The line break at the end of the stored token must not reach the header.
  Walk w(kHosts, {{"theuserimage.txt", "17"}, {"token.txt", "t0k3n\n"}});
  w.serve_all();
  w.open();
  ASSERT_TRUE(w.wait_open(1));
  EXPECT_EQ(w.server(1).last().target(), "/random/abc1/17");
  EXPECT_EQ(w.server(1).last().authorization(), "Bearer t0k3n");
}

TEST(RandomWalk, TheHandshakeCarriesTheTokenKeptWithTheNickname) {
  // The file may hold a name and a token with a space between them. The name matches the player,
  // so the token alone is sent, without the surrounding blanks.
  Walk w(kHosts, {{"token.txt", " abc1 t0k3n \r\n"}});
  w.serve_all();
  w.open();
  ASSERT_TRUE(w.wait_open(1));
  EXPECT_EQ(w.server(1).last().authorization(), "Bearer t0k3n");
}

// A token kept for another name is never presented for this one.
TEST(RandomWalk, NoTokenOrADamagedOneOrAnotherNamesNoAuthorization) {
  // The cases are no stored token, one with a control character, two words whose first is not this
  // player's name, and a token stored for guest77.
  for (const char* token : {"", "t0k\x01en", "two words", "guest77 t0k3n"}) {
    Walk w(kHosts, *token ? std::vector<std::pair<std::string, std::string>>{{"token.txt", token}}
                          : std::vector<std::pair<std::string, std::string>>{});
    w.serve_all();
    w.open();
    ASSERT_TRUE(w.wait_open(1)) << token;
    EXPECT_EQ(w.server(1).last().target(), "/random/abc1/48");
    EXPECT_EQ(w.server(1).last().authorization(), "") << token;
  }
}

TEST(SearchingScreen, ItsTextStepsEveryHalfSecondAndTheOpponentAvatarRunsThroughAll) {
  Walk w;
  w.serve_all();
  auto& scene = w.open();
  EXPECT_TRUE(shows(w.g, kConnectingTexts[0]));
  EXPECT_TRUE(w.g.find("ui/goback.png"));
  ASSERT_TRUE(w.wait_open(1));
  const auto opponent = w.g.named("opponent");
  ASSERT_TRUE(opponent);
  EXPECT_TRUE(shows(w.g, "abc1"));
  EXPECT_TRUE(shows(w.g, "נגד"));
  EXPECT_TRUE(w.g.find("avatars/48.png"));
  EXPECT_TRUE(w.g.find("ui/search.png"));
  EXPECT_FALSE(w.g.find_text(kConnectingTexts[0]));
  // The node is fetched once and read throughout, so the text has to change in place.
  const auto status = scene.status_text();
  // Six steps over four texts, so the last two show the cycle starting again.
  for (int step = 0; step < 6; ++step) {
    EXPECT_EQ(status->text, kSearchingTexts[std::size_t(step % 4)]) << step;
    w.g.advance(499);
    EXPECT_EQ(status->text, kSearchingTexts[std::size_t(step % 4)]) << step;
    w.g.advance(1);
  }
  // 3 s in: a tenth of a 10 s run is 14.4 avatars.
  EXPECT_EQ(opponent->resource, avatar_image(3000 * protocol::kAvatarCount / kAvatarRunMs + 1));
  // Ten seconds in, one run is complete and the first avatar is back.
  w.g.advance(7000);
  EXPECT_EQ(opponent->resource, "avatars/1.png");
  // Ten milliseconds before the second run ends: 9990 * 144 / 10000 is 143.8, cut to 143, and
  // adding 1 gives the last avatar.
  w.g.advance(9990);
  EXPECT_EQ(opponent->resource, avatar_image(protocol::kAvatarCount));

  // Cleared so that the count covers just the six seconds that follow.
  w.g.app().audio->clear_log();
  w.g.advance(6000);
  EXPECT_EQ(count_sound(w.g, "sounds/searching.wav"), 3);
}
