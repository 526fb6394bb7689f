// Start-up steps 1 to 14 on the headless backend with the full question bank, as a ratio to
// reading every row of `quests` with the SQLite C API alone in the same run; and the bank's
// resident bytes per question beside the database file's size per question.
#include <sqlite3.h>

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

long rss_kib() {
  std::ifstream in("/proc/self/status");
  std::string key;
  long v = 0;
  while (in >> key)
    if (key == "VmRSS:") return in >> v, v;
  return 0;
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

}  // namespace

int main() {
  const std::string assets = CHIDON_SOURCE_ASSETS;
  const std::string db = assets + "/sqlite.db";
  const int runs = 20;
  double bare = 0, start = 0;
  auto profile = std::filesystem::temp_directory_path() / "chidon-bench-profile";
  for (int i = 0; i < runs; ++i) {
    bare += bare_read(db);
    std::filesystem::remove_all(profile);
    engine::Options o;
    o.headless = true;
    o.profile_dir = profile.string();
    o.account_url = "http://127.0.0.1:9";
    engine::App app(o);
    chidon::register_screens(app.scenes);
    chidon::register_game(app.scenes);
    auto t = std::chrono::steady_clock::now();
    if (!chidon::start_up(app)) return 1;
    start += ms_since(t);
  }
  std::filesystem::remove_all(profile);
  bare /= runs, start /= runs;
  std::printf("start-up steps 1-14: %.3f ms; bare SQLite read of quests: %.3f ms\n", start, bare);
  std::printf("ratio %.2f (goal <= 1.5)\n", start / bare);

  // Memory of the bank: the globals hold a copy of every record.
  const long before = rss_kib();
  auto copy = chidon::questions;
  const long after = rss_kib();
  const double n = double(copy.size());
  std::printf(
      "bank: %zu questions, resident %.0f bytes/question; database file %.0f bytes/question\n",
      copy.size(), (after - before) * 1024.0 / n, double(std::filesystem::file_size(db)) / n);
  return 0;
}
