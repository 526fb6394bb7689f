// Start-up on the headless backend: the family-safe launch counter, the switches, the first
// scene, the rewarded video's payout, and refusing to start without a resource file.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/fonts.h"
#include "core/globals.h"
#include "core/startup.h"
#include "tests/support/harness.h"

using namespace chidon;

TEST(StartUp, ChildSafeOnTheFirstThreeLaunchesOnly) {
  test::TempDir keep;
  std::vector<std::pair<std::string, std::string>> profile;
  std::vector<bool> seen;
  std::vector<std::string> counter;
  for (int launch = 0; launch < 4; ++launch) {
    test::Game g({.profile = profile});
    seen.push_back(child_safe);
    counter.push_back(g.profile().load("childsafe.txt"));
    profile = {{"childsafe.txt", counter.back()}};
  }
  EXPECT_EQ(seen, (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(counter, (std::vector<std::string>{"1", "2", "3", "3"}));
}

TEST(StartUp, SwitchesAreOnUnlessTheFileHoldsFalse) {
  struct Case {
    const char* stored;
    bool on;
  };
  for (Case c : {Case{"true", true}, Case{"false", false}, Case{"no", true}}) {
    test::Game g({.profile = {{"makesound.txt", c.stored}, {"makemusic.txt", c.stored}}});
    EXPECT_EQ(makeSound, c.on) << c.stored;
    EXPECT_EQ(makeMusic, c.on) << c.stored;
  }
  test::Game fresh;
  EXPECT_TRUE(makeSound);
  EXPECT_TRUE(makeMusic);
}

TEST(StartUp, GlobalsAfterStartUp) {
  test::Game g({.width = 768, .height = 1024, .profile = {}});
  EXPECT_EQ(widthS, 576);
  EXPECT_EQ(heightS, 1024);
  EXPECT_EQ(centerX, 384);
  EXPECT_EQ(topInset, 40);
  EXPECT_EQ(game_cost, 50);
  EXPECT_TRUE(first_load);
  EXPECT_FALSE(questions.empty());
  EXPECT_GE(questions_lvls_ids.a1.size(), 5u);
  EXPECT_FALSE(fake_names_list.empty());
  EXPECT_EQ(g.app().audio->log().front().kind, engine::AudioEvent::Volume);
  EXPECT_FLOAT_EQ(g.app().audio->log().front().volume, 0.5f);
}

TEST(StartUp, FirstSceneIsLoginWithoutANicknameAndHomeWithOne) {
  test::Game fresh;
  EXPECT_EQ(fresh.scene(), "loginScreen");
  test::Game known({.profile = {{"username.txt", "abc1"}}});
  EXPECT_EQ(known.scene(), "homeScreen");
}

TEST(StartUp, ARewardAddsTwoStakesAndRewritesTheRegisteredFigureWithoutSeparators) {
  test::Game g({.profile = {{"coins.txt", "1050"}}});
  auto figure = engine::text("1,050", fonts::bold, 40);
  global_text_object = figure;
  pay_video_reward();
  EXPECT_EQ(g.profile().load("coins.txt"), "1150");
  EXPECT_EQ(figure->text, "1150");
  // With the figure gone, a reward only updates the profile.
  figure.reset();
  pay_video_reward();
  EXPECT_EQ(g.profile().load("coins.txt"), "1250");
}

TEST(StartUp, ARewardWithNoBalanceStoredCountsItAsZero) {
  test::Game g;
  global_text_object.reset();
  pay_video_reward();
  EXPECT_EQ(g.profile().load("coins.txt"), "100");
}
