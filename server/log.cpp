// Each line goes out in one write, which keeps concurrent lines whole. A JSON line holds only
// printable ASCII: every value is escaped for the terminal first, then quoted for JSON.
#include "server/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <string>

namespace chidon::server {
namespace {

std::atomic<bool> enabled{true};
std::atomic<LogFormat> chosen_format{LogFormat::text};

// UTC with milliseconds, as collectors parse it without a zone setting.
std::string now_text() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[40];
  const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms));
  return text;
}

void quoted(std::string& out, std::string_view value) {
  out += '"';
  for (const char c : escape_for_log(value)) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

void member(std::string& out, std::string_view key, std::string_view value) {
  out += ",\"";
  out += key;
  out += "\":";
  quoted(out, value);
}

void write_line(std::string out) {
  out += '\n';
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

void set_logging(bool on) {
  enabled = on;
}

void set_log_format(LogFormat format) {
  chosen_format = format;
}

bool logging() {
  return enabled;
}

std::string escape_for_log(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte >= 0x20 && byte < 0x7f) {
      out += c;
    } else {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

std::string format_line(std::string_view line, LogFormat format, std::string_view time) {
  if (format == LogFormat::text) return escape_for_log(line);
  std::string out = "{\"time\":";
  quoted(out, time);
  member(out, "event", "server");
  member(out, "message", line);
  out += '}';
  return out;
}

std::string format_event(const LogEvent& e, LogFormat format, std::string_view time) {
  if (format == LogFormat::text) {
    std::string out(e.kind);
    out += ' ';
    out += e.address;
    if (e.event != "request") (out += ' ') += e.event;
    if (!e.method.empty()) (out += ' ') += e.method;
    if (!e.path.empty()) (out += ' ') += e.path;
    if (e.status != 0) (out += ' ') += std::to_string(e.status);
    if (e.close_code >= 0) (out += ' ') += std::to_string(e.close_code);
    if (!e.detail.empty()) (out += ": ") += e.detail;
    return escape_for_log(out);
  }
  std::string out = "{\"time\":";
  quoted(out, time);
  member(out, "kind", e.kind);
  member(out, "event", e.event);
  member(out, "address", e.address);
  if (!e.method.empty()) member(out, "method", e.method);
  if (!e.path.empty()) member(out, "path", e.path);
  if (e.status != 0) out += ",\"status\":" + std::to_string(e.status);
  if (e.close_code >= 0) out += ",\"close_code\":" + std::to_string(e.close_code);
  if (!e.detail.empty()) member(out, "detail", e.detail);
  out += '}';
  return out;
}

void log_line(std::string_view line) {
  if (!enabled) return;
  const LogFormat format = chosen_format;
  write_line(format_line(line, format, format == LogFormat::json ? now_text() : std::string()));
}

void log_event(const LogEvent& e) {
  if (!enabled) return;
  const LogFormat format = chosen_format;
  write_line(format_event(e, format, format == LogFormat::json ? now_text() : std::string()));
}

}  // namespace chidon::server
