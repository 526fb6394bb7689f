// The game as a child process: its profile written before start-up, its output kept in a log
// beside the profile, its bridge reached on a free loopback port, and polling under bounds.
#include "tests/e2e/game_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/e2e/loopback.h"

namespace chidon::e2e {

namespace {

// Time to start up and open the bridge, with room for a loaded machine.
constexpr int kStartUpMs = 30000;

std::string read_whole(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& shots_dir() {
  static test::TempDir fallback;
  static const std::string dir = [] {
    const char* keep = std::getenv("CHIDON_SHOTS");
    if (!keep || !*keep) return fallback.path();
    std::filesystem::create_directories(keep);
    return std::string(keep);
  }();
  return dir;
}

}  // namespace

GameProcess::GameProcess(const test::Server& server, const std::string& nickname, int avatar,
                         int coins)
    : nickname_(nickname) {
#ifdef CHIDON_GAME_BIN
  const std::string dir = profile_.path() + "/profile";
  std::filesystem::create_directory(dir);
  // A returning player registered the name on the login screen and keeps its token.
  const std::pair<const char*, std::string> files[] = {
      {"username.txt", nickname},
      {"token.txt", register_nickname(server.http_port(), nickname)},
      {"first_time_in.txt", "no"},
      {"fivestars.txt", "yes"},
      {"coins.txt", std::to_string(coins)}};
  for (const auto& [name, text] : files) std::ofstream(dir + "/" + name) << text;
  if (avatar > 0) std::ofstream(dir + "/theuserimage.txt") << avatar;

  const int port = test::free_port();
  std::vector<std::string> args = {CHIDON_GAME_BIN,  "--headless",
                                   "--automation",   std::to_string(port),
                                   "--profile-dir",  dir,
                                   "--account",      server.account_url(),
                                   "--match-hosts",  "127.0.0.1",
                                   "--private-host", "127.0.0.1",
                                   "--match-port",   std::to_string(server.ws_port())};
  log_ = profile_.path() + "/chidon.log";
  pid_ = test::spawn_tied(args, log_, true);
  try {
    bridge_ = std::make_unique<Bridge>(port, kStartUpMs);
  } catch (const std::exception& e) {
    kill();
    throw std::runtime_error(nickname + "'s game: " + e.what() + "\n" + read_whole(log_));
  }
#else
  (void)server, (void)avatar, (void)coins;
  throw std::runtime_error("built without the game binary");
#endif
}

GameProcess::~GameProcess() {
  if (pid_ <= 0) return;
  try {
    bridge_->request({{"cmd", "quit"}}, 2000);
  } catch (const std::exception&) {
    // A game that no longer answers is killed below.
  }
  bridge_.reset();
  const auto until = Clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (Clock::now() > until) {
      kill();
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  pid_ = -1;
}

void GameProcess::kill() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

std::string GameProcess::scene() {
  const json reply = request({{"cmd", "scene"}});
  return reply["scene"].is_string() ? reply["scene"].get<std::string>() : std::string();
}

void GameProcess::advance(Ms ms) {
  request({{"cmd", "advance"}, {"ms", ms}});
}

void GameProcess::tap(const UiNode& node) {
  request({{"cmd", "tap"}, {"id", node.id}});
}

bool GameProcess::tap(const std::string& resource) {
  const auto node = tree().find(resource);
  if (!node) return false;
  tap(*node);
  return true;
}

void GameProcess::type(const UiNode& field, const std::string& text) {
  request({{"cmd", "type"}, {"id", field.id}, {"text", text}});
}

std::string GameProcess::screenshot(const std::string& name) {
  const std::string path = shots_dir() + "/" + name + ".png";
  request({{"cmd", "screenshot"}, {"path", path}});
  return path;
}

std::string GameProcess::file(const std::string& name) const {
  return read_whole(profile_.path() + "/profile/" + name);
}

bool GameProcess::wait_for(const std::function<bool()>& done, Ms step_ms, Ms budget_ms,
                           int real_ms) {
  return wait_all(
      {this}, [&](GameProcess&) { return done(); }, step_ms, budget_ms, real_ms);
}

bool wait_all(const std::vector<GameProcess*>& players,
              const std::function<bool(GameProcess&)>& done, Ms step_ms, Ms budget_ms,
              int real_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(real_ms);
  std::vector<Ms> moved(players.size(), 0);
  for (;;) {
    bool all = true;
    for (std::size_t i = 0; i < players.size(); ++i) {
      if (done(*players[i])) continue;
      all = false;
      if (step_ms == 0) continue;
      if (moved[i] + step_ms > budget_ms) return false;
      players[i]->advance(step_ms);
      moved[i] += step_ms;
    }
    if (all) return true;
    if (Clock::now() > until) return false;
    // The games' loops need a moment for the network between polls.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

bool wait_until(const std::function<bool()>& done, int real_ms) {
  const auto until = Clock::now() + std::chrono::milliseconds(real_ms);
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

}  // namespace chidon::e2e
