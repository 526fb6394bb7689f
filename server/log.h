// One line per connection event or request, to stderr; lines from several threads never mix.
#pragma once

#include <string>
#include <string_view>

namespace chidon::server {

void set_logging(bool on);
// For callers that would otherwise build a line only to have it dropped.
bool logging();
// Writes `line` with escape_for_log applied.
void log_line(std::string_view line);

// Every byte outside printable ASCII as \xNN, and "\" as "\\": request paths are logged, and
// their raw bytes could otherwise move an operator's cursor, hide text or turn it right to left.
std::string escape_for_log(std::string_view text);

}  // namespace chidon::server
