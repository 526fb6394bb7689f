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

void log_line(std::string_view line) {
  if (!enabled) return;
  std::string out;
  out.reserve(line.size() + 1);
  for (const char c : line) out += (c == '\n' || c == '\r') ? ' ' : c;
  out += '\n';
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace chidon::server
