// The measured player: one real headless game (the game's own start-up, scenes and match client)
// in a child process, playing a solo game or a random match, its CPU time per question reported.
#pragma once

#include <string>

namespace chidon::bench {

struct HeadlessPlay {
  bool solo = true;  // else a random match
  std::string nickname;
  int http_port = 0, ws_port = 0;
};

// The child's whole run. On its standard output: "READY" once question 1 is about to show,
// then, after "GO" arrives on its standard input, "CPU <nanoseconds> <questions>" for the ten
// questions, or "FAIL <why>". Returns the exit status.
int run_headless_player(const HeadlessPlay& play);

// The time every question is driven with, solo and online alike: the tap 200 ms into the
// question, 1500 ms until the answer goes out, 100 ms for the question to go.
inline constexpr int kTapAtMs = 200, kAfterTapMs = 1500, kBetweenMs = 100;

}  // namespace chidon::bench
