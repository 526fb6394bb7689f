// A message shown over the whole screen for about a second: it fades in over 300 ms, and 1000 ms
// after it was made fades out over 200 ms and goes. It takes no touches.
#pragma once

#include <string>

#include "engine/node.h"

namespace chidon {

engine::NodePtr brief_notice(const engine::NodePtr& parent, const std::string& message);

}  // namespace chidon
