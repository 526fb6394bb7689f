// The hall of fame against a real chidon-server with 25 players: rows in the service's order,
// their right-to-left columns, colours and fade-in times; the notice when the service is down;
// and an answer that finds the page gone.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fonts.h"
#include "core/globals.h"
#include "screens/home_screen.h"
#include "tests/screens/menu_support.h"

using namespace chidon;
using chidon::test::Game;

namespace {

const char* kNotice = "לא ניתן לטעון את היכל התהילה מהשרת";

engine::NodePtr row(Game& g, int rank) {
  auto rows = g.all([&](const engine::Node& n) { return n.name == "row" + std::to_string(rank); });
  return rows.empty() ? nullptr : rows.front();
}

// The texts of a row, right to left as they are read.
std::vector<engine::NodePtr> cells(const engine::NodePtr& r) {
  std::vector<engine::NodePtr> out;
  for (auto& c : r->children)
    if (c->kind == engine::NodeKind::Text) out.push_back(c);
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a->x > b->x; });
  return out;
}

std::string name_of(int i) {
  return "player" + std::to_string(100 + i);
}

}  // namespace

TEST(HallOfFame, TwentyFivePlayersFillTheListFromTheTopDown) {
  // The wins are reported the moment the names are registered, with no match in between.
  test::Server server({"--simulated-match-seconds", "0"});
  Game g(test::returning_player({}, server.account_url()));
  // 25 players with a win each, then the first three with a second one.
  std::vector<std::string> tokens;
  for (int i = 1; i <= 25; ++i)
    tokens.push_back(test::add_account(g, server.account_url(), name_of(i)));
  for (int i = 1; i <= 25; ++i)
    test::add_win(g, server.account_url(), name_of(i), tokens[i - 1], 1);
  for (int i = 1; i <= 3; ++i) test::add_win(g, server.account_url(), name_of(i), tokens[i - 1], 2);

  g.advance(400);
  ASSERT_TRUE(g.tap("ui/hall_of_fame.png"));
  g.advance(100);
  ASSERT_EQ(current_home()->page(), "leaderboard");
  for (const char* heading : {"היכל התהילה", "דירוג#", "כינוי", "ניצחונות"})
    EXPECT_TRUE(g.find_text(heading)) << heading;
  ASSERT_TRUE(g.wait_until([&] { return row(g, 1) != nullptr; }));
  ASSERT_TRUE(row(g, 25));
  EXPECT_FALSE(row(g, 26));

  // The 25th row starts to fade in 1.2 s after the answer, over 100 ms.
  g.advance(1199);
  EXPECT_GT(row(g, 24)->alpha, 0);
  EXPECT_EQ(row(g, 25)->alpha, 0);
  g.advance(51);
  EXPECT_NEAR(row(g, 25)->alpha, 0.5, 1e-3);
  g.advance(50);
  EXPECT_EQ(row(g, 25)->alpha, 1);

  const engine::Color gold{255, 244, 44, 255}, silver{214, 214, 214, 255},
      bronze{197, 147, 67, 255}, white{255, 255, 255, 255}, green{154, 255, 38, 255};
  const engine::Color rank_colours[] = {gold, silver, bronze, white, white};
  for (int rank = 1; rank <= 25; ++rank) {
    SCOPED_TRACE(rank);
    auto r = row(g, rank);
    EXPECT_NEAR(r->h, widthS / 6, 1e-3);
    EXPECT_NEAR(r->y, (rank - 1) * widthS / 6, 1e-2);  // stacked without gaps
    auto c = cells(r);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c[0]->text, "#" + std::to_string(rank));
    EXPECT_EQ(c[1]->text, name_of(rank));
    EXPECT_EQ(c[2]->text, rank <= 3 ? "2" : "1");
    const engine::Color colour = rank_colours[std::min(rank, 5) - 1];
    EXPECT_EQ(c[0]->color, colour);
    EXPECT_EQ(c[1]->color, colour);
    EXPECT_EQ(c[2]->color, green);
    EXPECT_EQ(c[1]->font, rank <= 3 ? fonts::bold : fonts::regular);
  }
  // The headings stand over their columns.
  auto c1 = cells(row(g, 1));
  EXPECT_NEAR(g.find_text("דירוג#")->x, c1[0]->bounds().x + c1[0]->bounds().w / 2, 1);
  EXPECT_NEAR(g.find_text("ניצחונות")->x, c1[2]->bounds().x + c1[2]->bounds().w / 2, 1);
  EXPECT_FALSE(g.find_text(kNotice));

  // The list scrolls to its last row.
  auto list = g.all([](const engine::Node& n) { return n.name == "toplist"; }).at(0);
  auto b = list->bounds();
  g.app().input.press(centerX, b.y + b.h - 10);
  g.app().input.move(centerX, b.y + 10);
  g.app().input.move(centerX, b.y - 5000);
  g.app().input.release(centerX, b.y - 5000);
  auto last = row(g, 25)->bounds();
  EXPECT_NEAR(last.y + last.h, b.y + b.h, 1);

  if (const char* dir = std::getenv("CHIDON_SCREENSHOTS")) {
    list->scroll_y = 0;
    g.app().screenshot(std::string(dir) + "/leaderboard-1080.png");
  }
}

TEST(HallOfFame, AnEmptyListShowsTheHeadingsAndNoNotice) {
  test::Server server;
  Game g(test::returning_player({}, server.account_url()));
  g.advance(400);
  ASSERT_TRUE(g.tap("ui/hall_of_fame.png"));
  g.advance(100);
  ASSERT_TRUE(g.wait_until([&] { return g.app().http.pending() == 0; }));
  g.advance(300);
  EXPECT_FALSE(row(g, 1));
  EXPECT_TRUE(g.find_text("כינוי"));
  EXPECT_FALSE(g.find_text(kNotice));
}

TEST(HallOfFame, AServiceThatIsDownGivesABriefNoticeThatTakesNoTouches) {
  Game g(test::returning_player());
  g.advance(400);
  ASSERT_TRUE(g.tap("ui/hall_of_fame.png"));
  g.advance(100);
  ASSERT_TRUE(g.wait_until([&] { return g.find_text(kNotice) != nullptr; }));
  auto notice = g.find_text(kNotice)->parent->shared();
  EXPECT_EQ(notice->alpha, 0);
  EXPECT_NEAR(g.find_text(kNotice)->font_size, widthS / 18, 1e-3);
  g.advance(300);
  EXPECT_EQ(notice->alpha, 1);
  if (const char* dir = std::getenv("CHIDON_SCREENSHOTS"))
    g.app().screenshot(std::string(dir) + "/leaderboard-notice-1080.png");
  // The back button under it still works.
  ASSERT_TRUE(g.tap("ui/goback.png"));
  g.advance(700);  // 1000 ms: the fade-out begins
  EXPECT_EQ(notice->alpha, 1);
  g.advance(100);
  EXPECT_NEAR(notice->alpha, 0.5, 1e-3);
  g.advance(100);
  EXPECT_FALSE(g.find_text(kNotice));
  EXPECT_EQ(current_home()->page(), "home");
  EXPECT_FALSE(row(g, 1));
}

TEST(HallOfFame, AnAnswerThatFindsThePageGoneIsDropped) {
  test::SilentServer silent;
  Game g(test::returning_player({}, silent.url()));
  g.advance(400);
  ASSERT_TRUE(g.tap("ui/hall_of_fame.png"));
  g.advance(100);
  ASSERT_EQ(g.app().http.pending(), 2);  // the server list from start-up, and the top players
  ASSERT_TRUE(g.tap("ui/goback.png"));
  g.advance(100);
  ASSERT_EQ(current_home()->page(), "home");
  ASSERT_TRUE(silent.drop(g, 2));
  ASSERT_TRUE(g.wait_until([&] { return g.app().http.pending() == 0; }));
  g.advance(300);
  EXPECT_FALSE(g.find_text(kNotice));
}
