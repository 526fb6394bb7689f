// Loopback TCP and pipes for the end-to-end tests and benchmarks: a connection with retries, line
// reads and one HTTP GET, every wait bounded in real time, so that a silent peer fails, not hangs.
#pragma once

#include <chrono>
#include <string>

namespace chidon::e2e {

using Clock = std::chrono::steady_clock;

// Lines from a socket or a pipe that this reader does not own, every read bounded by a deadline.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}
  // The next line without its '\n'; throws at the deadline or at the end of the stream.
  std::string next(Clock::time_point deadline);
  // Everything until the end of the stream.
  std::string rest(Clock::time_point deadline);

 private:
  // Appends what has come; false at the end of the stream, throws at the deadline.
  bool fill(Clock::time_point deadline);
  int fd_;
  std::string buffered_;
};

// A connected socket to 127.0.0.1:port; closed by the destructor.
class LoopbackSocket {
 public:
  // Tries again until the port takes the connection or `deadline` passes (then throws).
  LoopbackSocket(int port, Clock::time_point deadline);
  ~LoopbackSocket();
  LoopbackSocket(const LoopbackSocket&) = delete;
  LoopbackSocket& operator=(const LoopbackSocket&) = delete;

  void write_all(const std::string& data, Clock::time_point deadline);
  std::string read_line(Clock::time_point deadline) { return reader_.next(deadline); }
  // Everything until the peer closes.
  std::string read_to_end(Clock::time_point deadline) { return reader_.rest(deadline); }

 private:
  int fd_ = -1;
  LineReader reader_{-1};
};

// The body of GET `path` from the HTTP server on 127.0.0.1:port (throws on failure).
std::string http_get(int port, const std::string& path, int real_ms = 10000);
// Registers `nickname` with the Account service on 127.0.0.1:port; returns the token it hands
// out (throws when the name is refused).
std::string register_nickname(int port, const std::string& nickname);

}  // namespace chidon::e2e
