// The game's shared pseudo-random generator: seeded with whole seconds, it draws whole
// numbers uniformly from a range.
#pragma once

#include <cstdint>
#include <ctime>
#include <random>

namespace engine {

class Random {
 public:
  void seed(std::uint32_t s) { gen_.seed(s); }
  // Seeds with the wall clock in whole seconds.
  void seed_now();
  // A whole number in [lo, hi], every value equally likely.
  int range(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }

 private:
  std::mt19937 gen_{1};
};

Random& random();

// The wall clock that seed_now() reads; tests may replace it.
extern std::time_t (*wall_clock_seconds)();

}  // namespace engine
