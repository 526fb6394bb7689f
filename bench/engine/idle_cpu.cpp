// What an idle screen costs: the game's home screen left alone in a real window for 10 s, its
// CPU time against the same screen with drawing forced on every frame. Run under a display.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/proc_stat.h"

namespace {

constexpr double settle_s = 3, measured_s = 10, goal_percent = 2;

// A returning player's profile: the home screen opens with nothing over it.
std::string returning_profile() {
  char name[] = "/tmp/chidon-idle-XXXXXX";
  const std::string dir = mkdtemp(name);
  for (auto [file, value] :
       {std::pair{"username.txt", "abc1"}, {"first_time_in.txt", "no"}, {"fivestars.txt", "yes"}})
    std::ofstream(dir + "/" + file) << value;
  return dir;
}

// The game's CPU time over the measured span, as a percentage of one core.
double idle_percent(bool draw_always) {
  const std::string profile = returning_profile();
  std::vector<std::string> args = {CHIDON_GAME_BINARY,   "--profile-dir", profile,    "--account",
                                   "http://127.0.0.1:9", "--match-hosts", "127.0.0.1"};
  if (draw_always) args.push_back("--draw-always");
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The game's notes (no audio device under a bare display) would drown the figures.
    if (const int null = open("/dev/null", O_WRONLY); null >= 0) dup2(null, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  using namespace std::chrono;
  std::this_thread::sleep_for(duration<double>(settle_s));
  const double cpu0 = chidon::bench::process_cpu_seconds(pid);
  const auto t0 = steady_clock::now();
  std::this_thread::sleep_for(duration<double>(measured_s));
  const double cpu = chidon::bench::process_cpu_seconds(pid) - cpu0;
  const double wall = duration<double>(steady_clock::now() - t0).count();
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  std::filesystem::remove_all(profile);
  return 100 * cpu / wall;
}

}  // namespace

int main() {
  if (!std::getenv("DISPLAY")) {
    std::fprintf(stderr, "no display: run under xvfb-run (with SDL_RENDER_DRIVER=software)\n");
    return 1;
  }
  const char* driver = std::getenv("SDL_RENDER_DRIVER");
  std::printf("idle home screen, %.0f s in a window (renderer %s):\n", measured_s,
              driver ? driver : "SDL's default");
  const double forced = idle_percent(true), idle = idle_percent(false);
  std::printf("  drawing every frame: %.2f %% of a core\n", forced);
  std::printf("  drawing on change:   %.2f %% of a core (goal <= %.0f %%), %.3f of the forced\n",
              idle, goal_percent, forced > 0 ? idle / forced : 0);
  return 0;
}
