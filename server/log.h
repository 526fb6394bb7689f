// One line per connection event or request, to stderr; lines from several threads never mix.
#pragma once

#include <string_view>

namespace chidon::server {

void set_logging(bool on);
// For callers that would otherwise build a line only to have it dropped.
bool logging();
void log_line(std::string_view line);

}  // namespace chidon::server
