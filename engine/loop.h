// The one event thread: a millisecond clock that only the loop advances, timers and tweens
// at exact times on it, and network I/O polled on the same thread between clock steps.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/tween.h"

namespace engine {

using Ms = std::int64_t;

class Loop {
 public:
  Loop();
  ~Loop();
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;

  // Milliseconds since the loop was made; moves only through advance().
  Ms now() const { return now_; }

  // Moves the clock forward by `ms`, running every timer and tween step that falls due, in
  // time order (ties in the order they were scheduled), then samples every running tween.
  // Network completions that are ready are handled first, at the current time.
  void advance(Ms ms);

  // Handles ready network completions without moving the clock.
  void poll_io();

  // Tweens and timers (a timer is a tween without a target).
  Tweens& tweens() { return *tweens_; }

  // A timer: `fn` runs every `every` ms, `iterations` times (0 = without end).
  TweenId timer(Ms every, std::function<void()> fn, int iterations = 1, std::string tag = {});

  // Runs `fn` once the current event has been handled, at the current time.
  void post(std::function<void()> fn);

  boost::asio::io_context& io() { return io_; }

 private:
  friend class Tweens;
  Ms now_ = 0;
  boost::asio::io_context io_;
  std::unique_ptr<Tweens> tweens_;
};

}  // namespace engine
