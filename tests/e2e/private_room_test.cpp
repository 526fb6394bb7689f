// Three real games in a private room through chidon-server: one creates it, two join it by the
// creator's nickname, the creator starts, and all play to the ranked results; and a match that
// goes on without a player who closed the game. Set CHIDON_SHOTS to keep the pictures.
#include <gtest/gtest.h>

#include "game/online_match.h"
#include "game/private_room.h"
#include "tests/e2e/match_moves.h"

using namespace chidon;
using namespace chidon::e2e;

namespace {

bool room_up(GameProcess& p) {
  return p.tree().shows_text("שחקנים:");
}

// dana creates the room; noa and tal join it by typing its name, dana's nickname.
struct Room {
  test::Server server;
  GameProcess dana{server, "dana", 23}, noa{server, "noa", 61}, tal{server, "tal", 9};
  std::vector<GameProcess*> all = {&dana, &noa, &tal};

  void open() {
    ASSERT_NO_FATAL_FAILURE(press_on_home(dana, "ui/private_game.png"));
    ASSERT_TRUE(dana.tap("ui/createbutt.png"));
    dana.advance(400);
    ASSERT_TRUE(dana.wait_for([&] { return room_up(dana); }));
    for (GameProcess* p : {&noa, &tal}) {
      ASSERT_NO_FATAL_FAILURE(press_on_home(*p, "ui/private_game.png"));
      const auto fields = p->tree().all("field");
      ASSERT_EQ(fields.size(), 1u) << p->nickname();
      p->type(fields[0], "dana");
      ASSERT_TRUE(p->tap("ui/joinbutt.png"));
      p->advance(400);
      ASSERT_TRUE(p->wait_for([&] { return room_up(*p); })) << p->nickname();
    }
    // The room's list fills on the creator's screen as the others come in.
    ASSERT_TRUE(dana.wait_for([&] {
      const Tree t = dana.tree();
      return t.shows_text("noa") && t.shows_text("tal");
    }));
  }

  // The creator starts; everybody gets game_start, which takes the stake, and the players bar.
  void start() {
    ASSERT_TRUE(dana.tap("ui/startgame.png"));
    ASSERT_TRUE(wait_until([&] {
      for (auto* p : all)
        if (p->file("coins.txt") != "450") return false;
      return true;
    }));
    for (auto* p : all) p->advance(kPreStartFadeMs);
    for (const char* name : {"dana", "noa", "tal"}) EXPECT_TRUE(all_show_text(all, name)) << name;
  }

  // dana answers everything right, noa the odd questions, tal nothing.
  void play(const std::vector<GameProcess*>& players, int from, int to) {
    for (int n = from; n <= to; ++n) {
      for (auto* p : players) {
        const Answer how = p == &dana || (p == &noa && n % 2 == 1) ? Answer::Right : Answer::Wrong;
        ASSERT_NO_FATAL_FAILURE(answer(*p, n, how));
      }
      ASSERT_NO_FATAL_FAILURE(finish_question(players, n));
    }
  }
};

// The ranked results: rows #1 to #`rows`, the names in the order given from the top.
void ranked(GameProcess& p, const std::vector<std::string>& order, int rows) {
  const Tree t = p.tree();
  for (int place = 1; place <= rows; ++place)
    EXPECT_TRUE(t.shows_text("#" + std::to_string(place))) << p.nickname() << " #" << place;
  float above = -1;
  for (const auto& name : order) {
    const auto row = t.find_text(name);
    ASSERT_TRUE(row) << p.nickname() << " " << name;
    EXPECT_GT(row->y, above) << p.nickname() << " " << name;
    above = row->y;
  }
  EXPECT_TRUE(t.shows_text("+" + std::to_string(50 * rows))) << p.nickname();  // the whole pot
}

}  // namespace

TEST(ThreeGames, PlayAPrivateRoomToTheRankedResults) {
  Room r;
  ASSERT_NO_FATAL_FAILURE(r.open());
  const Tree room = r.dana.tree();
  for (const char* name : {"dana", "noa", "tal"}) EXPECT_TRUE(room.shows_text(name)) << name;
  EXPECT_TRUE(room.shows_text(kEmptySlot));  // the fourth slot
  EXPECT_TRUE(room.shows("ui/startgame.png"));
  EXPECT_FALSE(r.noa.tree().shows("ui/startgame.png"));
  r.dana.screenshot("e2e-room-three");
  ASSERT_NO_FATAL_FAILURE(r.start());
  ASSERT_NO_FATAL_FAILURE(r.play(r.all, 1, 10));

  for (auto* p : r.all) p->advance(1000);
  for (auto* p : r.all) ASSERT_NO_FATAL_FAILURE(ranked(*p, {"dana", "noa", "tal"}, 3));
  r.noa.screenshot("e2e-results-ranked");
  EXPECT_EQ(r.dana.file("coins.txt"), "600");  // 500 - 50 + the pot of three
  EXPECT_EQ(r.dana.file("wins.txt"), "1");
  for (auto* p : {&r.noa, &r.tal}) EXPECT_EQ(p->file("coins.txt"), "450") << p->nickname();
}

TEST(ThreeGames, APlayerWhoClosesTheGameDuringTheMatchIsMarkedAndTheOthersFinish) {
  Room r;
  ASSERT_NO_FATAL_FAILURE(r.open());
  ASSERT_NO_FATAL_FAILURE(r.start());
  ASSERT_NO_FATAL_FAILURE(r.play(r.all, 1, 3));

  r.tal.kill();
  const std::vector<GameProcess*> left = {&r.dana, &r.noa};
  ASSERT_TRUE(wait_all(
      left, [](GameProcess& p) { return p.tree().shows_text(kLeftMark); }, 0));
  EXPECT_FALSE(r.dana.tree().shows_text("tal"));  // the mark stands in place of the name
  r.dana.advance(300);
  r.dana.screenshot("e2e-room-match-left");
  ASSERT_NO_FATAL_FAILURE(r.play(left, 4, 10));

  for (auto* p : left) p->advance(1000);
  for (auto* p : left) ASSERT_NO_FATAL_FAILURE(ranked(*p, {"dana", "noa"}, 3));
  EXPECT_EQ(r.dana.file("coins.txt"), "600");
  EXPECT_EQ(r.noa.file("coins.txt"), "450");
}
