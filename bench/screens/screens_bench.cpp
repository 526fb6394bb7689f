// The menus' and the quiz's budget: the busiest screens' frames against a bare SDL replay of the
// same pixels, and the resident memory of a game that has been through every screen.
#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/screens/frame_meter.h"
#include "bench/screens/tour.h"
#include "engine/render.h"

namespace {

void print_renderer() {
  chidon::test::Game g;
  g.app().draw_frame();
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(g.app().renderer()->sdl(), &info);
  SDL_version v{};
  SDL_GetVersion(&v);
  std::printf("renderer: %s (SDL %d.%d.%d), %dx%d content, headless backend\n", info.name, v.major,
              v.minor, v.patch, g.app().options.width, g.app().options.height);
}

}  // namespace

// With no argument both parts run; "memory" or "frames" runs only that one (for a profiler).
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  const auto t0 = std::chrono::steady_clock::now();
  // The hall of fame is filled by win reports far faster than matches could be played.
  chidon::test::Server server({"--simulated-match-seconds", "0"});
  bool met = true;
  // Memory first, while the process holds nothing but the one game.
  if (only != "frames") met &= bench::walk_every_screen(server.account_url());
  if (only != "memory") {
    // The hall of fame is the walk's to fill; without the walk it is filled here.
    if (only == "frames") {
      chidon::test::Game g;
      bench::seed_hall_of_fame(g, server.account_url());
    }
    std::printf("\n");
    print_renderer();
    std::printf("frame time against the bare loop (goal <= %.1f) and the %.1f ms budget:\n",
                bench::ratio_goal, bench::frame_budget_ms);
    met &= bench::time_avatar_grid();
    met &= bench::time_hall_of_fame(server.account_url());
    met &= bench::time_question_reveal();
  }
  std::printf("\nall goals %s; %.0f s in all\n", met ? "met" : "NOT met",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  return 0;
}
