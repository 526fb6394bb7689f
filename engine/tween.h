// Tweens of a display object's opacity, position, size, scale and rotation, and timers (tweens
// without a target), scheduled at exact times on the loop's clock and stopped by id or tag.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class Node;
class Loop;
using Ms = std::int64_t;
using TweenId = std::uint64_t;

enum class Easing {
  Linear,
  InQuad,
  OutQuad,
  InOutQuad,
  OutBack,
  ThereAndBack,  // reaches the end value half-way through each iteration and returns
};

// Pure easing of normalised time t in [0, 1].
double ease(Easing easing, double t);

struct TweenSpec {
  std::weak_ptr<Node> target;  // empty: a timer
  std::optional<float> alpha, x, y, w, h, xscale, yscale, rotation;
  Ms time = 500;       // one iteration
  Ms delay = 0;        // before the first iteration
  int iterations = 1;  // 0 = without end
  Easing easing = Easing::Linear;
  std::string tag;
  std::function<void()> on_repeat;    // at the end of every iteration, the last included
  std::function<void()> on_complete;  // after the last iteration
  // The engine's own steps (scene fades, posted calls) survive cancel_all().
  bool keep_on_cancel_all = false;
};

class Tweens {
 public:
  explicit Tweens(Loop& loop);
  ~Tweens();

  TweenId to(TweenSpec spec);
  void cancel(TweenId id);
  void cancel_tag(const std::string& tag);
  void cancel_all();
  bool running(TweenId id) const;
  std::size_t count() const;

  // Used by the loop: the time of the next step that is due, if any.
  std::optional<Ms> next_due() const;
  // Runs every step due at exactly `now` (the loop has set its clock to it).
  void run_due(Ms now);
  // Writes every running tween's value for `now` into its target.
  void sample(Ms now);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace engine
