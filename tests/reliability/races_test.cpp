// Players arriving at the same moment: joiners racing for the last seat of a private room, and
// a crowd entering the random queue together. Whatever order the server takes them in, a room
// never holds more than four and every player of the crowd is paired exactly once.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "tests/reliability/processes.h"

namespace chidon::reliability {
namespace {

using nlohmann::json;

class Races : public ::testing::Test {
 protected:
  int port() const { return server_.ws_port(); }
  test::Server server_{without_client_limits()};
  Names names_{server_.http_port()};
};

TEST_F(Races, FiveJoinersAtOnceNeverMakeARoomOfMoreThanFour) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string r = std::to_string(round), room = "boss" + r;
    Player creator(port(), "/room/create/" + room + "/1", names_.headers(room));
    ASSERT_TRUE(creator.until("users_update"));
    std::vector<Player> seated;
    for (const char* who : {"a", "b"}) {
      seated.emplace_back(port(), "/room/join/" + room + "/" + who + r + "/2",
                          names_.headers(who + r));
      ASSERT_TRUE(seated.back().until("users_update"));
      ASSERT_TRUE(creator.until("users_update"));
    }
    std::vector<std::string> paths;
    std::vector<std::map<std::string, std::string>> headers;
    for (int k = 0; k < 5; ++k) {
      const std::string name = "x" + r + "n" + std::to_string(k);
      paths.push_back("/room/join/" + room + "/" + name + "/3");
      headers.push_back(names_.headers(name));
    }
    std::vector<Player> racers = players_at_once(port(), paths, headers);

    int joined = 0, turned_away = 0;
    for (Player& p : racers) {
      ASSERT_EQ(p.status(), 101);
      const std::optional<json> first = p.next();
      ASSERT_TRUE(first) << "a joiner heard nothing";
      const std::string type = first->value("type", "");
      if (type == "users_update") {
        ++joined;
        EXPECT_EQ((*first)["players"].size(), 4u);
      } else {
        EXPECT_EQ(type, "game_full");
        EXPECT_FALSE(p.next(2s));
        EXPECT_EQ(p.close_code(), 4003);
        ++turned_away;
      }
    }
    EXPECT_EQ(joined, 1);
    EXPECT_EQ(turned_away, 4);
    // Everything the creator hears from now on lists four at most, and the last lists four.
    size_t last = 0;
    while (std::optional<json> m = creator.next(100ms)) {
      if (m->value("type", "") != "users_update") continue;
      last = (*m)["players"].size();
      EXPECT_LE(last, 4u);
    }
    EXPECT_EQ(last, 4u);
  }
}

TEST_F(Races, TwoHundredEnteringTheRandomQueueAtOnceArePairedExactlyOnce) {
  constexpr int kPlayers = 200;
  std::vector<std::string> paths;
  std::vector<std::map<std::string, std::string>> headers;
  for (int i = 0; i < kPlayers; ++i) {
    paths.push_back("/random/r" + std::to_string(i) + "/" + std::to_string(1 + i % 144));
    headers.push_back(names_.headers("r" + std::to_string(i)));
  }
  std::vector<Player> crowd = players_at_once(port(), paths, headers);

  std::map<std::string, std::string> partner;  // nickname -> the other of its game_start
  for (int i = 0; i < kPlayers; ++i) {
    const std::string me = "r" + std::to_string(i);
    ASSERT_EQ(crowd[i].status(), 101) << me;
    const std::optional<json> start = crowd[i].until("game_start", 10s);
    ASSERT_TRUE(start) << me << " was never paired";
    const json& players = (*start)["players"];
    ASSERT_EQ(players.size(), 2u) << start->dump();
    const std::string a = players[0]["nickname"], b = players[1]["nickname"];
    ASSERT_NE(a, b) << "a player paired with itself";
    ASSERT_TRUE(a == me || b == me) << me << " got someone else's game_start: " << start->dump();
    partner[me] = a == me ? b : a;
  }
  for (const auto& [me, other] : partner)
    EXPECT_EQ(partner.at(other), me) << me << " and " << other << " disagree on their match";
  // Nobody is paired a second time.
  std::this_thread::sleep_for(300ms);
  for (int i = 0; i < kPlayers; ++i) {
    while (std::optional<json> m = crowd[i].next(1ms))
      EXPECT_NE(m->value("type", ""), "game_start") << "r" << i << " got a second game_start";
  }
}

}  // namespace
}  // namespace chidon::reliability
