// The cases of the conformance suite against chidon-server: each a list of steps, frames the
// hand-written client sends and what it must hear back, grouped as the Autobahn testsuite is.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/raw_ws.h"

namespace chidon::reliability::server_side {

// A case's steps. `update` waits for the server's game_update, which proves that the text
// before it was read whole and understood; `probe` sends a game_check and waits for it.
struct Step {
  enum class Kind { send, chop, pause, update, reply_may_be_lost, probe, pong, close } kind;
  Frame frame{};
  std::string payload{};
  std::vector<int> codes{};  // close: the codes allowed, 0 for a close frame without one
  int count = 1;
};

struct Case {
  std::string group;
  std::string name;
  std::vector<Step> steps;
  const char* known_fault = nullptr;
};

inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.group << ": " << c.name;
}

// The game's check, padded to exactly `n` bytes with JSON whitespace (n >= 21).
std::string check(size_t n = 21);

std::vector<Case> cases();

}  // namespace chidon::reliability::server_side
