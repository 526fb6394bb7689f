// Start-up steps 1 to 14 on the headless backend with the full question bank, as a ratio to
// reading every row of `quests` with the SQLite C API alone in the same run; and the bank's
// resident bytes per question beside the database file's size per question.
#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <malloc.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/globals.h"
#include "core/startup.h"
#include "engine/app.h"
#include "game/register.h"
#include "screens/register.h"

namespace {

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

double bare_read(const std::string& db_path) {
  auto t = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM quests", -1, &st, nullptr);
  std::size_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW)
    for (int c = 0; c < sqlite3_column_count(st); ++c)
      if (auto* s = sqlite3_column_text(st, c))
        bytes += std::string(reinterpret_cast<const char*>(s)).size();
  sqlite3_finalize(st);
  sqlite3_close(db);
  if (bytes == 0) std::puts("no rows?");
  return ms_since(t);
}

// A headless game with a fresh profile whose Account service is never reached.
engine::Options options(const std::filesystem::path& profile) {
  engine::Options o;
  o.program = chidon::program();
  o.headless = true;
  o.profile_dir = profile.string();
  return o;
}

chidon::Overrides unreachable_account() {
  chidon::Overrides o;
  o.account_url = "http://127.0.0.1:9";
  return o;
}

}  // namespace

int main() {
  const std::string assets = CHIDON_SOURCE_ASSETS;
  const std::string db = assets + "/sqlite.db";
  const int runs = 20;
  // The fastest of the runs: the machine may be busy with other work.
  double bare = 1e9, start = 1e9;
  auto profile = std::filesystem::temp_directory_path() / "chidon-bench-profile";
  for (int i = 0; i < runs; ++i) {
    bare = std::min(bare, bare_read(db));
    std::filesystem::remove_all(profile);
    engine::App app(options(profile));
    chidon::register_screens(app.scenes);
    chidon::register_game(app.scenes);
    auto t = std::chrono::steady_clock::now();
    if (!chidon::start_up(app, unreachable_account())) return 1;
    start = std::min(start, ms_since(t));
  }
  // Headless start to the first scene drawn, against a program that only initialises SDL.
  double sdl_only = 1e9, to_first_frame = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t = std::chrono::steady_clock::now();
    SDL_Init(0);
    IMG_Init(IMG_INIT_PNG);
    TTF_Init();
    // The bare program's first frame: a software renderer of the same size, cleared once.
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, 1080, 1920, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surface);
    SDL_SetRenderDrawColor(r, 58, 74, 195, 255);
    SDL_RenderClear(r);
    SDL_RenderPresent(r);
    sdl_only = std::min(sdl_only, ms_since(t));
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surface);
    TTF_Quit();
    IMG_Quit();
    SDL_Quit();
    std::filesystem::remove_all(profile);
    t = std::chrono::steady_clock::now();
    {
      engine::App app(options(profile));
      chidon::register_screens(app.scenes);
      chidon::register_game(app.scenes);
      if (!chidon::start_up(app, unreachable_account())) return 1;
      app.draw_frame();
      to_first_frame = std::min(to_first_frame, ms_since(t));
    }
  }
  std::printf(
      "headless start to the first scene drawn: %.3f ms; SDL initialised with one cleared frame: "
      "%.3f ms; "
      "ratio %.1f\n",
      to_first_frame, sdl_only, to_first_frame / sdl_only);
  std::filesystem::remove_all(profile);
  double bank_only = 1e9;
  for (int i = 0; i < runs; ++i) {
    auto t = std::chrono::steady_clock::now();
    chidon::bank::QuestionBank bank(db);
    bank_only = std::min(bank_only, ms_since(t));
  }
  std::printf("question bank load alone: %.3f ms\n", bank_only);
  std::printf("start-up steps 1-14: %.3f ms; bare SQLite read of quests: %.3f ms\n", start, bare);
  std::printf("ratio %.2f (goal <= 1.5)\n", start / bare);

  // Memory of the bank: a copy of the global table costs what the table does. A large block may
  // be mapped apart from the heap's arena, so mapped bytes count too.
  const auto heap = [] {
    const auto m = mallinfo2();
    return m.uordblks + m.hblkhd;
  };
  const auto before = heap();
  auto copy = chidon::questions;
  const auto after = heap();
  const double n = double(copy.size());
  std::printf("bank: %zu questions, %.0f heap bytes/question; database file %.0f bytes/question\n",
              copy.size(), double(after - before) / n, double(std::filesystem::file_size(db)) / n);
  return 0;
}
