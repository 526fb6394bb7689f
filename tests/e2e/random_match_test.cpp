// Two real games play a whole random match against each other through chidon-server: the
// searching screen, the stake, both players on the bar, emojis both ways, ten questions, the
// results on both sides, the winner's coins and win, and the win on the server's top list.
// Set CHIDON_SHOTS to a folder to keep the pictures.
#include <gtest/gtest.h>

#include "game/online_match.h"
#include "tests/e2e/match_moves.h"

using namespace chidon;
using namespace chidon::e2e;

namespace {

void press_random(GameProcess& p) {
  ASSERT_NO_FATAL_FAILURE(press_on_home(p, "ui/random_game.png"));
  ASSERT_EQ(p.scene(), "gameRandom") << p.nickname();
}

bool stake_taken(GameProcess& p) {
  return p.file("coins.txt") == "450";
}

}  // namespace

TEST(TwoGames, PlayAWholeRandomMatchAgainstEachOther) {
  test::Server server;
  GameProcess dana(server, "dana", 23), noa(server, "noa", 61);
  const std::vector<GameProcess*> both = {&dana, &noa};

  // The first to search waits alone on the searching screen.
  ASSERT_NO_FATAL_FAILURE(press_random(dana));
  ASSERT_TRUE(dana.wait_for([&] { return dana.tree().shows("ui/search.png"); }));
  dana.advance(3700);
  EXPECT_TRUE(dana.tree().shows("ui/search.png"));
  EXPECT_TRUE(dana.tree().shows_text("dana"));
  dana.screenshot("e2e-searching");
  EXPECT_EQ(dana.file("coins.txt"), "500");  // no stake before the match starts

  // The second is paired with the first: both get game_start, which takes the stake.
  ASSERT_NO_FATAL_FAILURE(press_random(noa));
  ASSERT_TRUE(wait_until([&] { return stake_taken(dana) && stake_taken(noa); }));
  for (auto* p : both) p->advance(kPreStartFadeMs);
  // The players bar names both on both screens.
  EXPECT_TRUE(all_show_text(both, "dana") && all_show_text(both, "noa"));

  for (int n = 1; n <= 10; ++n) {
    if (n == 4) {
      // Each emoji is shown on both screens once the server has relayed it.
      ASSERT_NO_FATAL_FAILURE(send_emoji(dana, "inlove"));
      ASSERT_TRUE(wait_all(
          both, [](GameProcess& p) { return p.tree().shows("emojis/binlove.png"); }, 0));
      noa.advance(kEmojiBarFadeMs);                   // the question has faded in
      EXPECT_TRUE(noa.tree().shows("ui/crown.png"));  // over dana, ahead since question 3
      noa.screenshot("e2e-match-question-bubble");
    }
    if (n == 6) {
      ASSERT_NO_FATAL_FAILURE(send_emoji(noa, "happy"));
      ASSERT_TRUE(wait_all(
          both, [](GameProcess& p) { return p.tree().shows("emojis/bhappy.png"); }, 0));
    }
    ASSERT_NO_FATAL_FAILURE(answer(dana, n, Answer::Right));
    ASSERT_NO_FATAL_FAILURE(answer(noa, n, n <= 2 ? Answer::Right : Answer::Wrong));
    ASSERT_NO_FATAL_FAILURE(finish_question(both, n));
  }

  // The results screen settles once it has fully appeared.
  for (auto* p : both) p->advance(1000);
  const Tree won = dana.tree(), lost = noa.tree();
  EXPECT_TRUE(won.shows("ui/wintext.png"));
  EXPECT_TRUE(lost.shows("ui/losetext.png"));
  for (const Tree* t : {&won, &lost}) {
    EXPECT_TRUE(t->shows("ui/winnerbg.png") && t->shows("ui/loserbg.png"));
    EXPECT_TRUE(t->shows_text("dana") && t->shows_text("noa"));
  }
  dana.screenshot("e2e-results-winner");
  noa.screenshot("e2e-results-loser");

  EXPECT_EQ(dana.file("coins.txt"), "550");  // 500 - 50 stake + 100 pot
  EXPECT_EQ(dana.file("wins.txt"), "1");
  EXPECT_EQ(noa.file("coins.txt"), "450");
  EXPECT_NE(noa.file("wins.txt"), "1");
  // The win report reaches the Account service's top list.
  json top;
  ASSERT_TRUE(wait_until([&] {
    top = json::parse(http_get(server.http_port(), "/gettop"), nullptr, false);
    return top.is_object() && top.contains("users") && !top["users"].empty();
  }));
  EXPECT_EQ(top["users"], json::parse(R"([{"nickname":"dana","wins":1}])"));
}
