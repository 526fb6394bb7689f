// The ten questions of a match: five of level 1, three of level 2, two of level 3, in
// that order, all distinct, drawn from the same bank the game holds.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "core/bank/question_bank.h"

namespace chidon::server {

// Requires the level sizes that the bank reader already guarantees.
std::vector<int64_t> draw_match_questions(const bank::LevelLists& levels, std::mt19937_64& rng);

}  // namespace chidon::server
