// The per-client limits over loopback, with 127.0.0.1 and 127.0.0.2 as two clients: nickname
// checks, open connections and a flood of messages, each while other clients carry on.
#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "net/protocol/messages.h"
#include "server/lobby.h"
#include "server/server.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

using nlohmann::json;
namespace p = protocol;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

class LimitsTest : public ::testing::Test {
 protected:
  void start(ClientLimits limits) {
    Options o = test_options(dir_.path());
    o.limits = limits;
    server_ = std::make_unique<Server>(o);
    server_->start();
    players_.emplace(server_->http_port());
  }

  // Two players of one random match, `a` waiting first.
  std::pair<std::unique_ptr<WsClient>, std::unique_ptr<WsClient>> match(const std::string& a,
                                                                        const std::string& b,
                                                                        const std::string& from) {
    const size_t matches = server_->lobby().stats().matches;
    const std::string first_path = "/random/" + a + "/1", second_path = "/random/" + b + "/2";
    const std::string first_token = players_->authorization(first_path);
    const std::string second_token = players_->authorization(second_path);
    // The token requests' connections count against their address until the server has seen
    // them close, which a loaded machine (a sanitizer on two cores) can put after the players'.
    EXPECT_TRUE(wait_until([&] {
      return server_->metrics_text().find("chidon_open_connections{kind=\"account_http\"} 0\n") !=
             std::string::npos;
    }));
    auto first =
        std::make_unique<WsClient>(server_->ws_port(), first_path, first_token, false, from);
    EXPECT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == 1; }));
    auto second =
        std::make_unique<WsClient>(server_->ws_port(), second_path, second_token, false, from);
    first->expect("game_start");
    second->expect("game_start");
    EXPECT_EQ(server_->lobby().stats().matches, matches + 1);
    return {std::move(first), std::move(second)};
  }

  TempDir dir_;
  std::unique_ptr<Server> server_;
  std::optional<Players> players_;
};

TEST_F(LimitsTest, NicknameChecksAreCountedPerAddress) {
  start({.nickname_checks_per_minute = 3});
  struct Case {
    const char* from;
    const char* target;
    unsigned status;
  };
  const Case cases[] = {
      {"127.0.0.1", "/nickname/dana", 200},
      {"127.0.0.1", "/nickname/dana", 409},    // taken: still a check
      {"127.0.0.1", "/nickname/Dana", 400},    // invalid: still a check
      {"127.0.0.1", "/nickname/erez", 429},    // the fourth within the minute
      {"127.0.0.1", "/%6eickname/erez", 429},  // however the path is written
      {"127.0.0.1", "/gettop", 200},           // the other endpoints are not limited
      {"127.0.0.2", "/nickname/erez", 200},    // another address has its own allowance
      {"127.0.0.2", "/nickname/dana", 409},
  };
  for (const Case& c : cases) {
    const HttpReply r = http_get(server_->http_port(), c.target, "", "GET", "", c.from);
    EXPECT_EQ(r.status, c.status) << c.from << " " << c.target;
    if (r.status == 429) {
      EXPECT_NE(r.body, "True");
      EXPECT_FALSE(r.headers.contains("x-chidon-token"));
    }
  }
}

TEST_F(LimitsTest, GuestClaimsShareTheAllowanceOfNicknameChecks) {
  start({.nickname_checks_per_minute = 3});
  EXPECT_EQ(http_get(server_->http_port(), "/nickname/dana").status, 200u);
  WsClient first(server_->ws_port(), "/random/guest11/1");
  EXPECT_TRUE(first.open());
  EXPECT_EQ(http_get(server_->http_port(), "/update/guest12/1").status, 200u);
  // The fourth name within the minute, however it is claimed.
  WsClient over(server_->ws_port(), "/random/guest13/1");
  EXPECT_EQ(over.refused_status(), 429u);
  EXPECT_EQ(http_get(server_->http_port(), "/update/guest14/1").status, 429u);
  EXPECT_EQ(http_get(server_->http_port(), "/gettop").body,
            R"({"users":[{"nickname":"guest12","wins":1}]})");
  // A name already claimed is no new claim, and another address has its own allowance.
  WsClient back(server_->ws_port(), "/random/guest11/1",
                "Bearer " + first.header("x-chidon-token"));
  EXPECT_TRUE(back.open());
  WsClient elsewhere(server_->ws_port(), "/random/guest13/1", "", false, "127.0.0.2");
  EXPECT_TRUE(elsewhere.open());
}

TEST_F(LimitsTest, ConnectionsOverTheLimitAreRefusedAndFarOverDropped) {
  start({.connections_per_address = 2});
  const std::string dana = players_->authorization("/random/dana/4");
  auto [alice, bob] = match("alice", "bob", "127.0.0.1");

  // A third connection from the same address, on either port, is answered 429.
  WsClient third(server_->ws_port(), "/random/carol/3");
  EXPECT_FALSE(third.open());
  EXPECT_EQ(third.refused_status(), 429u);
  EXPECT_EQ(http_get(server_->http_port(), "/gettop").status, 429u);

  // Another address is not held back, and the match plays on.
  EXPECT_EQ(http_get(server_->http_port(), "/gettop", "", "GET", "", "127.0.0.2").status, 200u);
  WsClient other(server_->ws_port(), "/random/dana/4", dana, false, "127.0.0.2");
  EXPECT_TRUE(other.open());
  alice->send(p::game_update_message(700));
  EXPECT_EQ(alice->expect("game_update"), bob->expect("game_update"));

  // Connections that say nothing still hold their places; past twice the limit the server
  // closes a new one without a word.
  asio::io_context io;
  std::vector<tcp::socket> silent;
  for (int i = 0; i < 2; ++i) {
    silent.emplace_back(io).connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), server_->http_port()));
  }
  EXPECT_EQ(raw_exchange(server_->http_port(), "GET /gettop HTTP/1.1\r\nHost: x\r\n\r\n"), "");

  // A place comes back when its connection ends.
  silent.clear();
  bob->close();
  EXPECT_EQ(alice->expect("user_exit")["source"], "bob");
  EXPECT_TRUE(
      wait_until([&] { return http_get(server_->http_port(), "/getservers").status == 200; }));
}

TEST_F(LimitsTest, AFloodOfPingsClosesThatConnectionOnly) {
  start({.messages_per_second = 20});
  auto [alice, bob] = match("alice", "bob", "127.0.0.1");
  auto [carol, dana] = match("carol", "dana", "127.0.0.2");

  for (int i = 0; i < 10'000 && alice->send_ping() && !alice->closed(); ++i) {
  }
  EXPECT_EQ(alice->wait_closed(), close_code::policy_violation);
  EXPECT_EQ(bob->expect("user_exit")["source"], "alice");

  carol->send(p::game_update_message(400));
  EXPECT_EQ(dana->expect("game_update")["players"][0]["score"], 400);
  // A ping now and then, as any client's keep-alive, is never cut.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(dana->send_ping());
    dana->send(p::game_check_message());
    dana->expect("game_update");
  }
  EXPECT_FALSE(dana->closed());
}

TEST_F(LimitsTest, AFloodOfMessagesClosesThatConnectionOnly) {
  start({.messages_per_second = 20});
  auto [alice, bob] = match("alice", "bob", "127.0.0.1");
  auto [carol, dana] = match("carol", "dana", "127.0.0.2");

  for (int i = 0; i < 100 && !alice->closed(); ++i) alice->send(p::game_check_message());
  EXPECT_EQ(alice->wait_closed(), close_code::policy_violation);
  EXPECT_EQ(bob->expect("user_exit")["source"], "alice");

  // The other match, and the flooder's opponent, go on.
  carol->send(p::game_update_message(400));
  EXPECT_EQ(dana->expect("game_update")["players"][0]["score"], 400);
  EXPECT_EQ(carol->expect("game_update")["players"][0]["score"], 400);
  bob->send(p::game_update_message(300));
  EXPECT_EQ(bob->expect("game_update")["players"][1]["score"], 300);
  // Steady traffic at the game's own pace is never cut.
  for (int i = 0; i < 5; ++i) {
    dana->send(p::game_check_message());
    dana->expect("game_update");
  }
}

}  // namespace
}  // namespace chidon::server::testing
