// The scheme of every match server address, from the settings: wss when the build or the
// command line asks for TLS, ws otherwise (loopback play and tests).
#pragma once

#include <string>

namespace chidon {

// "wss://" or "ws://", ready to be followed by a host and a path.
std::string match_scheme();

}  // namespace chidon
