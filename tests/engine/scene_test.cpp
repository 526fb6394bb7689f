// Scenes: the order of show and hide events, discarding after a switch, overlays that keep
// touches from the scene below and tell it as they begin to close; touch routing rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "engine/app.h"

using namespace engine;

namespace {

// Points at the running test's log. Probes write through it without a check, from constructor to
// destructor, so it must be set for as long as one of them exists.
std::vector<std::string>* events = nullptr;

// A scene that logs each event as its name, a colon and the event, so a test can compare whole
// sequences of strings.
class Probe : public Scene {
 public:
  explicit Probe(std::string n) : n_(std::move(n)) {
    events->push_back(n_ + ":made");
    button = rect(200, 200, {255, 0, 0, 255});
    // Each probe's button covers x 440 to 640 and y 860 to 1060, so the buttons of two scenes
    // shown together lie exactly on top of each other.
    button->x = 540, button->y = 960;
    button->on_tap = [this] { events->push_back(n_ + ":tap"); };
    view()->insert(button);
  }
  ~Probe() override { events->push_back(n_ + ":gone"); }
  void will_show() override { events->push_back(n_ + ":will_show"); }
  void did_show() override { events->push_back(n_ + ":did_show"); }
  void will_hide() override {
    events->push_back(n_ + ":will_hide");
    // Read inside the event itself, because the moment at which the scene stops being live is what
    // the guard test checks.
    live_at_hide = live();
  }
  void overlay_closing(const std::string& o) override { events->push_back(n_ + ":closing " + o); }
  NodePtr button;
  // Starts true, so finding false later proves both that will_hide ran and that the scene was no
  // longer live by then.
  bool live_at_hide = true;

 private:
  std::string n_;
};

// A scene that builds a preview: one button whose tap goes through the scene's guard.
class Previewed : public Probe {
 public:
  Previewed() : Probe("pv") {}
  bool preview() override {
    events->push_back("pv:preview");
    view()->insert(rect(10, 10, {}));
    // The test calls this handler after the scene has gone; the guard is what keeps it from
    // logging then.
    view()->children.back()->on_tap = guard([] { events->push_back("pv:tapped"); });
    return true;
  }
};

// Gives each test its own log and its own app. Time passes only when a test advances the loop, so
// fades and timers can be checked to the exact step.
struct Fixture : ::testing::Test {
  std::vector<std::string> log;
  std::unique_ptr<App> app;
  void SetUp() override {
    // Must come before any scene is made, since a probe logs in its constructor.
    events = &log;
    Options o;
    o.headless = true;
    app = std::make_unique<App>(o);
    // Each call of a factory makes a new probe. The captured name points to a string literal,
    // which lives as long as the program.
    for (auto n : {"a", "b", "ov"}) app->scenes.add(n, [n] { return std::make_unique<Probe>(n); });
    app->scenes.add("pv", [] { return std::make_unique<Previewed>(); });
  }
  void TearDown() override {
    // The app goes first: scenes destroyed with it still log that they are gone, so the log has to
    // be reachable until then.
    app.reset();
    events = nullptr;
  }
};

}  // namespace

TEST_F(Fixture, SwitchDeliversEventsInOrderAndDiscardsTheOldScene) {
  app->scenes.go("a", {}, 0);
  // Drops the events of showing the first scene, so the log holds only the switch.
  log.clear();
  app->scenes.go("b", {{"k", 1}}, 400);
  // At 199 of 400, just short of halfway, the new scene exists and the old one knows it is
  // leaving, but nothing has been shown or discarded yet.
  app->loop.advance(199);
  EXPECT_EQ(log, (std::vector<std::string>{"b:made", "a:will_hide"}));
  app->loop.advance(1);
  app->loop.advance(200);
  // The old scene goes only after the new one is told it will show, and before it hears that it
  // did.
  EXPECT_EQ(log, (std::vector<std::string>{"b:made", "a:will_hide", "b:will_show", "a:gone",
                                           "b:did_show"}));
  EXPECT_EQ(app->scenes.current_name(), "b");
  EXPECT_EQ(app->scenes.current()->params()["k"], 1);
}

TEST_F(Fixture, OverlayKeepsTouchesFromTheSceneBelowAndTellsItAsItBeginsToClose) {
  app->scenes.go("a", {}, 0);
  app->scenes.show_overlay("ov", 300);
  app->loop.advance(300);
  auto* ov = static_cast<Probe*>(app->scenes.overlay());
  // Both buttons start at (540, 960). Left there, the overlay's button would take the tap itself
  // and the test would say nothing about the scene below.
  ov->button->x = 100, ov->button->y = 100;  // move the overlay's button away from a's
  log.clear();
  app->input.tap(540, 960);
  EXPECT_TRUE(log.empty());  // the scene below got nothing
  app->input.tap(100, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"ov:tap"}));
  log.clear();
  app->scenes.close_overlay(300);
  // Checked before time advances, so the scene below hears of the closing as it begins and not
  // when the fade has ended.
  EXPECT_EQ(log, (std::vector<std::string>{"ov:will_hide", "a:closing ov"}));
  app->loop.advance(300);
  log.clear();
  app->input.tap(540, 960);
  EXPECT_EQ(log, (std::vector<std::string>{"a:tap"}));
}

// The whole life of the previewed scene fits inside one call, while the tree it built is handed
// over and outlives it.
TEST_F(Fixture, APreviewIsBuiltByAFreshSceneThatNeverShowsAndIsGoneAfter) {
  app->scenes.go("a", {}, 0);
  log.clear();
  NodePtr tree = app->scenes.preview("pv");
  ASSERT_TRUE(tree);
  EXPECT_EQ(log, (std::vector<std::string>{"pv:made", "pv:preview", "pv:gone"}));
  EXPECT_EQ(app->scenes.current_name(), "a");
  EXPECT_EQ(tree->parent, nullptr) << "not on the stage";
  log.clear();
  // Called directly, since a tree that is not on the stage can't be tapped.
  tree->children.back()->on_tap();
  EXPECT_TRUE(log.empty()) << "its handlers went with the scene";
  EXPECT_EQ(app->scenes.preview("b"), nullptr) << "a scene without a preview builds nothing";
}

// The second rectangle has the same place and size as the scene's button and is inserted later, so
// it lies on top and takes the tap alone. At alpha 0 it lets the same tap through to the button.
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

// The area covers y 1200 to 1800 on screen and holds ten cells of 200, so its content is 2000 tall
// and can scroll by at most 1400.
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
  // The release position counts too: the move covers 100 and the release another 100, from 1500 to
  // 1300 in all.
  EXPECT_FLOAT_EQ(area->scroll_y, 200);
  // Screen y 1500 is now content y 1500 - 1200 + 200 = 500, the middle of the third cell.
  app->input.tap(540, 1500);
  EXPECT_EQ(taps, 1);
  app->input.press(540, 1700);  // a drag can't scroll past the end
  app->input.move(540, 200);
  app->input.release(540, 200);
  // Dragging up by 1500 from a scroll of 200 would reach 1700, and is held at the end of the
  // content.
  EXPECT_FLOAT_EQ(area->scroll_y, 2000 - 600);
}

// The object that was pressed owns the gesture until release; where the finger is released decides
// between a tap and a cancel.
TEST_F(Fixture, PressAndReleaseReachTheSameObjectAndAReleaseOffItCancels) {
  app->scenes.go("a", {}, 0);
  auto* a = static_cast<Probe*>(app->scenes.current());
  std::vector<TouchPhase> phases;
  a->button->on_touch = [&](const Touch& t) {
    phases.push_back(t.phase);
    return true;
  };
  int taps = 0;
  a->button->on_tap = [&] { ++taps; };
  app->input.press(540, 960);
  app->input.release(900, 100);  // released elsewhere: the pressed object hears a cancel
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Cancelled}));
  EXPECT_EQ(taps, 0);
  phases.clear();
  app->input.press(540, 960);
  app->input.move(900, 100);
  app->input.release(540, 960);  // slid away and back: released on it
  // The move outside the button adds no phase of its own and does not cancel; only the release
  // position matters.
  EXPECT_EQ(phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended}));
  EXPECT_EQ(taps, 1);
}

// The misspelt name is tried at once, with a fade and as an overlay, since each way could leave
// something half started.
TEST_F(Fixture, AnUnknownSceneNameFailsLoudlyAndChangesNothing) {
  app->scenes.go("a", {}, 0);
  const std::function<void()> asks[] = {
      [&] { app->scenes.go("homeScren", {}, 0); },
      [&] { app->scenes.go("homeScren", {}, 400); },
      [&] { app->scenes.show_overlay("homeScren", 300); },
  };
  for (const auto& ask : asks) {
    log.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(ask(), SceneManager::UnknownScene);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("\"homeScren\""), std::string::npos) << said;
    // One newline means one line of output for each failed request.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    // Long enough for a fade of 300 or 400 to finish, so a switch wrongly begun would show up in
    // the log.
    app->loop.advance(1000);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(app->scenes.current_name(), "a");
    EXPECT_EQ(app->scenes.overlay_name(), "");
  }
}

// Each way a scene can leave, with the scene that leaves.
struct Leaving {
  const char* how;
  std::function<Probe*(App&)> setup;  // shows the scene that will leave
  std::function<void(App&)> leave;
};

// Each case starts two timers for 500, lets 100 pass, makes the scene leave and runs on well past
// 500. The guarded callback must stay silent while the plain one fires, which shows that the guard
// stopped it and not the loop.
TEST_F(Fixture, ASceneGuardedCallbackDoesNotRunOnceTheSceneHasBegunToLeave) {
  auto shown = [](App& a) {
    a.scenes.go("a", {}, 0);
    return static_cast<Probe*>(a.scenes.current());
  };
  auto overlay = [](App& a) {
    a.scenes.go("a", {}, 0);
    a.scenes.show_overlay("ov", 0);
    return static_cast<Probe*>(a.scenes.overlay());
  };
  const Leaving cases[] = {
      {"switch with a fade", shown, [](App& a) { a.scenes.go("b", {}, 400); }},
      {"switch at once", shown, [](App& a) { a.scenes.go("b", {}, 0); }},
      {"overlay closed", overlay, [](App& a) { a.scenes.close_overlay(300); }},
      {"overlay under a switch", overlay, [](App& a) { a.scenes.go("b", {}, 400); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    Probe* scene = c.setup(*app);
    int late = 0, kept = 0;
    app->loop.timer(500, scene->guard([&] { ++late; }));
    app->loop.timer(500, [&] { ++kept; });  // the same timer unguarded: it does fire
    // Also shows that a guarded callback passes its arguments on: a call that got through would
    // add its argument to the count.
    auto tap = scene->guard([&](int times) { late += times; });
    app->loop.advance(100);
    EXPECT_TRUE(scene->live());
    c.leave(*app);
    EXPECT_FALSE(scene->live_at_hide);  // already over when it hears that it leaves
    tap(1);                             // still in memory while it fades out
    app->loop.advance(1000);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(kept, 1);
    tap(1);  // and after it is gone
    EXPECT_EQ(late, 0);
  }
}

// The counterpart of the test above: the guard must not hold back a callback just because the
// scene is covered.
TEST_F(Fixture, AGuardedCallbackRunsWhileItsSceneStays) {
  app->scenes.go("a", {}, 0);
  auto* a = app->scenes.current();
  int fired = 0;
  app->loop.timer(500, a->guard([&] { ++fired; }));
  app->scenes.show_overlay("ov", 300);  // an overlay above does not end the scene below
  app->loop.advance(499);
  EXPECT_EQ(fired, 0);
  app->loop.advance(1);
  EXPECT_EQ(fired, 1);
}
