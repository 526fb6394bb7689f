// A server under measurement runs as a child process, so that its CPU time and resident
// memory are its own and not the load generator's.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace chidon::bench {

class Child {
 public:
  // Runs this same program with `args`; the child writes one line "PORTS <http> <ws>".
  explicit Child(const std::vector<std::string>& args);
  ~Child();  // SIGTERM and wait

  int http_port() const { return http_port_; }
  int ws_port() const { return ws_port_; }
  double cpu_seconds() const;  // user + system so far
  long rss_kib() const;

 private:
  pid_t pid_ = -1;
  int http_port_ = 0;
  int ws_port_ = 0;
};

// Called by a child once it listens.
void announce_ports(int http_port, int ws_port);

// Lets one process hold a few thousand sockets.
void raise_descriptor_limit();

}  // namespace chidon::bench
