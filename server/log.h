// One line per connection event or request, to stderr, as text or as one JSON object a line for
// a log collector; lines from several threads never mix.
#pragma once

#include <string>
#include <string_view>

namespace chidon::server {

enum class LogFormat { text, json };

void set_logging(bool on);
void set_log_format(LogFormat format);
// For callers that would otherwise build a line only to have it dropped.
bool logging();
// A line of the server's own (start-up, a store error); written with escape_for_log applied, or
// in JSON as {"time":..., "event":"server", "message":...}.
void log_line(std::string_view line);

// A connection event or a request. Never give it a token: nothing here is held back.
struct LogEvent {
  std::string_view kind{};     // "http", "ws", "admin"
  std::string_view address{};  // the client's "address:port"
  std::string_view event{};    // "request", "open", "refused", "closed", "lost", "dropped", ...
  std::string_view method{};   // of a request; empty for a WebSocket event
  std::string_view path{};     // as the client sent it, escaped when written
  unsigned status = 0;         // HTTP status; 0: none
  int close_code = -1;         // WebSocket close code; -1: none
  std::string_view detail{};   // why, in a few words
};

// As text: "kind address [event] [method] path [status] [close code][: detail]".
void log_event(const LogEvent& e);

// Every byte outside printable ASCII as \xNN, and "\" as "\\": request paths are logged, and
// their raw bytes could otherwise move an operator's cursor, hide text or turn it right to left.
std::string escape_for_log(std::string_view text);

// The text of one log event or line, without its newline; what log_event and log_line write.
std::string format_event(const LogEvent& e, LogFormat format, std::string_view time);
std::string format_line(std::string_view line, LogFormat format, std::string_view time);

}  // namespace chidon::server
