// The lobby's timing rules in virtual time: the stuck player's zero at 32 s, the cut of
// a claim that time does not allow, and the order in which reports count.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "net/protocol/messages.h"
#include "net/protocol/winner.h"
#include "server/lobby.h"

namespace chidon::server {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

class FakePeer : public Peer {
 public:
  void send(Text message) override {
    sent.push_back(json::parse(*message));
    texts.push_back(*message);
  }
  void close(uint16_t code) override { closed = code; }

  // The messages since the last call.
  std::vector<json> take() { return std::exchange(sent, {}); }

  std::vector<json> sent;
  std::vector<std::string> texts;  // as they went out, every one since the start
  std::optional<uint16_t> closed;
};

class LobbyTest : public ::testing::Test {
 protected:
  LobbyTest() : lobby_([] { return std::vector<int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}; }) {}

  // Starts a random match of a and b at t0.
  void start_match() {
    a_id_ = lobby_.enter_random(a_, {"ann", 1}, t0_);
    b_id_ = lobby_.enter_random(b_, {"ben", 2}, t0_);
    ASSERT_EQ(a_->take().at(0)["type"], "game_start");
    ASSERT_EQ(b_->take().at(0)["type"], "game_start");
  }

  void report(Lobby::SessionId id, int points, Clock::duration at) {
    lobby_.message(id, protocol::game_update_message(points).dump(), t0_ + at);
  }

  // The players of the last game_update that `peer` received.
  json last_players(FakePeer& peer) {
    const std::vector<json> got = peer.take();
    EXPECT_FALSE(got.empty());
    return got.empty() ? json() : got.back()["players"];
  }

  Lobby lobby_;
  Clock::time_point t0_ = Clock::time_point{} + 1000h;
  std::shared_ptr<FakePeer> a_ = std::make_shared<FakePeer>();
  std::shared_ptr<FakePeer> b_ = std::make_shared<FakePeer>();
  Lobby::SessionId a_id_ = 0, b_id_ = 0;
};

TEST(MaxClaimTest, FollowsThePointsRuleAfterTheGrace) {
  const std::pair<Clock::duration, int> cases[] = {{0s, 1000}, {4999ms, 1000}, {5s, 983},
                                                   {6s, 967},  {10s, 900},     {31s, 550},
                                                   {33s, 517}, {34s, 0}};
  for (const auto& [elapsed, points] : cases) {
    EXPECT_EQ(max_claim(elapsed), points)
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
  }
}

TEST_F(LobbyTest, AStuckPlayerGetsZeroAt32Seconds) {
  start_match();
  report(a_id_, 1000, 2s);
  a_->take();
  b_->take();
  EXPECT_EQ(lobby_.advance(t0_ + 32s - 1ms), t0_ + 32s);
  EXPECT_TRUE(b_->take().empty());

  lobby_.advance(t0_ + 32s);
  const json players = last_players(*b_);
  EXPECT_EQ(players[1]["score"], 0);
  EXPECT_EQ(players[1]["state"], "1");
  EXPECT_EQ(last_players(*a_), players);

  // Ben's late report is his first, for question 1: it no longer counts. His second is
  // for question 2, which began at the mend.
  report(b_id_, 1000, 33s);
  EXPECT_TRUE(b_->take().empty());
  report(b_id_, 1000, 34s);
  EXPECT_EQ(last_players(*b_)[1]["score"], 1000);
  EXPECT_EQ(lobby_.advance(t0_ + 40s), t0_ + 64s);
}

TEST_F(LobbyTest, AClaimAboveWhatTimeAllowsIsCut) {
  start_match();
  report(a_id_, 1000, 10s);
  EXPECT_EQ(last_players(*a_)[0]["score"], 900);
  report(b_id_, 5000, 1s);
  EXPECT_EQ(last_players(*b_)[1]["score"], 1000);
}

TEST_F(LobbyTest, ASecondReportForTheSameQuestionIsIgnored) {
  start_match();
  report(a_id_, 600, 1s);
  report(a_id_, 600, 2s);
  a_->take();
  lobby_.message(a_id_, protocol::game_check_message().dump(), t0_ + 3s);
  EXPECT_EQ(last_players(*a_)[0]["score"], 600);
}

TEST_F(LobbyTest, EveryQuestionHasItsOwnDeadline) {
  start_match();
  for (int q = 1; q <= 10; ++q) {
    // Nobody reports: each question ends 32 s after the one before.
    lobby_.advance(t0_ + q * 32s);
    EXPECT_EQ(last_players(*a_)[0]["state"], std::to_string(q));
    b_->take();
  }
  EXPECT_EQ(lobby_.advance(t0_ + 1000s), std::nullopt);
}

TEST_F(LobbyTest, StartAndUpdateAreWrittenAsTheJsonLibraryWouldWriteThem) {
  // Names that the handshake would refuse, so that every escape is needed.
  auto odd = std::make_shared<FakePeer>();
  auto other = std::make_shared<FakePeer>();
  const std::string names[] = {"a\"b\\c\n\u0001", "\xd7\x93\xd7\xa0\xd7\x94"};
  const Lobby::SessionId odd_id = lobby_.enter_random(odd, {names[0], 144}, t0_);
  lobby_.enter_random(other, {names[1], 1}, t0_);
  report(odd_id, 999, 2s);
  lobby_.message(odd_id, protocol::game_check_message().dump(), t0_ + 3s);
  ASSERT_EQ(odd->texts.size(), 3u);
  for (const std::string& text : odd->texts) EXPECT_EQ(json::parse(text).dump(), text);
  const auto entry = [](const std::string& name, int pic, int score, const char* state) {
    return json{{"nickname", name}, {"pic", pic}, {"score", score}, {"state", state}};
  };
  EXPECT_EQ(json::parse(odd->texts[0]),
            (json{{"type", "game_start"},
                  {"players", {entry(names[0], 144, 0, ""), entry(names[1], 1, 0, "")}},
                  {"questions", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}}));
  EXPECT_EQ(json::parse(odd->texts[2]),
            (json{{"type", "game_update"},
                  {"players", {entry(names[0], 144, 999, "1"), entry(names[1], 1, 0, "")}}}));
  EXPECT_EQ(other->texts, (std::vector<std::string>{odd->texts[0], odd->texts[1]}));
}

TEST_F(LobbyTest, CloseAllClosesEveryone) {
  start_match();
  auto waiting = std::make_shared<FakePeer>();
  lobby_.enter_random(waiting, {"cat", 3}, t0_);
  auto owner = std::make_shared<FakePeer>();
  lobby_.create_room(owner, {"dov", 4}, t0_);
  lobby_.close_all(1001);
  for (FakePeer* p : {a_.get(), b_.get(), waiting.get(), owner.get()}) EXPECT_EQ(p->closed, 1001);
  EXPECT_EQ(lobby_.stats().matches + lobby_.stats().waiting + lobby_.stats().rooms, 0u);
  lobby_.leave(a_id_, t0_);  // a departure that comes after is nothing
}

TEST(WinnerTest, TheResultsScreensRules) {
  using Scores = std::vector<int64_t>;
  struct Case {
    Scores scores;
    std::optional<size_t> two_player, ranked;
  };
  const Case cases[] = {
      {{0, 0}, std::nullopt, 0},     // nobody scored: no winner of two, the first of a ranking
      {{640, 640}, 0, 0},            // a tie goes to the earlier player
      {{517, 1000}, 1, 1},           //
      {{0, 0, 0}, std::nullopt, 0},  //
      {{600, 900, 900, 100}, 1, 1},  //
      {{}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(protocol::two_player_winner(c.scores), c.two_player) << json(c.scores).dump();
    EXPECT_EQ(protocol::ranked_winner(c.scores), c.ranked) << json(c.scores).dump();
  }
}

// Plays every question with each player's points in seat order (nullopt: the player has left).
class WitnessTest : public LobbyTest {
 protected:
  WitnessTest() {
    lobby_.set_witness([this](const std::string& name) { winners_.push_back(name); });
  }

  void play(const std::vector<Lobby::SessionId>& ids, const std::vector<int>& points) {
    for (int q = 1; q <= 10; ++q) {
      for (size_t i = 0; i < ids.size(); ++i) report(ids[i], points[i], 1s);
    }
  }

  std::vector<std::string> winners_;
};

TEST_F(WitnessTest, ARandomMatchRecordsTheTwoPlayerWinner) {
  const std::pair<std::vector<int>, std::vector<std::string>> cases[] = {
      {{517, 1000}, {"ben"}},
      {{700, 700}, {"ann"}},  // a tie: the first of the list
      {{0, 0}, {}},           // nobody scored, nobody won
  };
  for (const auto& [points, expected] : cases) {
    winners_.clear();
    start_match();
    play({a_id_, b_id_}, points);
    EXPECT_EQ(winners_, expected) << json(points).dump();
    lobby_.leave(a_id_, t0_);
    lobby_.leave(b_id_, t0_);
    a_->take();
    b_->take();
  }
}

TEST_F(WitnessTest, AnOpponentWhoLeftLeavesTheWinToTheReport) {
  start_match();
  report(a_id_, 1000, 1s);
  lobby_.leave(b_id_, t0_ + 2s);
  for (int q = 1; q <= 10; ++q) report(a_id_, 1000, 1s);
  EXPECT_EQ(winners_, std::vector<std::string>{});
}

TEST_F(WitnessTest, APrivateRoomRecordsTheRankedWinner) {
  const std::pair<std::vector<int>, std::string> cases[] = {
      {{600, 900, 800}, "bo"},
      {{0, 0, 0}, "cy"},        // the creator comes first in the match's list
      {{900, 517, 900}, "cy"},  // a tie: the earlier in the match's list
  };
  for (const auto& [points, expected] : cases) {
    winners_.clear();
    std::vector<std::shared_ptr<FakePeer>> peers(3, nullptr);
    for (auto& p : peers) p = std::make_shared<FakePeer>();
    const Lobby::SessionId cy = lobby_.create_room(peers[0], {"cy", 1}, t0_);
    const Lobby::SessionId al = lobby_.join_room("cy", peers[1], {"al", 2}, t0_);
    const Lobby::SessionId bo = lobby_.join_room("cy", peers[2], {"bo", 3}, t0_);
    lobby_.message(cy, protocol::game_creator_game_start_message().dump(), t0_);
    // The cases give the points of al, bo and cy; the match lists cy, al, bo.
    play({al, bo, cy}, points);
    EXPECT_EQ(winners_, std::vector<std::string>{expected}) << json(points).dump();
    for (const auto id : {cy, al, bo}) lobby_.leave(id, t0_);
  }
}

}  // namespace
}  // namespace chidon::server
