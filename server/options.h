// chidon-server's command line.
// Every setting has a default that runs the whole service on one machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chidon::server {

struct Options {
  std::string bind = "127.0.0.1";
  uint16_t http_port = 8080;  // 0: any free port
  uint16_t ws_port = 8081;
  std::string db = "chidon-accounts.db";        // a SQLite path or a postgresql:// URL
  std::string questions;                        // sqlite.db of the game's bank
  std::vector<std::string> servers;             // what /getservers lists; empty: the bind address
  unsigned threads = 0;                         // event loops; 0: one per core
  std::chrono::milliseconds idle_ping{15'000};  // a ping after this long without traffic
  bool quiet = false;
  // Not on the command line: a fixed answer served at /fixed, the benchmark's yardstick.
  std::optional<std::string> fixed_answer;
};

struct CommandLine {
  std::optional<Options> options;  // nullopt: print `message` and exit with `exit_code`
  std::string message;
  int exit_code = 0;
};

CommandLine parse_command_line(int argc, const char* const* argv);

std::string usage(const std::string& program);

}  // namespace chidon::server
