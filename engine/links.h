// Private to the engine: how a backend hands a checked link to the system (xdg-open on a
// desktop, a new tab in the browser). Platform::open_url has tested it first.
#pragma once

#include <string>

namespace engine {

bool hand_over_link(const std::string& url);

}  // namespace engine
