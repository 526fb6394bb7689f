// One line per connection event or request, to stderr; lines from several threads never mix.
#pragma once

#include <string_view>

namespace chidon::server {

void set_logging(bool on);
void log_line(std::string_view line);

}  // namespace chidon::server
