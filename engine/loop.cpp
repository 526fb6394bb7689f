// The loop's clock: advance() walks from one due step to the next so that every timer and tween
// step runs at its exact time, in order, with network completions handled in between.
#include "engine/loop.h"

#include <algorithm>

namespace engine {

Loop::Loop() : tweens_(std::make_unique<Tweens>(*this)) {}
Loop::~Loop() {
  tweens_->cancel_all();
  // Handlers may hold objects that refer to the loop; run none of them from here on.
  io_.stop();
}

void Loop::poll_io() {
  if (io_.stopped()) io_.restart();
  io_.poll();
}

void Loop::advance(Ms ms) {
  poll_io();
  const Ms target = now_ + std::max<Ms>(ms, 0);
  for (;;) {
    auto due = tweens_->next_due();
    if (!due || *due > target) break;
    if (*due > now_) {
      now_ = *due;
      // A tween that starts at this step takes its start values from the object as it is at
      // this moment, not as it was at the last sample, however far apart the caller's steps are.
      tweens_->sample(now_);
    }
    tweens_->run_due(now_);
  }
  now_ = target;
  tweens_->sample(now_);
}

TweenId Loop::timer(Ms every, std::function<void()> fn, int iterations, std::string tag) {
  TweenSpec spec;
  spec.time = every;
  spec.iterations = iterations;
  spec.on_repeat = std::move(fn);
  spec.tag = std::move(tag);
  return tweens_->to(std::move(spec));
}

void Loop::post(std::function<void()> fn) {
  TweenSpec spec;
  spec.time = 0;
  spec.on_complete = std::move(fn);
  spec.keep_on_cancel_all = true;
  tweens_->to(std::move(spec));
}

}  // namespace engine
