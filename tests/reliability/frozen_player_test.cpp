// A player whose game freezes in the middle of a random match: its connection stays open but
// nothing reads it or answers pings. The server's own pings must find it out, in real time,
// and the other player's match must go on without it.
#include <gtest/gtest.h>

#include "net/protocol/messages.h"
#include "tests/reliability/processes.h"

namespace chidon::reliability {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

TEST(FrozenPlayer, IsFoundOutByPingsAndTheMatchGoesOnWithoutIt) {
  test::Server server(without_client_limits());  // the server's own ping interval
  Names names(server.http_port());
  Player frozen(server.ws_port(), "/random/frozen/1", names.headers("frozen"));
  ASSERT_TRUE(frozen.open());
  Player alive(server.ws_port(), "/random/alive/2", names.headers("alive"));
  ASSERT_TRUE(frozen.until("game_start"));
  // From here on nothing touches the frozen player's socket.
  const Clock::time_point froze = Clock::now();
  ASSERT_TRUE(alive.until("game_start"));

  // The other player answers the first question and checks once a second, as the game does.
  alive.send(protocol::game_update_message(800));
  std::optional<json> exit;
  while (!exit && Clock::now() - froze < 45s) {
    alive.send(protocol::game_check_message());
    const auto until = Clock::now() + 1s;
    while (Clock::now() < until) {
      std::optional<json> m = alive.next(std::chrono::duration_cast<Ms>(until - Clock::now()));
      if (m && m->value("type", "") == "user_exit") {
        exit = m;
        break;
      }
      ASSERT_FALSE(alive.ended()) << "the server dropped the player that was still playing";
    }
  }
  const double noticed = std::chrono::duration<double>(Clock::now() - froze).count();
  ASSERT_TRUE(exit) << "no user_exit within 45 s";
  EXPECT_EQ((*exit)["source"], "frozen");
  std::printf("the frozen player was dropped %.1f s after it stopped answering\n", noticed);
  EXPECT_LE(noticed, 32.0) << "the server took longer than its 30 s of silence";

  // The match goes on: every question the remaining player answers is recorded and moves it on.
  for (int question = 2; question <= 10; ++question) {
    alive.send(protocol::game_update_message(500));
    bool moved = false;
    while (!moved) {
      const std::optional<json> m = alive.until("game_update");
      ASSERT_TRUE(m) << "no game_update for question " << question;
      for (const json& p : (*m)["players"]) {
        if (p["nickname"] == "alive" && p["state"] == std::to_string(question)) moved = true;
      }
    }
  }
  alive.send(protocol::game_check_message());
  const std::optional<json> last = alive.until("game_update");
  ASSERT_TRUE(last);
  for (const json& p : (*last)["players"]) {
    if (p["nickname"] == "alive") {
      EXPECT_EQ(p["state"], "10");
    } else {
      EXPECT_NE(p["state"], "10") << "the frozen player was counted as playing on";
    }
  }
}

}  // namespace
}  // namespace chidon::reliability
