// Churn against one chidon-server: 20,000 connections opened and dropped in every way a client
// can drop one, 2,000 of them pairs that play a whole short match. Resident memory must level
// off (the curve is printed) and the open descriptors must come back to where they started.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "net/protocol/messages.h"
#include "tests/reliability/processes.h"

namespace chidon::reliability {
namespace {

using nlohmann::json;
namespace p = protocol;

constexpr int kConnections = 20'000;
constexpr int kRoomMatches = 1'600, kRandomMatches = 400;  // 4,000 connections
constexpr int kChurn = kConnections - 2 * (kRoomMatches + kRandomMatches);

// Short connections come from several loopback addresses, so that the ones waiting out
// TIME_WAIT never use up one address's local ports.
const char* source(int n) {
  static const char* const addresses[] = {"127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5",
                                          "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"};
  return addresses[n % 8];
}

class Churn : public ::testing::Test {
 protected:
  int port() const { return server_.ws_port(); }

  Player player(int n, const std::string& path) {
    Player pl(RawSocket::connect(port(), source(n)));
    pl.handshake(path);
    return pl;
  }

  // One short connection of kind n % 7; returns false if the server misbehaved.
  bool churn_one(int n) {
    // Guests, whose names the handshakes claim as they come.
    const std::string name = "guest1" + std::to_string(n);
    const std::string handshake = "GET /room/create/" + name +
                                  "/1 HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                  "Connection: Upgrade\r\nSec-WebSocket-Key: "
                                  "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    switch (n % 7) {
      case 0:  // connected and gone
        return RawSocket::connect(port(), source(n)).valid();
      case 1: {  // half a handshake
        RawSocket s = RawSocket::connect(port(), source(n));
        s.write(handshake.substr(0, handshake.size() / 2));
        return s.valid();
      }
      case 2: {  // a whole handshake, never read
        RawSocket s = RawSocket::connect(port(), source(n));
        s.write(handshake);
        return s.valid();
      }
      case 3: {  // refused
        RawSocket s = RawSocket::connect(port(), source(n));
        return client_handshake(s, "/random/NotAName/0") == 400;
      }
      case 4: {  // in a room, then the TCP connection simply ends
        Player pl = player(n, "/room/create/" + name + "/1");
        return pl.until("users_update").has_value();
      }
      case 5: {  // in a room, then reset
        Player pl = player(n, "/room/create/" + name + "/1");
        const bool ok = pl.until("users_update").has_value();
        pl.socket().reset_on_close();
        return ok;
      }
      default: {  // in a room, then a proper closing handshake
        Player pl = player(n, "/room/create/" + name + "/1");
        if (!pl.until("users_update")) return false;
        pl.send_frame(Frame{op::close, close_payload(1000)});
        pl.next(2s);
        return pl.close_code() == 1000;
      }
    }
  }

  // Ten questions in step, then one leaves politely and the other vanishes.
  static bool play(Player& a, Player& b) {
    if (!a.until("game_start") || !b.until("game_start")) return false;
    for (int q = 1; q <= 10; ++q) {
      a.send(p::game_update_message(100 * (q % 3)));
      b.send(p::game_update_message(50));
      for (Player* pl : {&a, &b}) {
        for (bool done = false; !done;) {
          const std::optional<json> m = pl->until("game_update");
          if (!m) return false;
          done = true;
          for (const json& e : (*m)["players"]) done = done && e["state"] == std::to_string(q);
        }
      }
    }
    a.send_frame(Frame{op::close, close_payload(1000)});
    a.next(2s);
    return true;
  }

  bool room_match(int n) {
    const std::string room = "guest4" + std::to_string(n);
    Player creator = player(n, "/room/create/" + room + "/3");
    if (!creator.until("users_update")) return false;
    Player joiner = player(n + 1, "/room/join/" + room + "/guest5" + std::to_string(n) + "/4");
    if (!joiner.until("users_update") || !creator.until("users_update")) return false;
    creator.send(p::game_creator_game_start_message());
    return play(creator, joiner);
  }

  // Only this one thread uses the random queue, so each pair meets itself.
  bool random_match(int n) {
    Player a = player(n, "/random/guest2" + std::to_string(n) + "/5");
    Player b = player(n + 1, "/random/guest3" + std::to_string(n) + "/6");
    return play(a, b);
  }

  test::Server server_{without_client_limits()};
  std::atomic<int> connections_{0};
  std::atomic<int> failures_{0};
};

TEST_F(Churn, TwentyThousandConnectionsAndTwoThousandMatchesLeaveNothingBehind) {
  const int pid = server_pid(server_);
  ASSERT_GT(pid, 0);
  // A first round so that what is made once (threads' buffers, the store) is there before
  // the baseline.
  for (int n = 0; n < 70; ++n) churn_one(1'000'000 + n);
  ASSERT_TRUE(room_match(2'000'000));
  std::this_thread::sleep_for(500ms);
  const int fds_before = open_descriptors(pid);
  std::vector<std::pair<int, long>> curve{{0, resident_kib(pid)}};

  std::atomic<int> churn_ticket{0}, room_ticket{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&] {
      for (int n; (n = churn_ticket++) < kChurn;) {
        if (!churn_one(n)) ++failures_;
        ++connections_;
      }
    });
  }
  for (int t = 0; t < 2; ++t) {
    workers.emplace_back([&] {
      for (int n; (n = room_ticket++) < kRoomMatches;) {
        if (!room_match(2 * n)) ++failures_;
        connections_ += 2;
      }
    });
  }
  workers.emplace_back([&] {
    for (int n = 0; n < kRandomMatches; ++n) {
      if (!random_match(2 * n)) ++failures_;
      connections_ += 2;
    }
  });
  for (int mark = 2'000; mark <= kConnections; mark += 2'000) {
    while (connections_ < mark) std::this_thread::sleep_for(1ms);
    curve.emplace_back(mark, resident_kib(pid));
  }
  for (std::thread& w : workers) w.join();

  // The server lets go of every connection once it has seen it end.
  const auto until = std::chrono::steady_clock::now() + 15s;
  while (open_descriptors(pid) > fds_before && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(50ms);
  const int fds_after = open_descriptors(pid);
  const long settled = resident_kib(pid);

  std::printf("chidon-server resident memory (KiB) by connections served:\n");
  for (const auto& [n, kib] : curve) std::printf("  %6d  %ld\n", n, kib);
  std::printf("  settled %ld; descriptors %d before, %d after; %d connections misbehaved\n",
              settled, fds_before, fds_after, failures_.load());

  EXPECT_EQ(failures_, 0);
  EXPECT_EQ(fds_after, fds_before);
  EXPECT_TRUE(server_.running());
  const long half_way = curve[curve.size() / 2].second, last = curve.back().second;
#ifdef __SANITIZE_ADDRESS__
  // AddressSanitizer holds freed memory in quarantine and its own pools, so the curve says
  // nothing of the server's; its leak check at the server's exit stands in for this one.
  GTEST_SKIP() << "resident memory is the sanitizer's under AddressSanitizer";
#endif
  EXPECT_LE(last, half_way * 6 / 5)
      << "memory still growing: " << half_way << " KiB at " << curve[curve.size() / 2].first << ", "
      << last << " at the end";
}

}  // namespace
}  // namespace chidon::reliability
