// The parts of the screens benchmark: the busiest screens timed frame by frame, the walk through
// every screen with its resident memory, and the hall of fame's hundred players they share.
#pragma once

#include "tests/support/harness.h"

namespace bench {

// The first node of the game's tree named `name` (rows, lists and grids are found by name).
inline engine::NodePtr named(chidon::test::Game& g, const std::string& name) {
  auto found = g.all([&](const engine::Node& n) { return n.name == name; });
  return found.empty() ? nullptr : found.front();
}

// Registers 100 players with one to five wins each through the Account service's HTTP API.
void seed_hall_of_fame(chidon::test::Game& g, const std::string& account_url);

// Each prints its figures; false when a goal is missed or a screen could not be reached.
bool time_avatar_grid();
bool time_hall_of_fame(const std::string& account_url);
bool time_question_reveal();
bool walk_every_screen(const std::string& account_url);

}  // namespace bench
