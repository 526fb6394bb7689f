// The shared generator of the run, seeded from the wall clock in whole seconds.
#include "engine/random.h"

#include <ctime>

namespace engine {

std::time_t (*wall_clock_seconds)() = [] { return std::time(nullptr); };

void Random::seed_now() {
  seed(static_cast<std::uint32_t>(wall_clock_seconds()));
}

Random& random() {
  static Random r;
  return r;
}

}  // namespace engine
