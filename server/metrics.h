// The figures an operator watches on the admin port, counted as relaxed atomics so that a match
// never waits for them, and written out in the Prometheus text format.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "server/store.h"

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

// Times every call of a store into the latency histogram; otherwise the store as it is.
class TimedStore : public AccountStore {
 public:
  explicit TimedStore(std::unique_ptr<AccountStore> inner) : inner_(std::move(inner)) {}

  std::optional<int64_t> insert(std::string_view nickname, std::string_view token_hash,
                                int64_t wins, int64_t raised_at) override;
  std::optional<Account> find(std::string_view nickname) override;
  std::optional<int64_t> raise_wins(std::string_view nickname, int64_t from, int64_t to,
                                    int64_t raised_at) override;
  std::vector<Account> top(int limit) override;
  void flush() override;
  bool shared() const override { return inner_->shared(); }
  void begin_group() override { inner_->begin_group(); }
  bool group_lost() override { return inner_->group_lost(); }
  bool end_group() override { return inner_->end_group(); }
  unsigned connections() const override { return inner_->connections(); }

  // Every other call goes through as it is: an operator's change or a rare read, not what the
  // latency figures are about; but each must reach the real store.
  bool take_handed_back(std::string_view nickname, std::string_view token_hash,
                        int64_t now_ms) override {
    return inner_->take_handed_back(nickname, token_hash, now_ms);
  }
  std::vector<std::string> unlisted() override { return inner_->unlisted(); }
  int64_t moderation_mark() override { return inner_->moderation_mark(); }
  std::vector<AccountRow> accounts(std::string_view containing) override {
    return inner_->accounts(containing);
  }
  ModerationResult rename(std::string_view from, std::string_view to,
                          const AuditEntry& audit) override {
    return inner_->rename(from, to, audit);
  }
  ModerationResult hand_back(std::string_view nickname, int64_t until_ms,
                             const AuditEntry& audit) override {
    return inner_->hand_back(nickname, until_ms, audit);
  }
  ModerationResult set_hidden(std::string_view nickname, bool hidden,
                              const AuditEntry& audit) override {
    return inner_->set_hidden(nickname, hidden, audit);
  }
  ModerationResult set_banned(std::string_view nickname, bool banned,
                              const AuditEntry& audit) override {
    return inner_->set_banned(nickname, banned, audit);
  }
  void write_audit(const AuditEntry& audit) override { inner_->write_audit(audit); }
  std::vector<AuditEntry> audit_rows() override { return inner_->audit_rows(); }

  // The store underneath, for a health probe that should not colour the latency figures.
  AccountStore& inner() { return *inner_; }

 private:
  std::unique_ptr<AccountStore> inner_;
};

}  // namespace chidon::server
