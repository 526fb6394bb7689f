// CPU time of a process from /proc/<pid>/stat, for benchmarks that measure their child
// processes: user plus system time, the 14th and 15th fields after the command name.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace chidon::bench {

inline double process_cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name is in parentheses and may hold spaces.
  const auto close_paren = text.rfind(')');
  if (close_paren == std::string::npos || close_paren + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(close_paren + 2));  // from field 3, the state
  std::string f;
  unsigned long long ticks = 0;
  for (int i = 3; i <= 15 && fields >> f; ++i)
    if (i >= 14) ticks += std::stoull(f);
  return double(ticks) / double(::sysconf(_SC_CLK_TCK));
}

}  // namespace chidon::bench
