// Who wins a finished match, from the players' final scores in the match's order: the rule the
// results screen shows and the match server records, written once for both.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace chidon::protocol {

// Two-player layout (a random match): the first player whose score beats every earlier one
// and 0, so a tie goes to the earlier player and nobody wins when nobody scored.
std::optional<std::size_t> two_player_winner(std::span<const int64_t> scores);

// Ranked layout (a private room): the highest score, the earliest of equal ones; there is a
// winner whenever there is a player, also when every score is 0.
std::optional<std::size_t> ranked_winner(std::span<const int64_t> scores);

}  // namespace chidon::protocol
