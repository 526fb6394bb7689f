// How a backend that draws frames turns real time into steps of the loop's clock: real time
// times a speed factor, the fractions carried over, and a long gap caught up over a few frames.
#pragma once

#include "engine/loop.h"

namespace engine {

// The rule: the clock owes the caller every millisecond of real time (times `speed`); nothing
// is ever dropped, so timers keep their place against the outside world (a match's server), and
// the loop runs every timer that falls due, in order, however large a step is. A frame takes
// at most `max_frame_ms` of what is owed, so after a long gap (a hidden browser tab gets no
// frames; a laptop sleeps) one frame never has to run hours of repeating timers: the rest is
// taken on the next frames, `max_frame_ms` at a time, until the clock has caught up.
class FrameClock {
 public:
  static constexpr Ms max_frame_ms = 10'000;

  explicit FrameClock(double speed = 1) : speed_(speed) {}

  // Real milliseconds since the last call in, clock milliseconds to advance out.
  Ms step(double real_elapsed_ms);

  // Clock milliseconds still owed after the last step.
  double owed() const { return owed_; }

 private:
  double speed_;
  double owed_ = 0;
};

}  // namespace engine
