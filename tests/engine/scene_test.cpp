// Scenes: the order of show and hide events, discarding after a switch, overlays that keep
// touches from the scene below and tell it as they begin to close; touch routing rules.
#include <gtest/gtest.h>

#include "engine/app.h"

using namespace engine;

namespace {

std::vector<std::string>* events = nullptr;

class Probe : public Scene {
 public:
  explicit Probe(std::string n) : n_(std::move(n)) {}
  ~Probe() override { events->push_back(n_ + ":gone"); }
  void create() override {
    events->push_back(n_ + ":create");
    button = rect(200, 200, {255, 0, 0, 255});
    button->x = 540, button->y = 960;
    button->on_tap = [this] { events->push_back(n_ + ":tap"); };
    view()->insert(button);
  }
  void will_show() override { events->push_back(n_ + ":will_show"); }
  void did_show() override { events->push_back(n_ + ":did_show"); }
  void will_hide() override { events->push_back(n_ + ":will_hide"); }
  void did_hide() override { events->push_back(n_ + ":did_hide"); }
  void overlay_closing(const std::string& o) override { events->push_back(n_ + ":closing " + o); }
  NodePtr button;

 private:
  std::string n_;
};

struct Fixture : ::testing::Test {
  std::vector<std::string> log;
  std::unique_ptr<App> app;
  void SetUp() override {
    events = &log;
    Options o;
    o.headless = true;
    app = std::make_unique<App>(o);
    for (auto n : {"a", "b", "ov"}) app->scenes.add(n, [n] { return std::make_unique<Probe>(n); });
  }
  void TearDown() override {
    app.reset();
    events = nullptr;
  }
};

}  // namespace

TEST_F(Fixture, SwitchDeliversEventsInOrderAndDiscardsTheOldScene) {
  app->scenes.go("a", {}, 0);
  log.clear();
  app->scenes.go("b", {{"k", 1}}, 400);
  app->loop.advance(199);
  EXPECT_EQ(log, (std::vector<std::string>{"a:will_hide"}));
  app->loop.advance(1);
  app->loop.advance(200);
  EXPECT_EQ(log, (std::vector<std::string>{"a:will_hide", "a:did_hide", "b:create", "b:will_show",
                                           "a:gone", "b:did_show"}));
  EXPECT_EQ(app->scenes.current_name(), "b");
  EXPECT_EQ(app->scenes.current()->params()["k"], 1);
}

TEST_F(Fixture, OverlayKeepsTouchesFromTheSceneBelowAndTellsItAsItBeginsToClose) {
  app->scenes.go("a", {}, 0);
  app->scenes.show_overlay("ov", 300);
  app->loop.advance(300);
  auto* ov = static_cast<Probe*>(app->scenes.overlay());
  ov->button->x = 100, ov->button->y = 100;  // move the overlay's button away from a's
  log.clear();
  app->input.tap(540, 960);
  EXPECT_TRUE(log.empty());  // the scene below got nothing
  app->input.tap(100, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"ov:tap"}));
  log.clear();
  app->scenes.close_overlay(300);
  EXPECT_EQ(log, (std::vector<std::string>{"ov:will_hide", "a:closing ov"}));
  app->loop.advance(300);
  log.clear();
  app->input.tap(540, 960);
  EXPECT_EQ(log, (std::vector<std::string>{"a:tap"}));
}

TEST_F(Fixture, TransparentObjectsTakeNoTouchesAndTheTopmostWins) {
  app->scenes.go("a", {}, 0);
  auto* a = static_cast<Probe*>(app->scenes.current());
  auto top = rect(200, 200, {0, 255, 0, 255});
  top->x = 540, top->y = 960;
  int top_taps = 0;
  top->on_tap = [&] { ++top_taps; };
  a->view()->insert(top);
  log.clear();
  app->input.tap(540, 960);
  EXPECT_EQ(top_taps, 1);
  EXPECT_TRUE(log.empty());
  top->alpha = 0;
  app->input.tap(540, 960);
  EXPECT_EQ(top_taps, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"a:tap"}));
}

TEST_F(Fixture, ADragInsideAScrollAreaScrollsAndTapsNothing) {
  app->scenes.go("a", {}, 0);
  auto* a = static_cast<Probe*>(app->scenes.current());
  auto area = scroll(1080, 600);
  area->y = 1200;
  int taps = 0;
  for (int i = 0; i < 10; ++i) {
    auto cell = rect(1080, 200, {});
    cell->x = 540, cell->y = 100 + 200 * i;
    cell->on_tap = [&] { ++taps; };
    area->insert(cell);
  }
  a->view()->insert(area);
  app->input.press(540, 1500);
  app->input.move(540, 1400);
  app->input.release(540, 1300);
  EXPECT_EQ(taps, 0);
  EXPECT_FLOAT_EQ(area->scroll_y, 200);
  app->input.tap(540, 1500);
  EXPECT_EQ(taps, 1);
  app->input.press(540, 1700);  // a drag can't scroll past the end
  app->input.move(540, 200);
  app->input.release(540, 200);
  EXPECT_FLOAT_EQ(area->scroll_y, 2000 - 600);
}

TEST_F(Fixture, PressAndReleaseReachTheSameObject) {
  app->scenes.go("a", {}, 0);
  auto* a = static_cast<Probe*>(app->scenes.current());
  std::vector<TouchPhase> phases;
  a->button->on_touch = [&](const Touch& t) {
    phases.push_back(t.phase);
    return true;
  };
  app->input.press(540, 960);
  app->input.release(900, 100);  // released elsewhere: the pressed object still hears it
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended}));
}
