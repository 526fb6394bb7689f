// Frame timing of a running game: the real frame, drawn once as the game draws it with its copies
// recorded, against the bare replay of those copies straight after.
#include "bench/screens/frame_meter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <string>

#include "engine/render.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

// Takes the values by copy, so sorting leaves the caller's frame order alone. The rank is rounded
// to the nearest element with no interpolation: for 4 values and q 0.5, 0.5 * 3 + 0.5 = 2 picks
// the third smallest. An empty list gives 0.
double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(q * double(v.size() - 1) + 0.5))];
}

// How many screens' worth of pixels the copies of a frame cover, clips and the screen's edges
// taken into account: what the software renderer has to blend.
double screens_covered(SDL_Renderer* sdl, const std::vector<ClippedCopy>& copies) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(sdl, &w, &h);
  const SDL_Rect screen{0, 0, w, h};
  double pixels = 0;
  for (const ClippedCopy& k : copies) {
    SDL_Rect shown{};
    // A clip may itself reach past the screen, so what it leaves is cut to the screen again below;
    // a copy wholly outside either one adds nothing.
    if (!SDL_IntersectRect(&k.copy.dst, k.clipped ? &k.clip : &screen, &shown)) continue;
    if (SDL_IntersectRect(&shown, &screen, &shown)) pixels += double(shown.w) * shown.h;
  }
  // Overlapping copies each count in full, so a full background under a half-screen panel gives
  // 1.5.
  return w > 0 && h > 0 ? pixels / (double(w) * h) : 0;
}

// The copies of a frame that cost the bare loop most, each drawn and flushed on its own.
void print_dearest(SDL_Renderer* sdl, const std::vector<ClippedCopy>& copies, std::size_t most) {
  std::vector<std::pair<double, std::size_t>> cost;
  for (std::size_t i = 0; i < copies.size(); ++i) {
    const ClippedCopy& k = copies[i];
    // Set for each copy, also to null, since a clip stays on the renderer until it is changed.
    SDL_RenderSetClipRect(sdl, k.clipped ? &k.clip : nullptr);
    const auto t0 = Clock::now();
    bare_piece(sdl, k.copy);
    // SDL may queue draws; flushing inside the timed span charges this copy with its own blending.
    SDL_RenderFlush(sdl);
    cost.push_back({ms_since(t0), i});
  }
  // Sorting through reverse iterators puts the dearest first; the index kept beside each cost
  // leads back to its copy.
  std::sort(cost.rbegin(), cost.rend());
  std::printf("  dearest copies of the last frame, each flushed on its own:\n");
  for (std::size_t j = 0; j < std::min(most, cost.size()); ++j) {
    const engine::CopyRecord& c = copies[cost[j].second].copy;
    // A copy without a source rectangle uses the whole texture, so the texture's size is printed
    // for it; a fill has no texture and keeps its target size.
    int w = c.dst.w, h = c.dst.h;
    if (c.texture) SDL_QueryTexture(c.texture, nullptr, nullptr, &w, &h);
    std::printf("    %-4s %4dx%-4d to %4dx%-4d at alpha %3d: %6.2f ms\n",
                c.texture ? "copy" : "fill", c.has_src ? c.src.w : w, c.has_src ? c.src.h : h,
                c.dst.w, c.dst.h, c.alpha, cost[j].first);
  }
}

void read_pixels(SDL_Renderer* sdl, std::vector<std::uint32_t>& out) {
  int w = 0, h = 0;
  SDL_GetRendererOutputSize(sdl, &w, &h);
  // Sized afresh from the output, four bytes a pixel, so two reads of the same renderer can be
  // compared as whole vectors.
  out.assign(std::size_t(w) * std::size_t(h), 0);
  SDL_RenderReadPixels(sdl, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), w * 4);
}

}  // namespace

FrameMeter::FrameMeter(chidon::test::Game& g) : g_(g) {
  // The headless backend makes its software renderer with the first frame.
  g_.app().draw_frame();
  sdl_ = g_.app().renderer()->sdl();
  // As in the window: files are read on other cores.
  g_.app().renderer()->decode_elsewhere(true);
}

double FrameMeter::frame(bool counted) {
  const auto t0 = Clock::now();
  // Times are taken from the frame number, not summed from a rounded step: the frames fall at 0,
  // 16, 33 and 50 ms, so steps of 16 and 17 ms add up to exactly 1000 ms in 60 frames.
  const auto at = [](long long n) { return engine::Ms(n * 1000 / 60); };
  g_.advance(at(virtual_frame_ + 1) - at(virtual_frame_));
  ++virtual_frame_;
  double worked = 0;
  if (!counted) {
    if (g_.app().frame_wanted()) {
      g_.app().draw_frame();
      SDL_RenderFlush(sdl_);
    }
    // Includes advancing the game, and is that alone when no frame was wanted; a counted frame
    // returns its drawing time only.
    worked = ms_since(t0);
  } else {
    // The first counted frame after a report takes the renderer's counts that the next report
    // subtracts.
    if (counted_ == 0) at_start_ = g_.app().renderer()->stats();
    // The old value of the counter is tested, so the 2nd, 66th and 130th counted frames are
    // compared; the first is timed, which gives even a short run a timing.
    if (counted_++ % 64 == 1) {
      checked_frame();
    } else {
      worked = timed_frame();
    }
  }
  spare_time(worked);
  return worked;
}

void FrameMeter::spare_time(double worked_ms) {
  // Negative when the frame took longer than a tick, which puts the deadline in the past.
  const auto left = std::chrono::duration<double, std::milli>(engine::work_per_tick) -
                    std::chrono::duration<double, std::milli>(worked_ms);
  g_.app().use_spare_time(Clock::now() + std::chrono::duration_cast<Clock::duration>(left));
}

void FrameMeter::pass(engine::Ms ms, engine::Ms every) {
  for (engine::Ms done = 0; done < ms; done += every) {
    const auto t0 = Clock::now();
    // The last step is cut short so that exactly `ms` passes: 120 ms by 50 runs as 50, 50 and 20.
    g_.advance(std::min(every, ms - done));
    g_.app().draw_frame();
    SDL_RenderFlush(sdl_);
    spare_time(ms_since(t0));
  }
}

bool FrameMeter::opening(const char* what, const std::function<bool()>& open, int n) {
  // A copy, so these counts stay as they were before the tap while the renderer goes on counting.
  const auto before = g_.app().renderer()->stats();
  const auto t0 = Clock::now();
  if (!open()) {
    std::printf("  could not open %s\n", what);
    return false;
  }
  const double tapped = ms_since(t0);
  const double first = tapped + frame(false);
  const auto made = g_.app().renderer()->stats();
  double worst = 0;
  int over_tick = first > frame_budget_ms;
  long long read = 0;
  for (int i = 0; i < n; ++i) {
    const auto s = g_.app().renderer()->stats();
    const double ms = frame(false);
    read += g_.app().renderer()->stats().decoded_images - s.decoded_images;
    worst = std::max(worst, ms);
    over_tick += ms > frame_budget_ms;
  }
  // Judged by the opening goal, not the tick: a 20 ms frame adds to over_tick but still meets it.
  const bool met = std::max(first, worst) <= opening_goal_ms;
  std::printf(
      "opening %s: the tap and its frame %.1f ms (%lld images scaled, %lld files read, %lld "
      "texts laid out; %lld pictures made ahead before it), the worst of the next %d frames "
      "%.1f ms (%lld files read); %d frames over %.1f ms (goal <= %.1f: %s)\n",
      what, first, made.scaled_images - before.scaled_images,
      made.decoded_images - before.decoded_images, made.text_renders - before.text_renders,
      before.prepared_images, n, worst, read, over_tick, frame_budget_ms, opening_goal_ms,
      met ? "met" : "NOT met");
  return met;
}

double FrameMeter::timed_frame() {
  auto t0 = Clock::now();
  {
    // The recorder's scope ends before the flush and the replay, so only the game's own drawing is
    // recorded.
    CopyRecorder recording(sdl_, copies_);
    g_.app().draw_frame();
  }
  SDL_RenderFlush(sdl_);
  const double engine_ms = ms_since(t0);
  engine_ms_.push_back(engine_ms);
  t0 = Clock::now();
  bare_frame(sdl_, copies_);
  bare_ms_.push_back(ms_since(t0));
  copy_counts_.push_back(copies_.size());
  coverage_.push_back(screens_covered(sdl_, copies_));
  return engine_ms;
}

// Stores no times, because reading pixels back would distort them; both pictures come from the
// same renderer, one after the other.
void FrameMeter::checked_frame() {
  {
    CopyRecorder recording(sdl_, copies_);
    g_.app().draw_frame();
  }
  read_pixels(sdl_, engine_pixels_);
  bare_frame(sdl_, copies_);
  read_pixels(sdl_, bare_pixels_);
  ++pictures_checked_;
  pictures_differing_ += engine_pixels_ != bare_pixels_;
}

bool FrameMeter::report(const char* what) {
  const std::size_t n = engine_ms_.size();
  std::vector<double> ratios(n);
  for (std::size_t i = 0; i < n; ++i) ratios[i] = engine_ms_[i] / bare_ms_[i];
  const double engine_total = std::accumulate(engine_ms_.begin(), engine_ms_.end(), 0.0);
  const double bare_total = std::accumulate(bare_ms_.begin(), bare_ms_.end(), 0.0);
  // A ratio of totals, so costly frames weigh more: 10 ms against 5 and 1 ms against 1 give 11 / 6
  // = 1.83, not the mean of 1.5.
  const double ratio = bare_total > 0 ? engine_total / bare_total : 0;
  std::vector<double> copies(copy_counts_.begin(), copy_counts_.end());
  const double median = quantile(engine_ms_, 0.5), p95 = quantile(engine_ms_, 0.95);
  // Without timed frames the ratio is 0 and would pass, hence the check on n.
  const bool met = n > 0 && ratio <= ratio_goal && pictures_differing_ == 0;

  std::printf(
      "%s: %zu timed frames; a frame (median) is %.0f texture copies covering %.1f "
      "screens of pixels\n",
      what, n, quantile(copies, 0.5), quantile(coverage_, 0.5));
  std::printf("  engine   %7.3f ms median, %7.3f p95, %7.3f worst, %8.1f ms in all\n", median, p95,
              quantile(engine_ms_, 1), engine_total);
  std::printf("  bare SDL %7.3f ms median, %7.3f p95, %7.3f worst, %8.1f ms in all\n",
              quantile(bare_ms_, 0.5), quantile(bare_ms_, 0.95), quantile(bare_ms_, 1), bare_total);
  std::printf(
      "  ratio %.3f over all frames (goal <= %.1f: %s); per frame: median %.3f, p95 %.3f, "
      "worst %.3f\n",
      ratio, ratio_goal, ratio <= ratio_goal ? "met" : "MISSED", quantile(ratios, 0.5),
      quantile(ratios, 0.95), quantile(ratios, 1));
  std::printf("  budget: the median frame takes %.0f%% of %.1f ms, the p95 frame %.0f%%\n",
              100 * median / frame_budget_ms, frame_budget_ms, 100 * p95 / frame_budget_ms);
  std::printf("  pictures: %d of %d checked frames identical to the bare replay\n",
              pictures_checked_ - pictures_differing_, pictures_checked_);
  print_dearest(sdl_, copies_, 3);
  const engine::Renderer::Stats& now = g_.app().renderer()->stats();
  std::printf("  made while counting: %lld scaled images, %lld text textures\n",
              now.scaled_images - at_start_.scaled_images,
              now.text_renders - at_start_.text_renders);
  engine_ms_.clear(), bare_ms_.clear(), copy_counts_.clear(), coverage_.clear();
  // Zeroing counted_ also makes the next counted frame take new starting counts.
  counted_ = pictures_checked_ = pictures_differing_ = 0;
  return met;
}

void drag_to_end_and_back(FrameMeter& meter, engine::Input& input, const engine::NodePtr& area,
                          float step, bool counted) {
  const engine::Node::Rect b = area->bounds();
  // The stroke stays half a step inside the area at both ends.
  const float x = b.x + b.w / 2, high = b.y + step / 2, low = b.y + b.h - step / 2;
  for (const float dir : {-1.0f, 1.0f}) {  // the finger goes up: the content follows it
    // Strokes repeat until one scrolls nothing, so each direction ends with a stroke that finds
    // the content already at its end.
    for (bool moved = true; moved;) {
      moved = false;
      float y = dir < 0 ? low : high;
      input.press(x, y);
      meter.frame(counted);
      // In an area 400 high from 0, a step of 64 runs from 368 down to 48 in five moves; a sixth
      // would pass the limit of 32.
      while (dir < 0 ? y - step >= high : y + step <= low) {
        const float before = area->scroll_y;
        y += dir * step;
        input.move(x, y);
        meter.frame(counted);
        // An unchanged offset ends the stroke early, but `moved` keeps what earlier moves in it
        // achieved.
        if (area->scroll_y == before) break;
        moved = true;
      }
      input.release(x, y);
      meter.frame(counted);
    }
  }
}

// `field` must be the start of the line with its colon; the number after it is read up to its
// unit, so 153600 kB gives 150. A field that isn't found gives 0.
double resident_mib(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t len = std::strlen(field);
  while (std::getline(status, line))
    if (line.compare(0, len, field) == 0) return std::stod(line.substr(len)) / 1024;  // kB
  return 0;
}

}  // namespace bench
