// The measured player's run: start-up as the binary does it, the mode's scene entered as the
// home buttons enter it, each question answered right through a real tap, and virtual time moved
// only by the fixed steps, standing still while the server's word is awaited.
#include "bench/online/headless_player.h"

#include <time.h>

#include <chrono>
#include <iostream>

#include "core/globals.h"
#include "core/ui.h"
#include "game/game_alone.h"
#include "game/online_match.h"
#include "tests/support/harness.h"

namespace chidon::bench {

namespace {

long long cpu_ns() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return (long long)t.tv_sec * 1'000'000'000LL + t.tv_nsec;
}

int fail(const std::string& why) {
  std::cout << "FAIL " << why << std::endl;
  return 1;
}

// Handles network completions as they come, one at a time, until `done` holds. Nothing else
// runs meanwhile: virtual time stands still, so a wait costs what its messages cost and not
// how long the other players took.
template <class Done>
bool wait_for_network(engine::Loop& loop, Done done, int real_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  auto& io = loop.io();
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
  return true;
}

engine::NodePtr right_bar(test::Game& g) {
  auto found = g.all([](const engine::Node& n) {
    return n.kind == engine::NodeKind::Image && n.tag == "rightoption" &&
           n.resource.rfind("ui/option", 0) == 0;
  });
  return found.empty() ? nullptr : found.back();
}

}  // namespace

int run_headless_player(const HeadlessPlay& play) {
  const std::string http = "http://127.0.0.1:" + std::to_string(play.http_port);
  test::Game g({.account_url = http,
                .match_hosts = {"127.0.0.1"},
                .private_host = "127.0.0.1",
                .match_port = play.ws_port,
                .profile = {{"username.txt", play.nickname},
                            {"first_time_in.txt", "no"},
                            {"fivestars.txt", "yes"},
                            {"coins.txt", "500"}}});
  g.advance(400);  // the home menu fades in
  leave_to(play.solo ? "gameAlone" : "gameRandom");
  g.advance(400);
  OnlineMatch* match = play.solo ? nullptr : dynamic_cast<OnlineMatch*>(g.app().scenes.current());
  if (!play.solo && !(match && g.wait_until([&] { return match->started(); }, 60000)))
    return fail(play.nickname + " was never paired");
  std::cout << "READY" << std::endl;
  std::string go;
  if (!std::getline(std::cin, go) || go != "GO") return fail("no GO");
  if (match) g.advance(kPreStartFadeMs);

  const long long start = cpu_ns();
  for (int n = 1; n <= kQuestionsPerGame; ++n) {
    auto* solo = dynamic_cast<GameAlone*>(g.app().scenes.current());
    QuizEngine* quiz = match ? &match->quiz() : solo ? &solo->quiz() : nullptr;
    if (!quiz || quiz->question_number() != n) return fail("question " + std::to_string(n));
    g.advance(kTapAtMs);
    const auto bar = right_bar(g);
    if (!bar) return fail("no bar in question " + std::to_string(n));
    g.tap(bar);
    g.advance(kAfterTapMs);
    if (match && !wait_for_network(
                     g.app().loop, [&] { return !match->checking(); }, 30000))
      return fail("question " + std::to_string(n) + " never ended");
    g.advance(kBetweenMs);
  }
  const long long spent = cpu_ns() - start;
  if (g.scene() != "gameOver") return fail("the game did not end: " + g.scene());
  std::cout << "CPU " << spent << " " << kQuestionsPerGame << std::endl;
  return 0;
}

}  // namespace chidon::bench
