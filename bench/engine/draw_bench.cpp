// What the renderer adds to SDL: each scene is drawn by the engine and by a bare loop of SDL
// calls drawing the same picture the cheapest way, with the same software renderer.
#include <SDL2/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench/bare_replay.h"
#include "engine/node.h"
#include "engine/render.h"
#include "engine/screenshot.h"
#include "engine/text.h"

using namespace engine;
using bench::bare_frame;
using bench::record;

namespace {

constexpr int screen_w = 1080, screen_h = 1920;
// The game's Hebrew font: the labels are drawn as the game draws its own.
constexpr const char* hebrew = "fonts/OpenSansHebrew-Regular.ttf";

void engine_frame(Renderer& r, const NodePtr& root) {
  r.draw(root);
  SDL_RenderFlush(r.sdl());
}

constexpr int rounds = 12, frames_per_round = 40;
constexpr int timed_frames = rounds * frames_per_round;

// The quickest per-frame time of each of two loops over several rounds, taking turns so that
// neither gets a warmer machine.
std::pair<double, double> race(const std::function<void()>& first,
                               const std::function<void()>& second) {
  using clock = std::chrono::steady_clock;
  first();
  second();
  double best_first = 1e9, best_second = 1e9;
  for (int round = 0; round < rounds; ++round) {
    for (int pass = 0; pass < 2; ++pass) {
      const auto& fn = pass == 0 ? first : second;
      const auto t0 = clock::now();
      for (int f = 0; f < frames_per_round; ++f) fn();
      const double ms =
          std::chrono::duration<double, std::milli>(clock::now() - t0).count() / frames_per_round;
      double& best = pass == 0 ? best_first : best_second;
      best = std::min(best, ms);
    }
  }
  return {best_first, best_second};
}

void report(const char* what, std::pair<double, double> t) {
  std::printf("%s: engine %.3f ms, bare SDL %.3f ms per frame, ratio %.3f (goal <= 1.2)\n", what,
              t.first, t.second, t.first / t.second);
}

// The pixels of the frame on the target, and how many of them differ from `other`.
std::vector<std::uint32_t> pixels(SDL_Renderer* sdl) {
  std::vector<std::uint32_t> out(std::size_t(screen_w) * screen_h);
  SDL_RenderReadPixels(sdl, nullptr, SDL_PIXELFORMAT_ARGB8888, out.data(), screen_w * 4);
  return out;
}
long long differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  long long n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// The engine's frame and the bare one, pixel for pixel.
void compare_pictures(Renderer& r, const NodePtr& root,
                      const std::vector<bench::ClippedCopy>& copies) {
  engine_frame(r, root);
  const auto drawn = pixels(r.sdl());
  bare_frame(r.sdl(), copies);
  std::printf("  pictures: %lld of %d pixels differ (goal 0)\n", differing(drawn, pixels(r.sdl())),
              screen_w * screen_h);
}

// A menu under an overlay: the pulsing background part-way through its pulse, opaque buttons, a
// full-screen dim layer and a rounded panel.
void dimmed_menu(Renderer& r) {
  auto root = group();
  auto bg = image("ui/bg.png", screen_w, screen_h);
  bg->x = screen_w / 2.0f, bg->y = screen_h / 2.0f;
  bg->xscale = bg->yscale = 1.23f;
  root->insert(bg);
  for (int i = 0; i < 4; ++i) {
    auto b = image("ui/play_alone.png", 700, 180);
    b->x = screen_w / 2.0f, b->y = 600.0f + i * 220;
    root->insert(b);
  }
  auto dim = rect(screen_w, screen_h, {0, 0, 0, 150});
  dim->x = screen_w / 2.0f, dim->y = screen_h / 2.0f;
  root->insert(dim);
  auto panel = rect(900, 1200, {255, 255, 255, 255}, 40);
  panel->x = screen_w / 2.0f, panel->y = screen_h / 2.0f;
  root->insert(panel);
  const auto copies = record(r, root);
  auto t = race([&] { engine_frame(r, root); }, [&] { bare_frame(r.sdl(), copies); });
  std::printf("menu under a dim layer, background pulsing: %zu pieces\n", copies.size());
  report("  draw cost", t);
  compare_pictures(r, root, copies);
}

// 500 objects in rows of 20: sheet avatars, emojis, Hebrew labels and rounded bars, all at
// sizes other than their files'; the last five rows lie below the screen and every 25th
// object is fully transparent.
void five_hundred(Renderer& r) {
  auto root = group();
  for (int i = 0; i < 500; ++i) {
    NodePtr n;
    switch (i % 4) {
      case 0:
        n = frame("avatars/all_sheet.png", i % 144 + 1, 90, 90, 48, 48);
        break;
      case 1:
        n = image("emojis/happy.png", 40, 40);
        break;
      case 2:
        n = text("שחקן " + std::to_string(i), hebrew, 16);
        break;
      default:
        n = rect(50, 30, {55, 65, 176, 255}, 8);
        break;
    }
    n->x = float(i % 20) * 54 + 27, n->y = float(i / 20) * 96 + 48;
    if (i % 25 == 24) n->alpha = 0;
    root->insert(n);
  }
  const auto copies = record(r, root);
  const long long scaled = r.stats().scaled_images;
  auto t = race([&] { engine_frame(r, root); }, [&] { bare_frame(r.sdl(), copies); });
  std::printf("frame of 500 objects: %zu copies\n", copies.size());
  report("  draw cost", t);
  compare_pictures(r, root, copies);
  std::printf("  images scaled: %lld (one per file and size), %lld more in %d timed frames\n",
              scaled, r.stats().scaled_images - scaled, timed_frames);
}

// The avatar chooser: 144 avatars of a quarter of the screen's width in a scroll area the
// height of the screen, of which a quarter shows.
void avatar_grid(Renderer& r) {
  const float cell = screen_w / 4.5f;
  auto area = scroll(screen_w, screen_h), shown = scroll(screen_w, screen_h);
  area->scroll_y = shown->scroll_y = cell / 2;
  for (int i = 0; i < 144; ++i) {
    auto a = image("avatars/" + std::to_string(i + 1) + ".png", cell, cell);
    a->x = (screen_w - 4 * cell) / 2 + (i % 4 + 0.5f) * cell;
    a->y = (i / 4 + 0.5f) * cell;
    area->insert(a);
    if (a->y + cell / 2 > area->scroll_y && a->y - cell / 2 < area->scroll_y + screen_h) {
      auto twin = image(a->resource, cell, cell);
      twin->x = a->x, twin->y = a->y;
      shown->insert(twin);
    }
  }
  const auto copies = record(r, area);
  auto t = race([&] { engine_frame(r, area); }, [&] { bare_frame(r.sdl(), copies); });
  std::printf("avatar grid of 144 in a scroll area: %zu copies (%zu on screen)\n", copies.size(),
              shown->children.size());
  report("  draw cost", t);
  auto culled = race([&] { engine_frame(r, area); }, [&] { engine_frame(r, shown); });
  std::printf("  the 144-avatar grid against a tree of only the %zu that show: ratio %.3f\n",
              shown->children.size(), culled.first / culled.second);
}

// A screen of 20 Hebrew lines over 600 frames: rendered once, then only copied.
void twenty_lines(Renderer& r) {
  auto screen = group();
  for (int i = 0; i < 20; ++i) {
    auto t = text("שאלה " + std::to_string(i + 1) + ": מי כתב את \"Hamlet\"?", hebrew, 48);
    t->x = screen_w / 2.0f, t->y = 80.0f + i * 90;
    screen->insert(t);
  }
  const long long renders = r.stats().text_renders, layouts = layout_count();
  for (int f = 0; f < 600; ++f) r.draw(screen);
  std::printf("20 Hebrew lines over 600 frames: %lld text renders, %lld layouts\n",
              r.stats().text_renders - renders, layout_count() - layouts);
  const auto copies = record(r, screen);
  auto t = race([&] { engine_frame(r, screen); }, [&] { bare_frame(r.sdl(), copies); });
  report("  draw cost", t);
}

}  // namespace

int main() {
  set_assets_dir(CHIDON_SOURCE_ASSETS);
  SDL_Surface* target = nullptr;
  SDL_Renderer* sdl = make_software_renderer(screen_w, screen_h, &target);
  if (!sdl) {
    std::fprintf(stderr, "no software renderer: %s\n", SDL_GetError());
    return 1;
  }
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(sdl, &info);
  std::printf("renderer: %s, %dx%d content\n", info.name, screen_w, screen_h);
  {
    Renderer r(sdl);
    r.set_viewport(screen_w, screen_h);
    dimmed_menu(r);
    five_hundred(r);
    avatar_grid(r);
    twenty_lines(r);
  }
  SDL_DestroyRenderer(sdl);
  SDL_FreeSurface(target);
  return 0;
}
