// Links on a desktop: handed to xdg-open as one argument, never through a shell.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "engine/links.h"

extern char** environ;

namespace engine {

namespace {
// Starts a program without a shell and without waiting for it.
bool spawn_detached(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  // Reap it later without blocking: xdg-open returns at once after handing over.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}
}  // namespace

bool hand_over_link(const std::string& url) {
  if (std::getenv("CHIDON_NO_BROWSER")) return true;
  return spawn_detached({"xdg-open", url});
}

}  // namespace engine
