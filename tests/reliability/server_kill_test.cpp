// chidon-server killed (SIGKILL) in the middle of a random match between two real games: both
// games end the match with game_cancelled, and each player gets back the stake it paid.
#include <gtest/gtest.h>
#include <signal.h>

#include "game/online_match.h"
#include "tests/e2e/match_moves.h"
#include "tests/reliability/processes.h"

namespace chidon::reliability {
namespace {

using namespace chidon::e2e;

TEST(ServerKilled, BothGamesEndWithGameCancelledAndGetTheirStakeBack) {
  test::Server server(without_client_limits());
  GameProcess dana(server, "dana", 23), noa(server, "noa", 61);
  const std::vector<GameProcess*> both = {&dana, &noa};
  for (GameProcess* p : both) {
    ASSERT_NO_FATAL_FAILURE(press_on_home(*p, "ui/random_game.png"));
    ASSERT_EQ(p->scene(), "gameRandom") << p->nickname();
  }
  ASSERT_TRUE(e2e::wait_until([&] {
    return dana.file("coins.txt") == "450" && noa.file("coins.txt") == "450";
  })) << "the match did not start (no stake taken)";
  for (GameProcess* p : both) p->advance(kPreStartFadeMs);
  // One question played, the second on screen: the match is well under way.
  ASSERT_NO_FATAL_FAILURE(answer(dana, 1, Answer::Right));
  ASSERT_NO_FATAL_FAILURE(answer(noa, 1, Answer::Wrong));
  ASSERT_NO_FATAL_FAILURE(finish_question(both, 1));

  const int pid = server_pid(server);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);

  // The results screen words the code; virtual time moves on only to let its fade play.
  ASSERT_TRUE(wait_all(
      both,
      [](GameProcess& p) { return p.scene() == "gameOver" && p.tree().shows_text("המשחק בוטל"); },
      100, 10000))
      << "dana: " << dana.scene() << ", noa: " << noa.scene();
  for (GameProcess* p : both) p->advance(1000);
  dana.screenshot("reliability-server-killed");
  for (GameProcess* p : both) {
    EXPECT_EQ(p->file("coins.txt"), "500") << p->nickname() << " did not get the stake back";
    EXPECT_NE(p->file("wins.txt"), "1") << p->nickname();
  }
}

}  // namespace
}  // namespace chidon::reliability
