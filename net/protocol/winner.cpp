// The two winner rules of a finished match.
#include "net/protocol/winner.h"

namespace chidon::protocol {

std::optional<std::size_t> two_player_winner(std::span<const int64_t> scores) {
  int64_t top = 0;
  std::optional<std::size_t> winner;
  for (std::size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > top) {
      top = scores[i];
      winner = i;
    }
  }
  return winner;
}

std::optional<std::size_t> ranked_winner(std::span<const int64_t> scores) {
  if (scores.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < scores.size(); ++i) {
    if (scores[i] > scores[best]) best = i;
  }
  return best;
}

}  // namespace chidon::protocol
