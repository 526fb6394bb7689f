// The busiest screens of the game, timed frame by frame while they move: the avatar grid being
// dragged, the hall of fame's hundred rows fading in and scrolled, and a question's reveal.
#include <cstdio>

#include "bench/screens/frame_meter.h"
#include "bench/screens/tour.h"
#include "game/game_alone.h"
#include "tests/game/play.h"
#include "tests/screens/menu_support.h"

namespace bench {

namespace {

using chidon::test::Game;

bool missing(const char* what) {
  std::printf("  could not reach %s\n", what);
  return false;
}

constexpr int frames_per_question = 60 * 500 / 1000;  // the 250 ms swap within the 500 ms blink

}  // namespace

bool time_avatar_grid() {
  Game g(chidon::test::returning_player());
  FrameMeter meter(g);
  meter.ticks(400);
  // Through the overlay's 500 ms fade-in.
  bool met = meter.opening(
      "the settings overlay", [&] { return g.tap("ui/settings.png"); }, 30);
  auto grid = named(g, "avatars");
  if (!grid) return missing("the avatar grid");
  drag_to_end_and_back(meter, g.app().input, grid, 64);
  return meter.report("settings overlay, avatar grid of 144 dragged to its end and back") && met;
}

bool time_hall_of_fame(const std::string& account_url) {
  Game g(chidon::test::returning_player({}, account_url));
  FrameMeter meter(g);
  meter.pass(400);
  if (!g.tap("ui/hall_of_fame.png")) return missing("the hall of fame button");
  meter.frames(6, false);  // the menu page's 100 ms fade
  if (!g.wait_until([&] { return named(g, "row100") != nullptr; }))
    return missing("100 rows in the hall of fame");
  // The rows on screen fade in one after another, 50 ms apart, within the first 800 ms.
  meter.frames(48);
  bool met = meter.report("hall of fame, the first rows fading in");
  meter.pass(100 * 50 + 100);  // the rest of the fade-in, below the fold
  auto list = named(g, "toplist");
  if (!list) return missing("the hall of fame's list");
  drag_to_end_and_back(meter, g.app().input, list, 128);
  met &= meter.report("hall of fame, 100 rows dragged to the end and back");
  return met;
}

bool time_question_reveal() {
  Game g(chidon::test::returning_player());
  FrameMeter meter(g);
  meter.ticks(400);
  // Through the first question's fade-in.
  bool met = meter.opening(
      "the solo game", [&] { return g.tap("ui/play_alone.png"); }, 36);
  auto* solo = dynamic_cast<chidon::GameAlone*>(g.app().scenes.current());
  if (!solo) return missing("the solo game");
  int questions = 0;
  for (int shown = 0; g.scene() == "gameAlone" && questions < chidon::kQuestionsPerGame;) {
    const int number = solo->quiz().question_number();
    if (number == shown || solo->quiz().answered()) {
      meter.frame(false);
      continue;
    }
    shown = number;
    meter.frames(36, false);  // the question's 500 ms fade-in
    auto wrong = chidon::test::a_wrong_bar(g);
    if (!wrong) return missing("a wrong answer's bar");
    g.tap(wrong);
    meter.frames(frames_per_question);
    ++questions;
  }
  if (questions < chidon::kQuestionsPerGame) return missing("ten questions");
  return meter.report("solo game, ten questions during their reveal after a wrong answer") && met;
}

}  // namespace bench
