// 200 concurrent two-player random matches against one chidon-server on loopback, in virtual
// time at full speed: what a question costs a player's game and the server, against a solo game.
// Not run by ctest: build-*/bench/online/bench_online [--matches N] [--measured N] [--threads N]
// [--rounds N]
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/online/children.h"
#include "bench/online/headless_player.h"
#include "bench/online/wire_players.h"
#include "game/quiz_engine.h"
#include "tests/e2e/loopback.h"
#include "tests/support/harness.h"

using namespace chidon;
using namespace chidon::bench;

namespace {

struct Plan {
  int matches = 200;
  int measured = 8;  // real headless games per phase, an even number: they pair with each other
  int threads = 2;   // the server's event loops, as on the CI machine
  int rounds = 10;   // enough server clock ticks for a figure within a few per cent
};

double cpu_seconds_here() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

Clock::time_point after(int seconds) {
  return Clock::now() + std::chrono::seconds(seconds);
}

// Headless games in child processes, each past its start-up and ready for question 1.
struct MeasuredGames {
  MeasuredGames(bool solo, int count, const std::string& prefix, int http_port, int ws_port) {
    for (int i = 1; i <= count; ++i)
      games.push_back(std::make_unique<ChildProcess>(
          self_path(),
          std::vector<std::string>{"--player", solo ? "solo" : "random", prefix + std::to_string(i),
                                   std::to_string(http_port), std::to_string(ws_port)}));
    for (auto& g : games)
      if (const auto line = g->read_line(after(60)); line != "READY")
        throw std::runtime_error("a measured game: " + line);
  }
  void go() {
    for (auto& g : games) g->write_line("GO");
  }
  // Each game's CPU seconds per question.
  std::vector<double> per_question() {
    std::vector<double> out;
    for (auto& g : games) {
      const std::string line = g->read_line(after(120));
      long long ns = 0;
      int questions = 0;
      if (std::sscanf(line.c_str(), "CPU %lld %d", &ns, &questions) != 2 || questions <= 0)
        throw std::runtime_error("a measured game: " + line);
      out.push_back(double(ns) * 1e-9 / questions);
    }
    return out;
  }
  std::vector<std::unique_ptr<ChildProcess>> games;
};

// Runs the loop's network until `done` holds; throws at the deadline.
template <class Done>
void run_until(engine::Loop& loop, Done done, int seconds, const char* what) {
  const auto until = after(seconds);
  while (!done()) {
    if (Clock::now() > until) throw std::runtime_error(what);
    loop.io().run_for(std::chrono::milliseconds(2));
  }
}

Plan parse(int argc, char** argv) {
  Plan p;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    const int value = std::atoi(argv[i + 1]);
    if (flag == "--matches") p.matches = std::max(1, value);
    if (flag == "--measured") p.measured = std::max(2, value / 2 * 2);
    if (flag == "--threads") p.threads = std::max(1, value);
    if (flag == "--rounds") p.rounds = std::max(1, value);
  }
  p.measured = std::min(p.measured, 2 * p.matches);
  return p;
}

// What the rounds add up to.
struct Totals {
  std::vector<double> solo, real;  // CPU seconds per question of each measured game
  double server = 0, wire = 0;     // CPU seconds while the matches ran
  double wall = 0;
};

// One round: every match paired before any of them starts its first question, and the solo
// games played beside them, so that both kinds of measured game share the machine alike.
void play_round(const Plan& plan, const ChildProcess& server, int http, int ws, int round,
                Totals& t) {
  // Guests, as new players are, so every name is claimed by its first handshake; the digits
  // after the round keep the three kinds of player apart.
  const std::string prefix = "guest" + std::to_string(round);
  MeasuredGames solo(true, plan.measured, prefix + "1", http, ws);
  MeasuredGames real(false, plan.measured, prefix + "2", http, ws);
  const int wire_count = 2 * plan.matches - plan.measured;
  engine::Loop loop;
  WirePlayers wire(loop, ws, wire_count, prefix + "3");
  run_until(
      loop, [&] { return wire.started() == wire_count; }, 60, "the wire players not paired");

  const double server_before = server.cpu_seconds(), here_before = cpu_seconds_here();
  const auto wall_before = Clock::now();
  real.go();
  wire.go();
  solo.go();
  run_until(
      loop, [&] { return wire.finished() + wire.failed() == wire_count; }, 120,
      "the wire players' matches did not end");
  t.wire += cpu_seconds_here() - here_before;
  for (double q : real.per_question()) t.real.push_back(q);
  for (double q : solo.per_question()) t.solo.push_back(q);
  t.server += server.cpu_seconds() - server_before;
  t.wall += std::chrono::duration<double>(Clock::now() - wall_before).count();
  if (wire.failed() > 0)
    throw std::runtime_error(std::to_string(wire.failed()) + " wire players failed");
}

void print(const Plan& plan, const Totals& t) {
  const int wire_count = 2 * plan.matches - plan.measured;
  const double questions = double(plan.rounds) * kQuestionsPerGame;
  const double solo_q = median(t.solo), real_q = median(t.real);
  const double server_q = t.server / (2.0 * plan.matches * questions);
  const double wire_q = wire_count > 0 ? t.wire / (double(wire_count) * questions) : 0;
  std::printf(
      "%d rounds of %d concurrent two-player random matches on loopback: %d players in headless\n"
      "games, %d on the game's match client alone; chidon-server with %d event loops.\n"
      "Matches ran %.2f s in all; the server's CPU time is %.0f clock ticks.\n\n",
      plan.rounds, plan.matches, plan.measured, wire_count, plan.threads, t.wall,
      t.server * double(::sysconf(_SC_CLK_TCK)));
  std::printf("%-52s %9s %9s\n", "CPU per question per player", "µs", "ratio");
  const auto row = [&](const char* what, double q) {
    std::printf("%-52s %9.1f %9.2f\n", what, q * 1e6, q / solo_q);
  };
  row("solo game, headless (the yardstick)", solo_q);
  row("random match, headless game (game side)", real_q);
  if (wire_count > 0) row("random match, the match client alone (no screen)", wire_q);
  row("chidon-server, its share for one player", server_q);
  std::printf("\nthe server's part of an online player's question: %.0f%% of server + game\n",
              100 * server_q / (server_q + real_q));
}

int run(const Plan& plan) {
  test::TempDir dir;
  const int http = test::free_port(), ws = test::free_port();
  ChildProcess server(CHIDON_SERVER_BIN,
                      {"--bind", "127.0.0.1", "--http-port", std::to_string(http), "--ws-port",
                       std::to_string(ws), "--db", dir.path() + "/accounts.db", "--questions",
                       std::string(CHIDON_SOURCE_ASSETS) + "/sqlite.db", "--servers", "127.0.0.1",
                       "--threads", std::to_string(plan.threads), "--quiet",
                       // Every player here comes from 127.0.0.1, claims a guest name and
                       // plays at full speed.
                       "--connections-per-address", "0", "--messages-per-second", "0",
                       "--nickname-checks-per-minute", "0"});
  for (int port : {http, ws}) e2e::LoopbackSocket(port, after(20));
  Totals t;
  for (int r = 1; r <= plan.rounds; ++r) play_round(plan, server, http, ws, r, t);
  print(plan, t);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--player") == 0) {
    HeadlessPlay play{std::strcmp(argv[2], "solo") == 0, argv[3], std::atoi(argv[4]),
                      std::atoi(argv[5])};
    return run_headless_player(play);
  }
  ::signal(SIGPIPE, SIG_IGN);
  try {
    return run(parse(argc, argv));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_online: %s\n", e.what());
    return 1;
  }
}
