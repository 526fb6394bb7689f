// Reads the global switch that start-up sets.
#include "core/match_scheme.h"

#include "core/globals.h"

namespace chidon {

std::string match_scheme() {
  return match_tls ? "wss://" : "ws://";
}

}  // namespace chidon
