// The frame clock's rule: owed time accumulates, whole milliseconds are paid out, a frame pays at
// most its cap.
#include "engine/frame_clock.h"

#include <algorithm>
#include <cmath>

namespace engine {

Ms FrameClock::step(double real_elapsed_ms) {
  // A clock that went backwards or a broken reading owes nothing rather than a negative step.
  if (std::isfinite(real_elapsed_ms) && real_elapsed_ms > 0) owed_ += real_elapsed_ms * speed_;
  const Ms paid = Ms(std::min(std::floor(owed_), double(max_frame_ms)));
  owed_ -= double(paid);
  return paid;
}

}  // namespace engine
