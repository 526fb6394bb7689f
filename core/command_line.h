// The game as the engine's shell knows it (name, window title, assets, fonts) and the game's own
// flags, which override the build's settings so that a run can be pointed at a local server.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/app.h"

namespace chidon {

engine::Program program();

// What the command line said of the build's settings; start-up takes the build's value for
// anything left unset.
struct Overrides {
  std::optional<std::string> account_url;
  std::optional<std::vector<std::string>> match_hosts;
  std::optional<std::string> private_host;
  std::optional<int> match_port;
  std::optional<bool> match_tls;  // wss instead of ws for the match servers
};

// The game's flags, each parsed into `out` (which must outlive the parsing).
std::vector<engine::Flag> flags(Overrides& out);

}  // namespace chidon
