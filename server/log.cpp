// Each line goes out in one write, which keeps concurrent lines whole.
#include "server/log.h"

#include <unistd.h>

#include <atomic>
#include <string>

namespace chidon::server {
namespace {
std::atomic<bool> enabled{true};
}

void set_logging(bool on) {
  enabled = on;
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

void log_line(std::string_view line) {
  if (!enabled) return;
  std::string out = escape_for_log(line);
  out += '\n';
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace chidon::server
