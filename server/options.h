// chidon-server's command line.
// Every setting has a default that runs the whole service on one machine.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace chidon::server {

class AccountStore;

// Limits per client against one address holding the service; 0 turns a limit off.
struct ClientLimits {
  unsigned nickname_checks_per_minute = 0;  // /nickname/ requests per address
  unsigned connections_per_address = 0;     // open HTTP and WebSocket connections together
  unsigned messages_per_second = 0;         // WebSocket messages per connection
};

// What the command line starts from. A program that builds Options itself (the benchmarks, which
// drive thousands of connections from one address) starts with no limits and sets its own.
inline constexpr ClientLimits kDefaultLimits{200, 64, 50};

// Reports of wins the match server could not see (matches against the simulated opponent) raise
// a total by at most one win per this long since the account's last raise by a report. Such a
// match is ten questions, each answer followed by 750 + 500 ms before the next: 12.5 s, rounded
// down so that a report that arrives a little late still counts its match.
inline constexpr std::chrono::seconds kSimulatedMatchFloor{12};

struct ReportBound {
  std::chrono::milliseconds per_match = kSimulatedMatchFloor;  // 0: a report is not bounded
  // Milliseconds since the Unix epoch; empty: the system clock. In-process tests bring their
  // own, so that the bound is tested without waiting for it.
  std::function<int64_t()> wall_clock_ms;
};

// How a thread shares the CPU with the others. Match work is light and a player waits for each
// message; account work (HTTP requests, store writes) comes in bulk and can wait a little.
struct ThreadPriority {
  int nice = 0;  // added to the process's niceness, up to 19
  // The CPU slice the thread asks the scheduler for; a woken thread with a shorter one than the
  // running thread takes the CPU at once. 0: the kernel's default.
  std::chrono::microseconds slice{0};
};

struct Options {
  std::string bind = "127.0.0.1";
  uint16_t http_port = 8080;  // 0: any free port
  uint16_t ws_port = 8081;
  std::string db = "chidon-accounts.db";  // a SQLite path or a postgresql:// URL
  std::string questions;                  // sqlite.db of the game's bank
  std::vector<std::string> servers;       // what /getservers lists; empty: the bind address
  unsigned threads = 0;                   // event loops; 0: one per core
  // The Account service's HTTP side runs on loops of its own, so that its requests never wait
  // in a match loop's queue nor a match's message in theirs; 0: as many as `threads`.
  unsigned account_threads = 0;
  // Added to the niceness of those loops and of the store's threads (0..19), so that a flood of
  // account work takes the CPU the matches leave and no more; 0: the match loops' priority.
  int account_nice = 10;
  // A ping after this long without traffic; a peer silent for twice as long is dropped, so a
  // frozen game is noticed well within 30 seconds.
  std::chrono::milliseconds idle_ping{10'000};
  bool quiet = false;
  // Both or neither: with them, the HTTP port serves https and the WebSocket port wss.
  std::string tls_cert, tls_key;  // PEM files: the certificate chain, the private key
  ClientLimits limits;
  ReportBound reports;
  // A folder (the browser build of the game) whose files the HTTP port also serves; empty: none.
  std::string web_dir;
  // The blocked words for nicknames, one a line; empty: none.
  std::string blocked_names;
  // The operators' port (/healthz, /metrics, POST /drain); empty: none, 0: any free port. Off
  // unless asked for, so that hosts running several servers, and test suites, need no third
  // port each; the package turns it on.
  std::optional<uint16_t> admin_port;
  std::string admin_address = "127.0.0.1";  // loopback: the figures are no one else's business
  // How long a drain (SIGTERM, POST /drain) lets running matches finish before closing them.
  std::chrono::milliseconds drain_bound = std::chrono::seconds(400);
  bool json_logs = false;  // one JSON object a line instead of text
  // Not on the command line: a fixed answer served at /fixed, the benchmark's yardstick.
  std::optional<std::string> fixed_answer;
  // Not on the command line: what stands in front of the store once it is open (a test's gate
  // that holds its calls back); empty: the store itself.
  std::function<std::unique_ptr<AccountStore>(std::unique_ptr<AccountStore>)> wrap_store;
};

struct CommandLine {
  std::optional<Options> options;  // nullopt: print `message` and exit with `exit_code`
  std::string message;
  int exit_code = 0;
};

CommandLine parse_command_line(int argc, const char* const* argv);

std::string usage(const std::string& program);

}  // namespace chidon::server
