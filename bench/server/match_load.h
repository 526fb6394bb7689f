// The match load: players that answer and send game_check once a second as the game
// does, against chidon-server or against a bare echo server driven the same way.
#pragma once

#include <chrono>
#include <cstdint>

namespace chidon::bench {

struct LoadResult {
  uint64_t messages_sent = 0;      // to the server, during the measured window
  uint64_t messages_received = 0;  // from the server, during the window
  double p99_ms = 0;               // game_check to the next game_update (or its echo)
  double p50_ms = 0;
  int connected = 0;
  // The load generator's own CPU time in the window, and the cores it had: a generator near
  // all of them measures itself, not the server.
  double generator_cpu = 0;
  unsigned generator_cores = 0;
};

struct LoadPlan {
  int ws_port = 0;
  int players = 4000;
  bool echo = false;
  // Players arrive evenly over `arrival` (zero: in waves of 200 as fast as they connect), and
  // the window opens `warmup` after the last has connected. An arrival as long as a match keeps
  // the matches' ends, and so the players' returns, spread out as real players' are.
  std::chrono::seconds arrival{0};
  std::chrono::seconds warmup{5};
  std::chrono::seconds window{15};
  unsigned client_threads = 2;
  unsigned generator_cores = 0;  // that the client threads run on, for the figure above
};

// Runs the load; `on_window_start` and `on_window_end` let the caller read the server's
// CPU time at the edges of the measured window.
class WindowHooks {
 public:
  virtual ~WindowHooks() = default;
  virtual void connected() = 0;
  virtual void window_start() = 0;
  virtual void window_end() = 0;
};

LoadResult run_match_load(const LoadPlan& plan, WindowHooks& hooks);

// The bare Beast echo server, run in a child: every text message comes straight back.
int serve_echo(unsigned threads);

}  // namespace chidon::bench
