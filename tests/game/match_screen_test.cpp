// The match screen on its own, in virtual time: the players bar's count-ups, the crown and its
// sound, the chat button's timed emoji bar, and emoji bubbles.
#include <gtest/gtest.h>

#include "core/globals.h"
#include "engine/text.h"
#include "game/match_screen.h"
#include "tests/game/play.h"

using namespace chidon;

namespace {

nlohmann::json players(long long a, long long b) {
  return nlohmann::json::array({{{"nickname", "dana"}, {"score", a}, {"pic", 7}},
                                {{"nickname", "abc1"}, {"score", b}, {"pic", "48"}}});
}

// An empty scene to hold the bar.
engine::Scene& empty_scene(test::Game& g) {
  g.app().scenes.add("empty", [] { return std::make_unique<engine::Scene>(); });
  return test::open<engine::Scene>(g, "empty");
}

struct Bar {
  test::Game g{{.profile = {{"username.txt", "abc1"}}}};
  MatchScreen screen{empty_scene(g)};
  std::vector<std::string> chosen;
  Bar() {
    screen.build(players(0, 0), [this](const std::string& e) { chosen.push_back(e); });
  }
  int swipes() { return test::count_sound(g, "sounds/swipe.wav"); }
};

bool overlap(const engine::Node::Rect& a, const engine::Node::Rect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

TEST(PlayersBar, SlotsInListOrderFromTheLeftWithAvatarsAndScores) {
  Bar b;
  auto first = b.screen.avatar_of("dana"), second = b.screen.avatar_of("abc1");
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->resource, "avatars/7.png");
  EXPECT_EQ(second->resource, "avatars/48.png");
  EXPECT_LT(first->x, second->x);
  EXPECT_NEAR((first->x + second->x) / 2, centerX, 0.5f);
  EXPECT_TRUE(b.g.find_text("dana"));
  EXPECT_EQ(b.screen.score_text_of("abc1")->text, "0");
  EXPECT_FALSE(b.screen.avatar_of("nobody"));
}

TEST(PlayersBar, CountUpAndCrownRulesQuestionByQuestion) {
  Bar b;
  auto crown = b.screen.crown();
  const float start_x = crown->x;
  // Question 1: everyone at 0, nothing moves.
  b.screen.update(players(0, 0), 1);
  b.g.advance(1000);
  EXPECT_EQ(b.screen.crown_slot(), -1);
  EXPECT_FLOAT_EQ(crown->x, start_x);
  // Question 2: 0 and 840, a silent slide over the second player.
  b.screen.update(players(0, 840), 2);
  auto score = b.screen.score_text_of("abc1");
  EXPECT_EQ(score->text, "0");
  b.g.advance(5);
  EXPECT_EQ(score->text, "10");
  b.g.advance(245);
  EXPECT_EQ(score->text, "840");
  b.g.advance(250);  // the slide takes 500 ms
  EXPECT_FLOAT_EQ(crown->x, b.screen.avatar_of("abc1")->x);
  EXPECT_EQ(b.swipes(), 0);
  // Question 3, same leader: no sound.
  b.screen.update(players(700, 840), 3);
  b.g.advance(500);
  EXPECT_EQ(b.swipes(), 0);
  // Question 4, a new leader: the swipe, and the slide over 500 ms.
  b.screen.update(players(1600, 840), 4);
  EXPECT_EQ(b.swipes(), 1);
  b.g.advance(250);
  const float a = b.screen.avatar_of("dana")->x, c = b.screen.avatar_of("abc1")->x;
  EXPECT_NEAR(crown->x, (a + c) / 2, 1);
  b.g.advance(250);
  EXPECT_FLOAT_EQ(crown->x, a);
  // A tie goes to the entry listed first, where the crown already is.
  b.screen.update(players(1600, 1600), 5);
  b.g.advance(500);
  EXPECT_EQ(b.screen.crown_slot(), 0);
  EXPECT_EQ(b.swipes(), 1);
  // After the tenth question nothing is updated.
  b.screen.update(players(1600, 5000), 11);
  b.g.advance(500);
  EXPECT_EQ(b.screen.crown_slot(), 0);
  EXPECT_EQ(b.screen.score_text_of("abc1")->text, "1600");
}

TEST(PlayersBar, AFirstPlacingFromQuestionThreeOnIsHeard) {
  Bar b;
  b.screen.update(players(0, 0), 2);
  b.screen.update(players(517, 0), 3);
  EXPECT_EQ(b.swipes(), 1);
  EXPECT_EQ(b.screen.crown_slot(), 0);
}

TEST(PlayersBar, NoSwipeWhenSoundIsOff) {
  Bar b;
  makeSound = false;
  b.screen.update(players(517, 0), 3);
  makeSound = true;
  EXPECT_EQ(b.swipes(), 0);
  EXPECT_EQ(b.screen.crown_slot(), 0);
}

TEST(EmojiBar, OpenedAndLeftAloneItIsGoneAfter1500Ms) {
  Bar b;
  auto bar = b.screen.emoji_bar();
  EXPECT_FLOAT_EQ(bar->alpha, 0);
  b.g.tap(b.screen.chat_button());
  EXPECT_EQ(b.g.sounds_played().back(), "sounds/button3.mp3");
  EXPECT_TRUE(b.screen.chat_open());
  b.g.advance(500);
  EXPECT_FLOAT_EQ(bar->alpha, 1);
  b.g.advance(499);
  EXPECT_FLOAT_EQ(bar->alpha, 1);
  EXPECT_TRUE(b.screen.chat_open());
  b.g.advance(1);
  EXPECT_FALSE(b.screen.chat_open());  // closed as the fade-out begins
  b.g.advance(250);
  EXPECT_NEAR(bar->alpha, 0.5f, 0.01f);
  b.g.advance(250);
  EXPECT_FLOAT_EQ(bar->alpha, 0);
}

TEST(EmojiBar, ASecondReleaseWhileOpenFadesItOutAtOnce) {
  Bar b;
  b.g.tap(b.screen.chat_button());
  b.g.advance(600);
  b.g.tap(b.screen.chat_button());
  EXPECT_FALSE(b.screen.chat_open());
  b.g.advance(500);
  EXPECT_FLOAT_EQ(b.screen.emoji_bar()->alpha, 0);
  // The fade-out that the first opening scheduled was stopped with the bar's other animations.
  b.g.tap(b.screen.chat_button());
  b.g.advance(800);
  EXPECT_TRUE(b.screen.chat_open());
  EXPECT_FLOAT_EQ(b.screen.emoji_bar()->alpha, 1);
}

TEST(EmojiBar, ButtonsAnswerOnlyWhileTheBarShowsAndPlayNoClick) {
  Bar b;
  auto happy = b.g.all([](const engine::Node& n) { return n.resource == "emojis/happy.png"; });
  ASSERT_EQ(happy.size(), 1u);
  b.g.tap(happy[0]);
  EXPECT_TRUE(b.chosen.empty());  // fully transparent: no touches
  b.g.tap(b.screen.chat_button());
  b.g.advance(500);
  b.g.app().audio->clear_log();
  b.g.press(happy[0]);
  EXPECT_FLOAT_EQ(happy[0]->alpha, 0.5f);
  b.g.release(happy[0]);
  EXPECT_FLOAT_EQ(happy[0]->alpha, 1);
  EXPECT_EQ(b.chosen, (std::vector<std::string>{"happy"}));
  EXPECT_TRUE(b.g.sounds_played().empty());
  // The seven, in the bar's order from the left.
  std::vector<std::pair<float, std::string>> order;
  for (auto& n : b.g.all([](const engine::Node& n) { return n.resource.rfind("emojis/", 0) == 0; }))
    order.push_back({n->x, n->tag});
  std::sort(order.begin(), order.end());
  std::vector<std::string> names;
  for (auto& [x, name] : order) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"happy", "cry", "angry", "sleep", "shock", "laugh",
                                             "inlove"}));
}

TEST(EmojiBubbles, EachHoldsTwoSecondsAndFadesOverOneAndAHalf) {
  Bar b;
  b.screen.show_emoji("abc1", "laugh");
  EXPECT_EQ(b.g.sounds_played().back(), "sounds/emojis/vemo_laugh.mp3");
  b.g.advance(1000);
  b.screen.show_emoji("dana", "cry");
  auto bubbles = [&] { return b.g.all([](const engine::Node& n) { return n.name == "bubble"; }); };
  ASSERT_EQ(bubbles().size(), 2u);
  auto own = b.g.find("emojis/blaugh.png");
  auto avatar = b.screen.avatar_of("abc1");
  EXPECT_GT(own->x, avatar->x);  // on the player's avatar, towards its right
  EXPECT_TRUE(overlap(own->bounds(), avatar->bounds()));
  b.g.advance(1000);  // 2000: the first begins to fade
  EXPECT_FLOAT_EQ(own->alpha, 1);
  b.g.advance(750);
  EXPECT_NEAR(own->alpha, 0.5f, 0.01f);
  b.g.advance(750);  // 3500: the first is gone, the second a third of the way through its fade
  EXPECT_EQ(bubbles().size(), 1u);
  EXPECT_NEAR(b.g.find("emojis/bcry.png")->alpha, 2.0f / 3, 0.01f);
  b.g.advance(999);
  EXPECT_EQ(bubbles().size(), 1u);
  b.g.advance(1);
  EXPECT_EQ(bubbles().size(), 0u);
  // Unknown players and names show nothing.
  b.screen.show_emoji("nobody", "happy");
  b.screen.show_emoji("abc1", "../../x");
  EXPECT_EQ(bubbles().size(), 0u);
}

// Bubbles once covered two or three buttons of the open emoji bar and the crown, and the
// rightmost was cut by the screen's edge: each player's bubble, with the bar open and the crown
// over that player, now keeps clear of both and inside the screen.
TEST(EmojiBubbles, EachPlayersBubbleHidesNeitherTheOpenBarNorTheCrownAndStaysOnTheScreen) {
  struct Case {
    int width, height;
    std::size_t players;
  };
  for (const Case& c : {Case{720, 1280, 4}, Case{720, 1280, 3}, Case{720, 1280, 2},
                        Case{1080, 1920, 4}, Case{768, 1024, 4}, Case{768, 1024, 3}}) {
    test::Game g({.width = c.width, .height = c.height, .profile = {{"username.txt", "abc1"}}});
    MatchScreen screen(empty_scene(g));
    auto list = nlohmann::json::array();
    for (std::size_t i = 0; i < c.players; ++i)
      list.push_back({{"nickname", "p" + std::to_string(i)}, {"score", 0}, {"pic", 1}});
    screen.build(list, {});
    g.tap(screen.chat_button());
    g.advance(500);
    std::vector<engine::Node::Rect> bar;
    for (const auto& part : screen.emoji_bar()->children) bar.push_back(part->bounds());
    const auto& screen_w = g.app().platform;
    for (std::size_t i = 0; i < c.players; ++i) {
      const std::string who = "p" + std::to_string(i);
      list[i]["score"] = 1000 * (i + 1);  // the crown moves over this player
      screen.update(list, 3);
      g.advance(500);
      for (auto& old : g.all([](const engine::Node& n) { return n.name == "bubble"; }))
        old->remove_self();
      screen.show_emoji(who, "shock");
      const auto b = g.find("emojis/bshock.png")->bounds();
      const std::string label =
          std::to_string(c.width) + " " + std::to_string(c.players) + " " + who;
      EXPECT_FALSE(overlap(b, screen.crown()->bounds())) << label;
      for (const auto& part : bar) EXPECT_FALSE(overlap(b, part)) << label;
      EXPECT_GE(b.x, 0) << label;
      EXPECT_LE(b.x + b.w, screen_w.content_width()) << label;
      EXPECT_LE(b.y + b.h, screen_w.content_height()) << label;
      // On this player's avatar and no other's.
      for (std::size_t j = 0; j < c.players; ++j)
        EXPECT_EQ(overlap(b, screen.avatar_of("p" + std::to_string(j))->bounds()), i == j) << label;
    }
  }
}

// Four players of the longest names at a 720 px width once shrank each name to its own size, down
// to about 8 px: now one size serves every name, chosen for the widest name there can be, and a
// name takes a second line before anything shrinks.
TEST(PlayersBar, EveryNameHasOneReadableSizeOnAtMostTwoLines) {
  struct Case {
    int width, height;
    std::vector<std::string> names;
  };
  const std::vector<std::string> four = {"guest9999999999", "abc1", "mmmmmmmmmmm",
                                         "guest1234512345"};
  for (const Case& c : {Case{720, 1280, four}, Case{1080, 1920, four}, Case{768, 1024, four},
                        Case{720, 1280, {"guest9999999999", "wwwwwwwwwww", "a"}},
                        Case{720, 1280, {"guest9999999999", "abc1"}}}) {
    test::Game g({.width = c.width, .height = c.height, .profile = {{"username.txt", "abc1"}}});
    MatchScreen screen(empty_scene(g));
    auto list = nlohmann::json::array();
    for (const auto& n : c.names) list.push_back({{"nickname", n}, {"score", 0}, {"pic", 1}});
    screen.build(list, {});
    auto names = g.all([](const engine::Node& n) { return n.name == "nickname"; });
    ASSERT_EQ(names.size(), c.names.size());
    const float size = names[0]->font_size;
    EXPECT_GE(size, 0.034f * widthS) << c.width << " " << c.names.size();  // 24 px at 720
    for (std::size_t i = 0; i < names.size(); ++i) {
      const auto& n = names[i];
      EXPECT_FLOAT_EQ(n->font_size, size) << n->text;
      const auto lines =
          engine::layout_text(n->text, n->font, n->font_size, n->wrap_width, false).lines.size();
      EXPECT_LE(lines, 2u) << n->text;
      // Inside its slot, clear of the score below it.
      const auto b = n->bounds(), a = screen.avatar_of(c.names[i])->bounds();
      EXPECT_GE(b.x, a.x + a.w / 2 - widthS / float(2 * c.names.size())) << n->text;
      EXPECT_LE(b.x + b.w, a.x + a.w / 2 + widthS / float(2 * c.names.size())) << n->text;
      EXPECT_LE(b.y + b.h, screen.score_text_of(c.names[i])->bounds().y + 1) << n->text;
    }
  }
}
