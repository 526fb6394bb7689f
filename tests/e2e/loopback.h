// Plain loopback TCP for the end-to-end tests: a connection with retries, line reads and one
// HTTP GET, every wait bounded in real time, so a silent peer fails a test instead of hanging it.
#pragma once

#include <chrono>
#include <string>

namespace chidon::e2e {

using Clock = std::chrono::steady_clock;

// A connected socket to 127.0.0.1:port; closed by the destructor.
class LoopbackSocket {
 public:
  // Tries again until the port takes the connection or `deadline` passes (then throws).
  LoopbackSocket(int port, Clock::time_point deadline);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  void write_all(const std::string& data, Clock::time_point deadline);
  // The next line without its '\n'; throws on end of stream or at the deadline.
  std::string read_line(Clock::time_point deadline);
  // Everything until the peer closes.
  std::string read_to_end(Clock::time_point deadline);

 private:
  // Waits for the socket to become readable; false at the deadline.
  bool readable(Clock::time_point deadline);
  int fd_ = -1;
  std::string buffered_;
};

// The body of GET `path` from the HTTP server on 127.0.0.1:port (throws on failure).
std::string http_get(int port, const std::string& path, int real_ms = 10000);

}  // namespace chidon::e2e
