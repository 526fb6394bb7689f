// The benchmark's child processes: chidon-server, and copies of this program that each run one
// headless game; lines both ways over pipes, and CPU time read from /proc/<pid>/stat.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/e2e/loopback.h"

namespace chidon::bench {

using Clock = e2e::Clock;

class ChildProcess {
 public:
  // Runs `program` with `args`; its standard input and output are pipes to this process and
  // its standard error goes to `log` (nothing when empty).
  ChildProcess(const std::string& program, const std::vector<std::string>& args,
               const std::string& log = {});
  ~ChildProcess();  // SIGTERM, then wait
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // User plus system time so far, in seconds (clock-tick resolution).
  double cpu_seconds() const;

  void write_line(const std::string& line);
  // The next line of the child's output; throws at the deadline or the end of its output.
  std::string read_line(Clock::time_point deadline) { return output_.next(deadline); }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1, from_child_ = -1;
  e2e::LineReader output_{-1};
};

// This program's own path, for running it again in another role.
std::string self_path();

}  // namespace chidon::bench
