// The load around the measured players: many random-match players in this one process, each on
// the game's own WebSocket client and reading its messages by the game's own rules, answering
// every question as the headless games do but drawing nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/loop.h"

namespace chidon::bench {

class WirePlayers {
 public:
  // `count` players called <prefix>1, <prefix>2, ... connect to /random/... on 127.0.0.1.
  WirePlayers(engine::Loop& loop, int ws_port, int count, const std::string& prefix);
  ~WirePlayers();

  int started() const;   // have had game_start
  int finished() const;  // have seen all ten questions end
  int failed() const;    // lost their connection or had their match end early

  // Every player answers question 1; from then on each answers the next question as soon as
  // the server shows its match finished with the last.
  void go();

 private:
  struct Player;
  std::vector<std::unique_ptr<Player>> players_;
};

}  // namespace chidon::bench
