// Frames of a running headless game at 60 Hz of virtual time, each drawn by the game's own
// software renderer and timed against a bare SDL replay of the same copies in the same run; what
// a tick leaves over goes to the pictures screens prepare, as in the window.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "bench/bare_replay.h"
#include "engine/render.h"
#include "tests/support/harness.h"

namespace bench {

inline constexpr double frame_budget_ms = 1000.0 / 60;
inline constexpr double ratio_goal = 1.2;
inline constexpr double opening_goal_ms = 1000.0 / 30;

class FrameMeter {
 public:
  explicit FrameMeter(chidon::test::Game& g);

  // One frame: virtual time moves on by a sixtieth of a second and the frame is drawn (an
  // uncounted one only when it shows a change, as the window draws). A counted frame is timed,
  // then replayed bare and timed; every 64th counted one instead compares the two pictures pixel
  // for pixel. Then the tick's spare time, untimed. Returns the frame's own work in ms.
  double frame(bool counted = true);
  void frames(int n, bool counted = true) {
    for (int i = 0; i < n; ++i) frame(counted);
  }
  // Lets `ms` of virtual time pass with a frame drawn, untimed, every `every` ms: what a screen
  // shows over that time is drawn, in a fraction of the real time.
  void pass(engine::Ms ms, engine::Ms every = 50);
  // Lets `ms` of virtual time pass tick by tick, as in the window.
  void ticks(engine::Ms ms) { frames(int(ms * 60 / 1000), false); }

  // What a player waits for while a screen opens: `open` (a tap and what it builds) with the
  // frame after it, then each of the next `n` frames, all of a frame's work timed (the spare
  // time after it aside). Prints them against the 33 ms an opening frame may take and the
  // 16.7 ms of a tick; false when one takes longer than 33 ms or `open` failed.
  bool opening(const char* what, const std::function<bool()>& open, int n);

  // Prints the figures of the frames counted since the last report, and starts afresh; false
  // when the ratio misses its goal or a picture differed.
  bool report(const char* what);

 private:
  double timed_frame();
  void checked_frame();
  // The rest of a tick in which the frame's work took `worked_ms`, spent as the window spends it.
  void spare_time(double worked_ms);

  chidon::test::Game& g_;
  SDL_Renderer* sdl_ = nullptr;
  long long virtual_frame_ = 0;
  int counted_ = 0;
  std::vector<ClippedCopy> copies_;
  std::vector<double> engine_ms_, bare_ms_;
  std::vector<std::size_t> copy_counts_;
  std::vector<double> coverage_;
  std::vector<std::uint32_t> engine_pixels_, bare_pixels_;
  int pictures_checked_ = 0, pictures_differing_ = 0;
  engine::Renderer::Stats at_start_{};  // the renderer's counts when counting began
};

// Drags a finger over the middle of the scroll area `area`, `step` content units a frame, in
// strokes its height long, until its content has scrolled to the end, then back to the start.
void drag_to_end_and_back(FrameMeter& meter, engine::Input& input, const engine::NodePtr& area,
                          float step, bool counted = true);

// The resident memory of this process (VmRSS, or VmHWM for its peak) in MiB.
double resident_mib(const char* field = "VmRSS:");

}  // namespace bench
