// The Match server over real loopback sockets: a whole random match, a three-player
// room, every refusal of a room, the departures that end or shorten a match, and one order of
// relays for every member of a busy room.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <set>
#include <thread>

#include "net/protocol/messages.h"
#include "server/lobby.h"
#include "server/server.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

using nlohmann::json;
namespace p = protocol;

struct Entry {
  std::string nickname;
  int pic;
  int64_t score;
  std::string state;
};

void expect_players(const json& message, const std::vector<Entry>& expected) {
  ASSERT_TRUE(message.contains("players")) << message.dump();
  const json& players = message["players"];
  ASSERT_EQ(players.size(), expected.size()) << message.dump();
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(players[i]["nickname"], expected[i].nickname) << message.dump();
    EXPECT_EQ(players[i]["pic"], expected[i].pic) << message.dump();
    EXPECT_EQ(players[i]["score"], expected[i].score) << message.dump();
    EXPECT_EQ(players[i]["state"], expected[i].state) << message.dump();
  }
}

std::string state_of(int question) {
  return question == 0 ? "" : std::to_string(question);
}

class MatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<Server>(test_options(dir_.path()));
    server_->start();
    players_.emplace(server_->http_port());
  }

  std::unique_ptr<WsClient> connect(const std::string& path) {
    return players_->connect(server_->ws_port(), path);
  }

  // A random player that the lobby holds as waiting before anyone else arrives.
  std::unique_ptr<WsClient> waiting_player(const std::string& path, size_t waiting = 1) {
    auto client = connect(path);
    EXPECT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == waiting; }));
    return client;
  }

  // Everyone in `all` receives the same message of `type`; returns it.
  json all_get(const std::vector<WsClient*>& all, const std::string& type) {
    json first = all.front()->expect(type);
    for (size_t i = 1; i < all.size(); ++i) EXPECT_EQ(all[i]->expect(type), first);
    return first;
  }

  std::string top() { return http_get(server_->http_port(), "/gettop").body; }

  json users(std::initializer_list<const char*> entries) {
    return json{{"type", "users_update"}, {"players", entries}};
  }

  TempDir dir_;
  std::unique_ptr<Server> server_;
  std::optional<Players> players_;
};

TEST_F(MatchTest, TwoPlayersPlayAWholeRandomMatch) {
  auto alice = waiting_player("/random/alice/5");
  auto bob = connect("/random/bob/7");
  const json start = all_get({alice.get(), bob.get()}, "game_start");
  expect_players(start, {{"alice", 5, 0, ""}, {"bob", 7, 0, ""}});

  const std::vector<int64_t> questions = start["questions"];
  ASSERT_EQ(questions.size(), 10u);
  EXPECT_EQ(std::set<int64_t>(questions.begin(), questions.end()).size(), 10u);
  std::vector<int> levels;
  for (int64_t id : questions) levels.push_back(level_of(id));
  EXPECT_EQ(levels, (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 3, 3}));

  for (int q = 1; q <= 10; ++q) {
    alice->send(p::game_update_message(1000));
    const json after_alice = all_get({alice.get(), bob.get()}, "game_update");
    expect_players(after_alice, {{"alice", 5, 1000 * q, state_of(q)},
                                 {"bob", 7, 517 * (q - 1), state_of(q - 1)}});
    if (q == 3) {
      // A check is answered to the one who asked only.
      bob->send(p::game_check_message());
      EXPECT_EQ(bob->expect("game_update"), after_alice);
    }
    bob->send(p::game_update_message(517));
    expect_players(all_get({alice.get(), bob.get()}, "game_update"),
                   {{"alice", 5, 1000 * q, state_of(q)}, {"bob", 7, 517 * q, state_of(q)}});
    if (q == 5) {
      alice->send(p::emoji_message("laugh"));
      EXPECT_EQ(all_get({alice.get(), bob.get()}, "emoji"),
                (json{{"type", "emoji"}, {"msg", "laugh"}, {"source", "alice"}}));
      alice->send(p::emoji_message("dance"));
      bob->send(p::emoji_message("cry"));
      // "dance" is no emoji of the bar: the next emoji anyone sees is bob's.
      EXPECT_EQ(all_get({alice.get(), bob.get()}, "emoji"),
                (json{{"type", "emoji"}, {"msg", "cry"}, {"source", "bob"}}));
    }
  }
  // A report past the tenth question changes nothing.
  alice->send(p::game_update_message(1000));
  alice->send(p::game_check_message());
  expect_players(alice->expect("game_update"), {{"alice", 5, 10000, "10"}, {"bob", 7, 5170, "10"}});

  alice->close();
  bob->send(p::game_check_message());
  bob->expect("game_update");  // no user_exit once the match is over
  bob->close();
  EXPECT_TRUE(wait_until([&] { return server_->lobby().stats().matches == 0; }));
  // The server saw alice win: the hall of fame has it without a report from her game.
  EXPECT_TRUE(wait_until([&] { return top() == R"({"users":[{"nickname":"alice","wins":1}]})"; }))
      << top();
}

TEST_F(MatchTest, AMatchGoesOnWithThePlayerWhoStays) {
  auto alice = waiting_player("/random/alice/5");
  auto bob = connect("/random/bob/7");
  all_get({alice.get(), bob.get()}, "game_start");
  alice->send(p::game_update_message(900));
  all_get({alice.get(), bob.get()}, "game_update");

  bob->close();
  EXPECT_EQ(alice->expect("user_exit")["source"], "bob");
  // Bob owed question 1; with him gone alice is not held on it.
  expect_players(alice->expect("game_update"), {{"alice", 5, 900, "1"}, {"bob", 7, 0, ""}});
  for (int q = 2; q <= 3; ++q) {
    alice->send(p::game_update_message(600));
    expect_players(alice->expect("game_update"),
                   {{"alice", 5, 900 + 600 * (q - 1), state_of(q)}, {"bob", 7, 0, ""}});
  }
  alice->close();
  EXPECT_TRUE(wait_until([&] { return server_->lobby().stats().matches == 0; }));
}

// A player whose game stops reading is cut off once what waits for it passes the bound, writes
// still on their way to it; the match goes on for the other, whose every message still arrives.
TEST_F(MatchTest, AReaderThatFallsBehindIsDroppedAndTheMatchGoesOn) {
  Options o = test_options(dir_.path());
  o.limits.messages_per_second = 0;  // the emoji that bury the stalled reader come fast
  server_ = std::make_unique<Server>(o);
  server_->start();
  players_.emplace(server_->http_port());
  const std::string stalled_path = "/random/alice/5";
  WsClient stalled(server_->ws_port(), stalled_path, players_->authorization(stalled_path), true);
  ASSERT_TRUE(stalled.open());
  ASSERT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == 1; }));
  const Clock::time_point before_start = Clock::now();
  auto bob = connect("/random/bob/7");
  bob->expect("game_start");

  // Each emoji goes to both; bob reads his and counts them, in the order sent.
  int sent = 0, seen = 0;
  bool dropped = false;
  while (!dropped && sent < 200'000) {
    for (int i = 0; i < 100; ++i, ++sent) bob->send(p::emoji_message("laugh"));
    while (seen < sent && !dropped) {
      const std::optional<json> m = bob->next();
      ASSERT_TRUE(m.has_value()) << "after " << seen << " of " << sent;
      if ((*m)["type"] == "user_exit") {
        EXPECT_EQ((*m)["source"], "alice");
        dropped = true;
      } else {
        ASSERT_EQ((*m)["type"], "emoji") << m->dump();
        ++seen;
      }
    }
  }
  ASSERT_TRUE(dropped) << "alice was never dropped after " << sent << " emoji";
  while (seen < sent) {
    ASSERT_EQ(bob->expect("emoji")["source"], "bob");
    ++seen;
  }
  bob->send(p::game_update_message(800));
  const json update = bob->expect("game_update");
  // Burying the reader takes seconds under a sanitizer, and a report is worth less the later it
  // comes: the server allows at least what the whole wait would have left.
  const int64_t floor = std::min<int64_t>(800, max_claim(Clock::now() - before_start));
  ASSERT_EQ(update["players"].size(), 2u) << update.dump();
  const int64_t score = update["players"][1]["score"];
  EXPECT_GE(score, floor) << update.dump();
  EXPECT_LE(score, 800) << update.dump();
  expect_players(update, {{"alice", 5, 0, ""}, {"bob", 7, score, "1"}});
}

TEST_F(MatchTest, PairingSkipsAWaitingPlayerOfTheSameNickname) {
  auto first = waiting_player("/random/sam/1", 1);
  auto second = waiting_player("/random/sam/2", 2);
  auto tom = connect("/random/tom/3");
  expect_players(first->expect("game_start"), {{"sam", 1, 0, ""}, {"tom", 3, 0, ""}});
  tom->expect("game_start");
  EXPECT_EQ(server_->lobby().stats().waiting, 1u);
  auto ann = connect("/random/ann/4");
  expect_players(second->expect("game_start"), {{"sam", 2, 0, ""}, {"ann", 4, 0, ""}});
}

TEST_F(MatchTest, ARoomOfThreePlaysToTheEnd) {
  auto carol = connect("/room/create/carol/1");
  EXPECT_EQ(carol->expect("users_update"), users({"carol~!~1"}));
  auto dave = connect("/room/join/carol/dave/2");
  EXPECT_EQ(all_get({carol.get(), dave.get()}, "users_update"), users({"carol~!~1", "dave~!~2"}));
  auto erin = connect("/room/join/carol/erin/3");
  EXPECT_EQ(all_get({carol.get(), dave.get(), erin.get()}, "users_update"),
            users({"carol~!~1", "dave~!~2", "erin~!~3"}));

  // A leave before the start: the others hear who left and who is still there.
  dave->close();
  for (WsClient* c : {carol.get(), erin.get()}) {
    EXPECT_EQ(c->expect("user_exit")["source"], "dave");
    EXPECT_EQ(c->expect("users_update"), users({"carol~!~1", "erin~!~3"}));
  }
  dave = connect("/room/join/carol/dave/4");
  EXPECT_EQ(all_get({carol.get(), erin.get(), dave.get()}, "users_update"),
            users({"carol~!~1", "erin~!~3", "dave~!~4"}));

  // Only the creator starts the match: erin's start is ignored, so the next message is
  // frank's arrival rather than game_start.
  erin->send(p::game_creator_game_start_message());
  auto frank = connect("/room/join/carol/frank/5");
  EXPECT_EQ(all_get({carol.get(), erin.get(), dave.get(), frank.get()}, "users_update"),
            users({"carol~!~1", "erin~!~3", "dave~!~4", "frank~!~5"}));
  frank->close();
  for (WsClient* c : {carol.get(), erin.get(), dave.get()}) {
    EXPECT_EQ(c->expect("user_exit")["source"], "frank");
    c->expect("users_update");
  }

  carol->send(p::game_creator_game_start_message());
  const std::vector<WsClient*> all = {carol.get(), erin.get(), dave.get()};
  expect_players(all_get(all, "game_start"),
                 {{"carol", 1, 0, ""}, {"erin", 3, 0, ""}, {"dave", 4, 0, ""}});

  for (WsClient* c : all) {
    c->send(p::game_update_message(700));
    all_get(all, "game_update");
  }
  // Erin leaves during question 2, before reporting it; the others play on without her.
  carol->send(p::game_update_message(800));
  all_get(all, "game_update");
  erin->close();
  const std::vector<WsClient*> stay = {carol.get(), dave.get()};
  EXPECT_EQ(all_get(stay, "user_exit")["source"], "erin");
  for (int q = 2; q <= 10; ++q) {
    if (q > 2) {
      carol->send(p::game_update_message(800));
      all_get(stay, "game_update");
    }
    dave->send(p::game_update_message(600));
    expect_players(all_get(stay, "game_update"), {{"carol", 1, 700 + 800 * (q - 1), state_of(q)},
                                                  {"erin", 3, 700, "1"},
                                                  {"dave", 4, 700 + 600 * (q - 1), state_of(q)}});
  }
  EXPECT_TRUE(wait_until([&] { return top() == R"({"users":[{"nickname":"carol","wins":1}]})"; }))
      << top();
}

TEST_F(MatchTest, AFifthPlayerFindsTheRoomFull) {
  auto owner = connect("/room/create/owner/1");
  owner->expect("users_update");
  std::vector<std::unique_ptr<WsClient>> joined;
  for (const char* name : {"p2", "p3", "p4"}) {
    joined.push_back(connect(std::string("/room/join/owner/") + name + "/2"));
    joined.back()->expect("users_update");
  }
  auto fifth = connect("/room/join/owner/p5/2");
  fifth->expect("game_full");
  EXPECT_EQ(fifth->wait_closed(), close_code::room_full);
}

TEST_F(MatchTest, AStartWithNobodyElseIsRefused) {
  auto owner = connect("/room/create/owner/1");
  owner->expect("users_update");
  owner->send(p::game_creator_game_start_message());
  owner->expect("game_not_start");
}

TEST_F(MatchTest, RoomsThatCannotBeJoinedCloseWithACode) {
  auto owner = connect("/room/create/owner/1");
  owner->expect("users_update");
  auto twin = connect("/room/create/owner/2");
  EXPECT_EQ(twin->wait_closed(), close_code::room_exists);
  auto same_name = connect("/room/join/owner/owner/3");
  EXPECT_EQ(same_name->wait_closed(), close_code::name_in_room);
  for (const char* path : {"/room/join/nobody/p2/2", "/room/join//p2/2", "/room/join/a%2Fb/p2/2"}) {
    auto lost = connect(path);
    EXPECT_EQ(lost->wait_closed(), close_code::room_not_found) << path;
  }
  auto p2 = connect("/room/join/owner/p2/2");
  all_get({owner.get(), p2.get()}, "users_update");
  owner->send(p::game_creator_game_start_message());
  all_get({owner.get(), p2.get()}, "game_start");
  auto late = connect("/room/join/owner/p3/3");
  EXPECT_EQ(late->wait_closed(), close_code::room_not_found);
}

TEST_F(MatchTest, TheCreatorLeavingBeforeTheStartClosesTheRoom) {
  auto owner = connect("/room/create/owner/1");
  owner->expect("users_update");
  auto p2 = connect("/room/join/owner/p2/2");
  all_get({owner.get(), p2.get()}, "users_update");
  owner->close();
  p2->expect("main_user_exit");
  EXPECT_EQ(p2->wait_closed(), close_code::room_closed);
  // The name is free again.
  auto again = connect("/room/create/owner/1");
  again->expect("users_update");
}

TEST_F(MatchTest, TheCreatorLeavingDuringTheMatchEndsItForTheOthers) {
  auto owner = connect("/room/create/owner/1");
  owner->expect("users_update");
  auto p2 = connect("/room/join/owner/p2/2");
  auto p3 = connect("/room/join/owner/p3/3");
  all_get({owner.get(), p2.get()}, "users_update");
  all_get({owner.get(), p2.get(), p3.get()}, "users_update");
  owner->send(p::game_creator_game_start_message());
  all_get({owner.get(), p2.get(), p3.get()}, "game_start");
  owner->close();
  all_get({p2.get(), p3.get()}, "main_user_exit");
  EXPECT_TRUE(wait_until([&] { return server_->lobby().stats().matches == 0; }));
}

TEST_F(MatchTest, StopClosesEveryConnectionWithGoingAway) {
  auto alice = waiting_player("/random/alice/5");
  auto bob = connect("/random/bob/7");
  all_get({alice.get(), bob.get()}, "game_start");
  auto waiting = waiting_player("/random/carl/1");
  auto owner = connect("/room/create/owner/1");
  owner->expect("users_update");
  std::thread stopper([&] { server_->stop(); });
  for (WsClient* c : {alice.get(), bob.get(), waiting.get(), owner.get()}) {
    EXPECT_EQ(c->wait_closed(), close_code::going_away);
  }
  stopper.join();
}

// Four members of a room on the server's two loops send emojis as fast as they can: each
// relay goes to all four in the order the lobby makes them, so all four lists come out alike.
TEST(MatchOrderTest, EveryMemberOfARoomGetsTheRelaysInOneOrder) {
  TempDir dir;
  Options o = test_options(dir.path());
  o.limits.messages_per_second = 0;
  Server server(o);
  server.start();
  Players players(server.http_port());
  std::vector<std::unique_ptr<WsClient>> members;
  members.push_back(std::make_unique<WsClient>(server.ws_port(), "/room/create/m0/1",
                                               players.authorization("/room/create/m0/1")));
  members[0]->expect("users_update");
  for (int i = 1; i < 4; ++i) {
    const std::string path = "/room/join/m0/m" + std::to_string(i) + "/1";
    members.push_back(
        std::make_unique<WsClient>(server.ws_port(), path, players.authorization(path)));
    for (int k = 0; k <= i; ++k) members[k]->expect("users_update");
  }
  members[0]->send(p::game_creator_game_start_message());
  for (auto& m : members) m->expect("game_start");

  constexpr int kEach = 300;
  std::array<std::vector<std::string>, 4> seen;
  std::array<std::atomic<int>, 4> got{};
  std::atomic<int> sent{0};
  const auto until = std::chrono::steady_clock::now() + 20s;
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      const auto take = [&] {
        if (const std::optional<json> m = members[i]->next(2ms)) {
          seen[i].push_back(m->value("source", "") + ":" + m->value("msg", m->value("type", "")));
          ++got[i];
        }
        return std::chrono::steady_clock::now() < until;
      };
      // No member is let fall far behind, so that none is dropped as a reader too slow.
      const auto behind = [&] {
        int least = got[0];
        for (const auto& g : got) least = std::min(least, g.load());
        return sent - least;
      };
      for (int k = 0; k < kEach; ++k) {
        while (behind() > 12) {
          if (!take()) return;
        }
        members[i]->send(p::emoji_message(p::kEmojiNames[k % p::kEmojiNames.size()]));
        ++sent;
      }
      while (seen[i].size() < 4 * kEach) {
        if (!take()) return;
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(seen[i].size(), 4u * kEach) << "member " << i;
    const auto differ = std::mismatch(seen[i].begin(), seen[i].end(), seen[0].begin()).first;
    EXPECT_TRUE(differ == seen[i].end())
        << "member " << i << " differs from member 0 at relay " << differ - seen[i].begin();
  }
}

}  // namespace
}  // namespace chidon::server::testing
