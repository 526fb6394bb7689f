// One run of the game through every screen, from a fresh install's login to a simulated match's
// results, drawn as it goes, with the resident memory printed after each screen.
#include <chrono>
#include <cstdio>

#include "bench/screens/frame_meter.h"
#include "bench/screens/tour.h"
#include "tests/game/play.h"
#include "tests/screens/menu_support.h"

namespace bench {

namespace {

using chidon::test::Game;

constexpr double memory_goal_mib = 150;

// The game in its walk: taps by resource or text, time passing with frames drawn, and the
// figure printed after each screen.
struct Walk {
  Game& g;
  FrameMeter& meter;
  bool ok = true;

  void after(const char* screen) {
    std::printf("  %-52s VmRSS %6.1f MiB, peak so far %6.1f MiB\n", screen, resident_mib(),
                resident_mib("VmHWM:"));
    std::fflush(stdout);
  }
  bool fail(const std::string& what) {
    std::printf("  could not %s (scene %s, overlay %s)\n", what.c_str(), g.scene().c_str(),
                g.overlay().c_str());
    return ok = false;
  }
  bool tap(const std::string& resource, engine::Ms then = 400) {
    if (!ok) return false;
    if (!g.tap(resource)) return fail("tap " + resource);
    meter.pass(then);
    return true;
  }
  // Virtual time passes, with frames, until `done` or `limit` ms.
  bool until(const std::function<bool()>& done, const std::string& what, engine::Ms limit) {
    if (!ok) return false;
    for (engine::Ms t = 0; !done(); t += 50) {
      if (t >= limit) return fail(what);
      meter.pass(50);
    }
    return true;
  }
  bool wait(const std::function<bool()>& done, const std::string& what) {
    return ok && (g.wait_until(done) || fail(what));
  }
  // Answers every question of the game on screen through taps on the right bar.
  bool play_to_results() {
    return until(
        [&] {
          if (auto right = chidon::test::bar(g, "rightoption");
              right && right->effective_alpha() > 0.9f)
            g.tap(right);
          return g.scene() == "gameOver";
        },
        "play to the results screen", 60'000);
  }
};

}  // namespace

void seed_hall_of_fame(Game& g, const std::string& account_url) {
  for (int i = 1; i <= 100; ++i) {
    const std::string name = "player" + std::to_string(100 + i);
    const std::string token = chidon::test::add_account(g, account_url, name);
    // The service takes one more win per report at most.
    for (int wins = 1; wins <= 1 + i % 5; ++wins)
      chidon::test::add_win(g, account_url, name, token, wins);
  }
}

bool walk_every_screen(const std::string& account_url) {
  std::printf("resident memory after each screen, one game from a fresh install:\n");
  std::printf("  %-52s VmRSS %6.1f MiB\n", "before the game", resident_mib());
  Game g(chidon::test::fresh_install(account_url));
  FrameMeter meter(g);
  Walk w{g, meter};
  meter.pass(500);
  auto field = g.all([](const engine::Node& n) { return n.kind == engine::NodeKind::Field; });
  if (g.scene() != "loginScreen" || field.empty()) return w.fail("open the login screen");
  w.after("login");
  chidon::test::type_into(g, field[0], "bench1");
  w.tap("ui/loginbutt.png", 0);
  w.wait([&] { return g.profile().load("username.txt") == "bench1"; }, "log in");
  w.until([&] { return g.overlay() == "helpOverlay"; }, "reach home", 2000);
  meter.pass(400);
  w.after("home with the help overlay (first visit)");
  w.tap("ui/close.png");
  w.after("home");

  const auto t0 = std::chrono::steady_clock::now();
  seed_hall_of_fame(g, account_url);
  std::printf("  (100 players with wins registered in %.1f s)\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  w.tap("ui/hall_of_fame.png", 100);
  w.wait([&] { return named(g, "row100") != nullptr; }, "fill the hall of fame");
  meter.pass(5200);
  w.after("hall of fame, 100 rows");
  w.tap("ui/goback.png");
  w.tap("ui/store.png");
  w.after("coins page");
  w.tap("ui/goback.png");
  w.tap("ui/private_game.png");
  w.after("private game page");
  w.tap("ui/goback.png");

  const std::string coins = g.profile().load("coins.txt");
  g.profile().save("coins.txt", "10");
  w.tap("ui/random_game.png");
  if (w.ok && !g.find("ui/nomoneytext.png")) w.fail("open the no-money popup");
  w.after("no-money popup");
  w.tap("ui/close.png");
  g.profile().save("coins.txt", coins);

  w.tap("ui/settings.png", 500);
  if (auto grid = named(g, "avatars"); w.ok && grid)
    drag_to_end_and_back(meter, g.app().input, grid, 240, false);
  w.after("settings with the avatar grid, all 144 drawn");
  w.tap("ui/help.png");
  w.after("help over the settings");
  w.tap("ui/close.png");
  w.tap("ui/close.png");

  // The rating prompt comes on the sixth visit of home in a run.
  w.until(
      [&] {
        if (g.overlay() != "fivestartOverlay") g.app().scenes.go("homeScreen", {}, 0);
        return g.overlay() == "fivestartOverlay";
      },
      "bring up the rating prompt", 2000);
  meter.pass(400);
  w.after("rating prompt");
  w.tap("ui/nothanksbutt.png");

  w.tap("ui/play_alone.png");
  w.play_to_results();
  meter.pass(1500);
  w.after("solo game, then its results (a record)");
  w.tap("ui/goback.png", 500);
  w.after("home again");

  // Matchmaking finds no match server on the game's port and hands over to the simulated one.
  w.tap("ui/random_game.png", 0);
  w.until([&] { return g.scene() == "gameFake"; }, "reach the simulated match", 5000);
  w.play_to_results();
  meter.pass(1500);
  w.after("simulated match, then its results");
  w.tap("ui/goback.png", 500);
  w.after("home at the end");

  const double rss = resident_mib(), peak = resident_mib("VmHWM:");
  std::printf(
      "resident memory after every screen: %.1f MiB (peak %.1f MiB), goal <= %.0f MiB: %s\n", rss,
      peak, memory_goal_mib, rss <= memory_goal_mib ? "met" : "MISSED");
  return w.ok && rss <= memory_goal_mib;
}

}  // namespace bench
