// Each level's share is a uniform sample without repeats, in random order.
#include "server/draw.h"

#include <algorithm>

namespace chidon::server {

std::vector<int64_t> draw_match_questions(const bank::LevelLists& levels, std::mt19937_64& rng) {
  std::vector<int64_t> out;
  for (int level = 1; level <= 3; ++level) {
    const std::vector<int64_t>& ids = levels.level(level);
    std::vector<int64_t> share;
    std::sample(ids.begin(), ids.end(), std::back_inserter(share),
                static_cast<std::ptrdiff_t>(bank::kNeededPerLevel[level - 1]), rng);
    std::shuffle(share.begin(), share.end(), rng);
    out.insert(out.end(), share.begin(), share.end());
  }
  return out;
}

}  // namespace chidon::server
