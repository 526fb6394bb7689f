// One player for the end-to-end tests: the real `chidon` binary run headless as a child process
// against a chidon-server, with its own returning player's profile, driven through its bridge.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/e2e/bridge.h"
#include "tests/support/harness.h"

namespace chidon::e2e {

using Ms = long long;

class GameProcess {
 public:
  // Starts `chidon --headless --automation PORT ...` for a player called `nickname` who has
  // seen the help and the rating prompt, holds `coins` and shows avatar `avatar` (0: the
  // default); returns once the bridge answers.
  GameProcess(const test::Server& server, const std::string& nickname, int avatar = 0,
              int coins = 500);
  // Asks the game to quit, and kills it if it does not.
  ~GameProcess();
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  const std::string& nickname() const { return nickname_; }

  json request(const json& message) { return bridge_->request(message); }
  Tree tree() { return bridge_->tree(); }
  std::string scene();
  // Moves the game's virtual time on; the game's own loop handles the network meanwhile.
  void advance(Ms ms);
  void tap(const UiNode& node);
  // Taps the frontmost shown node showing `resource`; false when none does.
  bool tap(const std::string& resource);
  void type(const UiNode& field, const std::string& text);
  // Writes the screen to <CHIDON_SHOTS or a folder of the test>/<name>.png; returns the path.
  std::string screenshot(const std::string& name);
  // A profile file as the game last wrote it ("" when missing).
  std::string file(const std::string& name) const;

  // The process ends at once, as when the player closes the app.
  void kill();

  // Polls `done` until it holds; between polls moves virtual time on by `step_ms` (0: it
  // stands still), at most `budget_ms` in all. False at the real-time bound or past the budget.
  bool wait_for(const std::function<bool()>& done, Ms step_ms = 0, Ms budget_ms = 15000,
                int real_ms = 20000);

 private:
  std::string nickname_;
  test::TempDir profile_;
  std::string log_;
  pid_t pid_ = -1;
  std::unique_ptr<Bridge> bridge_;
};

// Polls every player until `done` holds for all; those not done yet move `step_ms` of virtual
// time on per round, at most `budget_ms` each. False at the real-time bound or past the budget.
bool wait_all(const std::vector<GameProcess*>& players,
              const std::function<bool(GameProcess&)>& done, Ms step_ms, Ms budget_ms = 15000,
              int real_ms = 20000);

// Polls `done` (profile files, server answers) without touching any game; false at the bound.
bool wait_until(const std::function<bool()>& done, int real_ms = 20000);

}  // namespace chidon::e2e
