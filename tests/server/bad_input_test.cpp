// Every bad input of the Match server gets its answer while another match goes on.
#include <gtest/gtest.h>

#include "net/protocol/messages.h"
#include "server/lobby.h"
#include "server/server.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

using nlohmann::json;
namespace p = protocol;

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<Server>(test_options(dir_.path()));
    server_->start();
    players_.emplace(server_->http_port());
    // The match that must not notice anything.
    alice_ = connect(*server_, "/random/alice/5");
    ASSERT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == 1; }));
    bob_ = connect(*server_, "/random/bob/7");
    alice_->expect("game_start");
    bob_->expect("game_start");
  }

  // The background match still answers.
  void TearDown() override {
    alice_->send(p::game_check_message());
    EXPECT_EQ(alice_->expect("game_update")["players"].size(), 2u);
  }

  // A waiting room's creator: it gets no messages of its own, so what it receives
  // is only what a test provokes.
  std::unique_ptr<WsClient> lone_player() {
    auto c = connect(*server_, "/room/create/lone/1");
    c->expect("users_update");
    return c;
  }

  // A server of its own that pings after 200 ms of silence, since every client of the shared
  // one that does not read in time would be closed.
  std::unique_ptr<Server> quick_pinger() {
    Options o = test_options(quick_dir_.path());
    o.idle_ping = 200ms;
    auto quick = std::make_unique<Server>(o);
    quick->start();
    return quick;
  }

  // A player of `server` under the nickname of `path`, with its token when it needs one.
  std::unique_ptr<WsClient> connect(Server& server, const std::string& path) {
    Players& players =
        &server == server_.get() ? *players_ : quick_players_.emplace(server.http_port());
    return std::make_unique<WsClient>(server.ws_port(), path, players.authorization(path));
  }

  TempDir dir_;
  TempDir quick_dir_;
  std::unique_ptr<Server> server_;
  std::optional<Players> players_, quick_players_;
  std::unique_ptr<WsClient> alice_, bob_;
};

TEST_F(BadInputTest, HandshakesOfTheWrongFormAreRefused) {
  const std::pair<const char*, unsigned> cases[] = {
      {"/random/Alice/5", 400},        {"/random/al ice/5", 400},  {"/random/al%20ice/5", 400},
      {"/random/abcdefghijkl/5", 400}, {"/random//5", 400},        {"/random/carl/0", 400},
      {"/random/carl/145", 400},       {"/random/carl/07", 400},   {"/random/carl/x", 400},
      {"/random/carl", 400},           {"/random/carl/5/6", 400},  {"/random/carl/5?x=1", 400},
      {"/room/create/carl", 400},      {"/room/join/carl/5", 400}, {"/room/join/room/Carl/5", 400},
      {"/lobby/carl/5", 400},          {"/random/carl/%zz", 400},  {"/random/%D7%90/5", 400},
  };
  for (const auto& [path, status] : cases) {
    WsClient c(server_->ws_port(), path);
    EXPECT_FALSE(c.open()) << path;
    EXPECT_EQ(c.refused_status(), status) << path;
  }
  EXPECT_TRUE(WsClient(server_->ws_port(), "/random/guest1234512345/144").open());
  const std::string plain =
      raw_exchange(server_->ws_port(), "GET /random/carl/5 HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_EQ(plain.rfind("HTTP/1.1 400", 0), 0u) << plain;
}

TEST_F(BadInputTest, MessagesThatAreNotForUsAreIgnored) {
  const char* const ignored[] = {
      "not json",
      "[1,2]",
      "\"game_check\"",
      "{}",
      R"({"type":7})",
      R"({"type":"dance"})",
      R"({"type":"game_start"})",
      R"({"type":"game_update","score":"1000"})",
      R"({"type":"game_update","score":-5})",
      R"({"type":"game_update","score":1.5})",
      R"({"type":"game_update"})",
      R"({"type":"emoji","msg":"dance"})",
      R"({"type":"emoji"})",
  };
  for (const char* text : ignored) bob_->send_text(text);
  // None of them counted as bob's report: his first real one is still for question 1.
  bob_->send(p::game_update_message(700));
  const json update = bob_->expect("game_update");
  EXPECT_EQ(update["players"][1]["score"], 700);
  EXPECT_EQ(update["players"][1]["state"], "1");
  alice_->expect("game_update");
}

TEST_F(BadInputTest, ATooLargeMessageClosesWith1009) {
  auto c = lone_player();
  c->send_text(json{{"type", "game_check"}, {"pad", std::string(5000, 'x')}}.dump());
  EXPECT_EQ(c->wait_closed(), close_code::too_big);
}

TEST_F(BadInputTest, ABinaryFrameClosesWith1003) {
  auto c = lone_player();
  c->send_binary(R"({"type":"game_check"})");
  EXPECT_EQ(c->wait_closed(), close_code::unsupported_data);
}

TEST_F(BadInputTest, AMessageJustUnderTheLimitIsRead) {
  bob_->send_text(json{{"type", "game_check"}, {"pad", std::string(4000, 'x')}}.dump());
  bob_->expect("game_update");
}

TEST_F(BadInputTest, AnIdleConnectionIsPinged) {
  const auto quick = quick_pinger();
  const auto c = connect(*quick, "/room/create/lone/1");
  c->expect("users_update");
  EXPECT_TRUE(c->wait_ping());
  EXPECT_FALSE(c->closed());
}

TEST_F(BadInputTest, ASilentConnectionIsDroppedAtTwiceThePingTimeAndAnAnsweringOneIsNot) {
  const auto quick = quick_pinger();
  Players quick_players(quick->http_port());
  quick_players.authorization("/random/frozen/1");
  quick_players.authorization("/random/alive/2");
  const auto connected = std::chrono::steady_clock::now();
  // Reads nothing, so it answers no ping.
  WsClient frozen(quick->ws_port(), "/random/frozen/1",
                  quick_players.authorization("/random/frozen/1"), true);
  ASSERT_TRUE(wait_until([&] { return quick->lobby().stats().waiting == 1; }));
  WsClient alive(quick->ws_port(), "/random/alive/2",
                 quick_players.authorization("/random/alive/2"));
  alive.expect("game_start");
  EXPECT_EQ(alive.expect("user_exit")["source"], "frozen");
  EXPECT_GE(std::chrono::steady_clock::now() - connected, 400ms);
  // The other sends nothing either, but its pongs keep it: three pings come, each answered.
  for (int i = 0; i < 50 && alive.pings() < 3 && !alive.closed(); ++i) alive.next(100ms);
  EXPECT_GE(alive.pings(), 3);
  EXPECT_FALSE(alive.closed()) << (alive.closed() ? alive.wait_closed().value_or(0) : 0);
}

TEST_F(BadInputTest, AReaderThatFallsBehindIsDropped) {
  auto slow = std::make_unique<WsClient>(server_->ws_port(), "/random/slow/1",
                                         players_->authorization("/random/slow/1"), true);
  ASSERT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == 1; }));
  WsClient peer(server_->ws_port(), "/random/fast/2", players_->authorization("/random/fast/2"));
  peer.expect("game_start");
  // Every check is answered to the slow reader, which reads nothing.
  for (int i = 0; i < 100'000 && !slow->closed(); ++i) slow->send(p::game_check_message());
  EXPECT_EQ(peer.expect("user_exit", 10s)["source"], "slow");
}

}  // namespace
}  // namespace chidon::server::testing
