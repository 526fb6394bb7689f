// Test support: a headless game in the test process (with a fresh profile folder and the
// game's own start-up), and chidon-server started as a child process on free loopback ports.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/profile.h"
#include "engine/app.h"

namespace chidon::test {

// A free TCP port on 127.0.0.1 (bound and released at once).
int free_port();

// A fresh empty folder under the system's temp folder, removed by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Starts `args` (a program path, then its arguments) as a child process that is killed when
// the process that started it ends, its stderr (and stdout when `stdout_too`) written to `log`.
pid_t spawn_tied(std::vector<std::string> args, const std::string& log, bool stdout_too);

// chidon-server on 127.0.0.1 with its own SQLite file; stopped at once (SIGINT: SIGTERM would
// let its matches finish first) by the destructor.
class Server {
 public:
  explicit Server(std::vector<std::string> extra_args = {});
  ~Server();
  int http_port() const { return http_port_; }
  int ws_port() const { return ws_port_; }
  std::string account_url() const { return "http://127.0.0.1:" + std::to_string(http_port_); }
  bool running() const;

 private:
  TempDir dir_;
  int http_port_ = 0, ws_port_ = 0;
  int pid_ = -1;
};

struct GameOptions {
  std::string account_url = "http://127.0.0.1:9";  // nothing listens there: requests fail
  std::vector<std::string> match_hosts = {"127.0.0.1"};
  std::string private_host = "127.0.0.1";
  int match_port = 9;
  int width = 1080, height = 1920;
  // Profile files to write before start-up, e.g. {{"username.txt", "abc1"}}.
  std::vector<std::pair<std::string, std::string>> profile;
};

// A headless game after start-up; every scene of the game is registered.
class Game {
 public:
  explicit Game(GameOptions options = {});
  ~Game();

  engine::App& app() { return *app_; }
  Profile& profile() { return chidon::profile(); }
  std::string profile_dir() const { return dir_.path(); }

  std::string scene() const { return app_->scenes.current_name(); }
  std::string overlay() const { return app_->scenes.overlay_name(); }

  // Virtual time.
  void advance(engine::Ms ms) { app_->loop.advance(ms); }
  // Handles network completions (virtual time stands still) until `done` holds or the
  // real-time bound passes; false on time-out.
  bool wait_until(const std::function<bool()>& done, int real_ms = 5000);

  // The topmost node showing `resource` / `text`, if any.
  engine::NodePtr find(const std::string& resource) const;
  engine::NodePtr find_text(const std::string& text) const;
  // The first node whose name is `name`, if any.
  engine::NodePtr named(const std::string& name) const;
  std::vector<engine::NodePtr> all(const std::function<bool(const engine::Node&)>& pred) const;

  // Touches through the real hit testing at the node's centre.
  void tap(const engine::NodePtr& node);
  void press(const engine::NodePtr& node);
  void release(const engine::NodePtr& node);
  // Shorthands: false when nothing shows `resource`.
  bool tap(const std::string& resource);

  // What the audio log says was played (resources, in order) since the last clear.
  std::vector<std::string> sounds_played() const;

 private:
  TempDir dir_;
  std::unique_ptr<engine::App> app_;
};

}  // namespace chidon::test
