// The private room against a scripted room server: the addresses, the room screen and its
// four slots, the creator's start button, the ends before the start, and players who leave.
#include <gtest/gtest.h>

#include "game/private_room.h"
#include "tests/game/online_support.h"

using namespace chidon;
using namespace chidon::test;

namespace {

// A game and its scripted room server for one test. The order is open(), wait_room(), then send()
// or users(), because wait_room() sets the `conn` that send() writes to.
struct Room {
  explicit Room(ScriptServer::Mode mode = ScriptServer::Mode::Open, bool listen = true)
      : port(free_port()),
        g({.private_host = "127.0.0.1",
           .match_port = port,
           .profile = {{"username.txt", "abc1"}, {"coins.txt", "500"}}}) {
    ensure_scene(g, "gameOver");
    // With `listen` false `server` stays null, so such a test must not call wait_room() or send().
    if (listen) server = std::make_unique<ScriptServer>(g.app().loop.io(), "127.0.0.1", port, mode);
  }

  GamePrivate& open(const std::string& channel, const std::string& type) {
    // The qualified name picks the free template from play.h; a plain open would find this member
    // instead.
    scene = &test::open<GamePrivate>(g, "gamePrivate",
                                     {{"gamechannel", channel}, {"clienttype", type}});
    return *scene;
  }
  bool wait_room() {
    if (!g.wait_until([&] { return server->opened() == 1 && g.find_text("שחקנים:"); }))
      return false;
    conn = &server->last();
    return true;
  }
  void send(const json& message) {
    // Counting before sending makes the wait last until the scene has read this message or ended,
    // so a test can check the effect right away. A failed ASSERT here leaves only this helper, not
    // the test.
    const std::size_t before = scene->messages_read();
    server->send(*conn, message);
    ASSERT_TRUE(g.wait_until([&] { return scene->ended() || scene->messages_read() > before; }));
  }
  // Each member is a nickname, then ~!~ and a number; "dana~!~12" appears in a slot as dana.
  void users(const std::vector<std::string>& members) {
    send({{"type", "users_update"}, {"players", members}});
  }
  using Slots = std::vector<std::string>;

  // Declared before `g`, whose initializer reads it.
  int port;
  Game g;
  // Declared after `g` so that it is destroyed first: its sockets run on the game's io_context and
  // must close while that still exists.
  std::unique_ptr<ScriptServer> server;
  GamePrivate* scene = nullptr;
  ScriptServer::Conn* conn = nullptr;
};

}  // namespace

TEST(PrivateRoom, TheCreatorSeesItsRoomAndItselfInTheFirstSlot) {
  Room r;
  r.open("abc1", "creator");
  // This has to come before wait_room(), since the text is gone once the room screen is up.
  EXPECT_TRUE(shows(r.g, kConnectingTexts[0]));
  ASSERT_TRUE(r.wait_room());
  EXPECT_EQ(r.conn->target(), "/room/create/abc1/48");
  EXPECT_FALSE(r.g.find_text(kConnectingTexts[0]));
  EXPECT_TRUE(shows(r.g, "שם החדר:"));
  EXPECT_TRUE(shows(r.g, "abc1"));
  // The server has sent no room list yet, so the game fills the first slot with the player's own
  // name.
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"abc1", "---", "---", "---"}));
  EXPECT_TRUE(r.g.find("ui/startgame.png"));
  EXPECT_FALSE(r.g.find_text("יש להמתין שמנהל החדר יתחיל את המשחק"));
  EXPECT_TRUE(r.g.find("ui/goback.png"));
}

TEST(PrivateRoom, AJoinerWaitsForTheManagerAndTheFirstUpdateFillsTheSlotsInOrder) {
  Room r;
  r.open("dana", "slave");
  ASSERT_TRUE(r.wait_room());
  EXPECT_EQ(r.conn->target(), "/room/join/dana/abc1/48");
  EXPECT_TRUE(shows(r.g, "dana"));
  EXPECT_TRUE(shows(r.g, "יש להמתין שמנהל החדר יתחיל את המשחק"));
  EXPECT_FALSE(r.g.find("ui/startgame.png"));
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"abc1", "---", "---", "---"}));
  // The list replaces that early guess: abc1 moves to the second slot because the server names
  // dana first.
  r.users({"dana~!~12", "abc1~!~48"});
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"dana", "abc1", "---", "---"}));
}

TEST(PrivateRoom, FiveMembersFillFourSlotsAndAShorterListKeepsTheRest) {
  Room r;
  r.open("abc1", "creator");
  ASSERT_TRUE(r.wait_room());
  r.users({"abc1~!~48", "dana~!~1", "noa~!~2", "ron~!~3", "tal~!~4"});
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"abc1", "dana", "noa", "ron"}));
  // Only as many slots as the list has names are rewritten: with three names ron stays in the
  // fourth, and with two names below gil stays as well.
  r.users({"abc1~!~48", "noa~!~2", "gil~!~9"});
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"abc1", "noa", "gil", "ron"}));
  r.users({"abc1~!~48", "noa~!~2"});
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"abc1", "noa", "gil", "ron"}));
  // The source is a bare nickname. Only gil's slot is emptied, and ron does not move up.
  r.send({{"type", "user_exit"}, {"source", "gil"}});
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"abc1", "noa", "---", "ron"}));
  // dana, ron and tal also dropped out of the lists, but without an exit message they do not count
  // as having left.
  EXPECT_EQ(r.scene->left_list(), std::vector<std::string>{"gil"});
}

TEST(PrivateRoom, EveryReleaseOfTheStartButtonSendsAgain) {
  Room r;
  r.open("abc1", "creator");
  ASSERT_TRUE(r.wait_room());
  const auto start = r.g.find("ui/startgame.png");
  r.g.press(start);
  EXPECT_FLOAT_EQ(start->alpha, 0.5f);
  // This wait is meant to run out: pressing alone sends nothing.
  EXPECT_FALSE(r.g.wait_until([&] { return !r.conn->received.empty(); }, 100));
  r.g.release(start);
  EXPECT_FLOAT_EQ(start->alpha, 1);
  r.g.tap(start);
  ASSERT_TRUE(r.g.wait_until([&] { return r.conn->received.size() == 2; }));
  EXPECT_EQ(r.conn->types(),
            (std::vector<std::string>{"game_creator_game_start", "game_creator_game_start"}));
  EXPECT_GE(count_sound(r.g, button_click_sound), 2);
}

TEST(PrivateRoom, MessagesOfOtherTypesBeforeTheStartChangeNothing) {
  Room r;
  r.open("abc1", "creator");
  ASSERT_TRUE(r.wait_room());
  r.send({{"type", "game_not_start"}});
  r.send({{"type", "game_update"}, {"players", json::array()}});
  r.send({{"type", "emoji"}, {"msg", "happy"}, {"source", "abc1"}});
  EXPECT_EQ(r.g.scene(), "gamePrivate");
  EXPECT_TRUE(shows(r.g, "שחקנים:"));
  EXPECT_TRUE(r.g.find("ui/startgame.png"));
}

TEST(PrivateRoom, TypedRoomNamesAreOneSegmentEvenEmpty) {
  for (const auto& [typed, path] : std::vector<std::pair<std::string, std::string>>{
           {"", "/room/join//abc1/48"}, {"a/b?c", "/room/join/a%2Fb%3Fc/abc1/48"}}) {
    // A new room for each name, since wait_room() expects exactly one opened connection.
    Room r;
    r.open(typed, "slave");
    ASSERT_TRUE(r.wait_room()) << typed;  // the server decides
    // An empty name leaves an empty segment. In a/b?c the slash and the question mark are escaped,
    // since raw they would split the segment and begin a query.
    EXPECT_EQ(r.conn->target(), path);
  }
}

TEST(PrivateRoom, FailuresBeforeTheStartEndTheVisitWithoutTakingTheStake) {
  {
    Room r(ScriptServer::Mode::Open, false);  // nobody listens
    r.open("dana", "slave");
    ASSERT_TRUE(r.g.wait_until([&] { return r.scene->ended(); }));
    EXPECT_TRUE(ended_with(r.g, "private", "no_server"));
  }
  {
    // The handshake is answered with 403, so the connection never counts as opened and wait_room()
    // could not succeed.
    Room r(ScriptServer::Mode::Refuse);  // an error event
    r.open("dana", "slave");
    ASSERT_TRUE(r.g.wait_until([&] { return r.scene->ended(); }));
    EXPECT_TRUE(ended_with(r.g, "private", "no_server"));
  }
  {
    Room r;
    r.open("dana", "slave");
    ASSERT_TRUE(r.wait_room());
    r.server->drop(*r.conn);
    ASSERT_TRUE(r.g.wait_until([&] { return r.scene->ended(); }));
    EXPECT_TRUE(ended_with(r.g, "private", "no_server"));
  }
  {
    Room r;
    r.open("nosuchroom", "slave");
    ASSERT_TRUE(r.wait_room());
    // The WebSocket standard leaves codes 4000 to 4999 to applications; the game turns 4004 into
    // its own result instead of no_server.
    r.server->close(*r.conn, 4004);
    ASSERT_TRUE(r.g.wait_until([&] { return r.scene->ended(); }));
    EXPECT_TRUE(ended_with(r.g, "private", "room_not_exists"));
    EXPECT_EQ(r.g.profile().load("coins.txt"), "500");
  }
}

TEST(PrivateRoom, BackOnTheRoomScreenGoesHome) {
  Room r;
  r.open("abc1", "creator");
  ASSERT_TRUE(r.wait_room());
  r.g.tap(r.g.find("ui/goback.png"));
  EXPECT_EQ(r.g.scene(), "homeScreen");
  // The closing handshake may finish after the scene has changed. The server stores the close code
  // before it sets `gone`, so the code can be read after this wait.
  ASSERT_TRUE(r.g.wait_until([&] { return r.conn->gone; }));
  EXPECT_EQ(r.conn->close_code, 1000);
}

TEST(PrivateRoom, APlayerLeavingDuringQuestionSixIsMarkedAndNoLongerWaitedFor) {
  Room r;
  r.open("abc1", "creator");
  ASSERT_TRUE(r.wait_room());
  r.users({"abc1~!~48", "dana~!~5", "noa~!~9"});
  r.send(
      start_message({entry("abc1", 0, "", 48), entry("dana", 0, "", 5), entry("noa", 0, "", 9)}));
  // The stake of 50 is taken when the start message is read, before the room screen has faded.
  EXPECT_EQ(r.g.profile().load("coins.txt"), "450");
  r.g.advance(kPreStartFadeMs);
  EXPECT_FALSE(r.g.find_text("שחקנים:"));
  // Plays question n: answers it, then reports abc1 and dana with state n. The question ends when
  // the state of every player still present has reached n, so noa needs it too until leaving.
  auto finish = [&](int n, const std::string& noa_state) {
    r.g.advance(3000);
    r.g.tap(bar(r.g, "rightoption"));
    const std::string s = std::to_string(n);
    r.send(update_message({entry("abc1", 900 * n, s, 48), entry("dana", 800 * n, s, 5),
                           entry("noa", 500, noa_state, 9)}));
    r.g.advance(kFinishedFadeMs);
  };
  for (int n = 1; n <= 5; ++n) finish(n, std::to_string(n));
  ASSERT_EQ(r.scene->quiz().question_number(), 6);
  // Waiting for the others shows the room's own text.
  r.g.advance(3000);
  r.g.tap(bar(r.g, "rightoption"));
  r.g.advance(1900);
  EXPECT_TRUE(shows(r.g, kWaitingPlayersTexts[1]));
  // dana and noa both still have state 5, so two players hold up question six when noa leaves.
  r.send(update_message(
      {entry("abc1", 5400, "6", 48), entry("dana", 4000, "5", 5), entry("noa", 500, "5", 9)}));
  r.send({{"type", "user_exit"}, {"source", "noa"}});
  const auto avatar = r.scene->match_screen().avatar_of("noa");
  EXPECT_FLOAT_EQ(avatar->alpha, 0.5f);
  EXPECT_TRUE(shows(r.g, "עזב/ה"));
  EXPECT_FALSE(shows(r.g, "noa"));
  EXPECT_TRUE(shows(r.g, "dana"));
  EXPECT_EQ(r.scene->quiz().question_number(), 6);  // dana is still on it
  // noa's state stays at 5, yet dana's 6 is enough to end the question.
  r.send(update_message(
      {entry("abc1", 5400, "6", 48), entry("dana", 4800, "6", 5), entry("noa", 500, "5", 9)}));
  r.g.advance(kFinishedFadeMs);
  ASSERT_EQ(r.scene->quiz().question_number(), 7);
  // A room list after the start changes nothing.
  r.send({{"type", "users_update"}, {"players", {"x~!~1"}}});
  EXPECT_EQ(r.g.scene(), "gamePrivate");
  for (int n = 7; n <= 10; ++n) finish(n, "5");
  ASSERT_EQ(r.g.scene(), "gameOver");
  const auto& p = current_params(r.g);
  EXPECT_EQ(p["gametype"], "private");
  // The details match the last update, where n is 10: 900 * 10 = 9000 and 800 * 10 = 8000. noa
  // keeps an entry there despite having left.
  EXPECT_EQ(p["gamedetails"]["players"],
            json({entry("abc1", 9000, "10", 48), entry("dana", 8000, "10", 5),
                  entry("noa", 500, "5", 9)}));
}

TEST(PrivateRoom, APlayerWhoLeavesWhileTheRoomScreenFadesIsMarkedAsTheBarAppears) {
  Room r;
  r.open("abc1", "creator");
  ASSERT_TRUE(r.wait_room());
  r.send(
      start_message({entry("abc1", 0, "", 48), entry("dana", 0, "", 5), entry("noa", 0, "", 9)}));
  // The exit comes before the first question is up, so the scene has to remember it and apply it
  // once the players are drawn.
  r.send({{"type", "user_exit"}, {"source", "noa"}});
  r.g.advance(kPreStartFadeMs);
  ASSERT_EQ(r.scene->quiz().question_number(), 1);
  EXPECT_TRUE(shows(r.g, kLeftMark));
  EXPECT_FLOAT_EQ(r.scene->match_screen().avatar_of("noa")->alpha, 0.5f);
  // Nobody waits for noa.
  r.g.advance(3000);
  r.g.tap(bar(r.g, "rightoption"));
  r.send(update_message(
      {entry("abc1", 900, "1", 48), entry("dana", 800, "1", 5), entry("noa", 0, "", 9)}));
  r.g.advance(kFinishedFadeMs);
  EXPECT_EQ(r.scene->quiz().question_number(), 2);
}

// A member who leaves before the start and joins again is present by the latest room list:
// not marked as gone, and waited for like everyone else.
TEST(PrivateRoom, AMemberWhoLeavesAndJoinsAgainBeforeTheStartIsWaitedFor) {
  Room r;
  r.open("abc1", "creator");
  ASSERT_TRUE(r.wait_room());
  r.users({"abc1~!~48", "dana~!~5", "noa~!~9"});
  r.send({{"type", "user_exit"}, {"source", "dana"}});
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"abc1", kEmptySlot, "noa", kEmptySlot}));
  // The new list closes the gap that the exit left: noa moves up to the second slot and dana takes
  // the third.
  r.users({"abc1~!~48", "noa~!~9", "dana~!~5"});
  EXPECT_EQ(r.scene->slot_texts(), (Room::Slots{"abc1", "noa", "dana", kEmptySlot}));
  // Being named in a later list takes dana off the left list.
  EXPECT_TRUE(r.scene->left_list().empty());
  r.send(
      start_message({entry("abc1", 0, "", 48), entry("noa", 0, "", 9), entry("dana", 0, "", 5)}));
  r.g.advance(kPreStartFadeMs);
  ASSERT_EQ(r.scene->quiz().question_number(), 1);
  EXPECT_FALSE(shows(r.g, kLeftMark));
  EXPECT_FLOAT_EQ(r.scene->match_screen().avatar_of("dana")->alpha, 1.0f);
  r.g.advance(3000);
  r.g.tap(bar(r.g, "rightoption"));
  // dana's entry has no state, so question one must outlast the fade time; if dana still counted
  // as gone, the other two would end it.
  r.send(update_message(
      {entry("abc1", 900, "1", 48), entry("noa", 800, "1", 9), entry("dana", 0, "", 5)}));
  r.g.advance(kFinishedFadeMs);
  EXPECT_EQ(r.scene->quiz().question_number(), 1);  // dana is still on it
  r.send(update_message(
      {entry("abc1", 900, "1", 48), entry("noa", 800, "1", 9), entry("dana", 600, "1", 5)}));
  r.g.advance(kFinishedFadeMs);
  EXPECT_EQ(r.scene->quiz().question_number(), 2);
}

TEST(PrivateRoom, AHugeMemberNameIsCutBeforeItIsShown) {
  Room r;
  r.open("abc1", "creator");
  ASSERT_TRUE(r.wait_room());
  r.users({"abc1~!~48", std::string(1'000'000, 'y') + "~!~5"});
  EXPECT_EQ(r.scene->slot_texts()[1], std::string(kMaxNicknameChars, 'y'));
  // The exit carries the uncut name, so it must be shortened in the same way or it would not match
  // the slot.
  r.send({{"type", "user_exit"}, {"source", std::string(1'000'000, 'y')}});
  EXPECT_EQ(r.scene->slot_texts()[1], kEmptySlot);
}
