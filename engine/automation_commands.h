// The automation bridge's requests apart from their transport (a loopback socket on the desktop,
// a function of the page in the browser): one JSON request line in, one JSON reply out.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace engine {

class App;

// Runs one request line. `manual_clock` says whether `advance` may move virtual time (the clock
// is moved only by hand: headless, or the page under automation). `quit` is set by a quit
// request, for the transport to act on once the reply is out. Never throws for a bad request.
nlohmann::json run_automation_command(App& app, const std::string& line, bool manual_clock,
                                      bool& quit);

// The reply to a request that failed: {"ok":false,"error":...}.
nlohmann::json automation_failure(const std::string& error);

}  // namespace engine
