// The figures an operator watches on the admin port, counted as relaxed atomics so that a match
// never waits for them, and written out in the Prometheus text format.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>

namespace chidon::server {

// Why a match handshake was not accepted; each a label of the refusal counter.
enum class Refusal {
  malformed,      // not even an HTTP request
  not_websocket,  // a request without the upgrade
  no_such_path,   // not a match path
  bad_player,     // a nickname or avatar the game never sends
  forbidden,      // a held name without its token, or a name nobody may play under
  banned,         // a name an operator banned
  too_many,       // over the per-address connection limit or the claim allowance
  store,          // the account store did not answer
  draining,       // the server is finishing its matches before a restart
  count_
};

// A per-client limit that turned a request or a connection away.
enum class LimitHit {
  nickname_checks,  // /nickname/ requests and guest claims per address
  connections,      // open connections per address
  messages,         // WebSocket messages per connection
  count_
};

enum class StoreCall { insert, find, raise_wins, top, flush, count_ };

// Store latency in seconds: from a tenth of a millisecond (a cached SQLite read) to seconds (a
// PostgreSQL host far away or stalled).
inline constexpr std::array<double, 14> kStoreBuckets{
    0.0001, 0.00025, 0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1.0, 2.5};

class Histogram {
 public:
  void observe(std::chrono::nanoseconds took);
  // Cumulative counts per bucket (the last being +Inf), the count and the sum in nanoseconds.
  struct Reading {
    std::array<uint64_t, kStoreBuckets.size() + 1> cumulative{};
    uint64_t count = 0;
    uint64_t sum_ns = 0;
  };
  Reading read() const;

 private:
  std::array<std::atomic<uint64_t>, kStoreBuckets.size() + 1> buckets_{};
  std::atomic<uint64_t> sum_ns_{0};
};

struct Counter {
  std::atomic<uint64_t> value{0};
  void add(uint64_t n = 1) { value.fetch_add(n, std::memory_order_relaxed); }
  uint64_t get() const { return value.load(std::memory_order_relaxed); }
};

struct Gauge {
  std::atomic<int64_t> value{0};
  void up() { value.fetch_add(1, std::memory_order_relaxed); }
  void down() { value.fetch_sub(1, std::memory_order_relaxed); }
  int64_t get() const { return value.load(std::memory_order_relaxed); }
};

// One set per process: the sessions count into it with one line each, wherever they run.
struct Metrics {
  Gauge http_connections;   // the Account service's port
  Gauge ws_connections;     // the Match server's port
  Gauge admin_connections;  // the admin port
  Counter account_requests;
  Counter messages_in;   // WebSocket messages read from players
  Counter messages_out;  // WebSocket messages written to players
  Counter matches_finished;
  std::array<Counter, static_cast<size_t>(Refusal::count_)> refusals;
  std::array<Counter, static_cast<size_t>(LimitHit::count_)> limit_hits;
  Counter updates_accepted;  // /update/ answered with the stored total
  Counter updates_refused;   // /update/ answered anything else
  std::array<Histogram, static_cast<size_t>(StoreCall::count_)> store_seconds;

  void refused(Refusal why) { refusals[static_cast<size_t>(why)].add(); }
  void limit_hit(LimitHit which) { limit_hits[static_cast<size_t>(which)].add(); }
};

Metrics& metrics();

// What only the server can say at the moment of reading.
struct LiveFigures {
  size_t matches_running = 0;
  size_t waiting_random = 0;
  size_t waiting_in_rooms = 0;  // players in rooms whose match has not started
  bool draining = false;
};

// The text exposition format 0.0.4: # HELP and # TYPE before each family, counters in _total.
std::string render_metrics(const Metrics& m, const LiveFigures& live);

// The version the build was made as (the packages' version).
const char* build_version();

}  // namespace chidon::server
