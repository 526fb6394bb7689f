// Counting is one relaxed atomic add; everything costlier (sums, text) happens on a read of
// /metrics, on the admin port's own thread.
#include "server/metrics.h"

#include <algorithm>
#include <cstdio>

#ifndef CHIDON_VERSION
#define CHIDON_VERSION "unknown"
#endif

namespace chidon::server {
namespace {

constexpr std::array<const char*, static_cast<size_t>(Refusal::count_)> kRefusalNames{
    "malformed", "not_websocket", "no_such_path", "bad_player", "forbidden",
    "banned",    "too_many",      "store",        "draining"};
constexpr std::array<const char*, static_cast<size_t>(LimitHit::count_)> kLimitNames{
    "nickname_checks_per_minute", "connections_per_address", "messages_per_second"};
constexpr std::array<const char*, static_cast<size_t>(StoreCall::count_)> kCallNames{
    "insert", "find", "raise_wins", "top", "flush"};

class Writer {
 public:
  void family(const char* name, const char* type, const char* help) {
    out_ += "# HELP ";
    out_ += name;
    out_ += ' ';
    out_ += help;
    out_ += "\n# TYPE ";
    out_ += name;
    out_ += ' ';
    out_ += type;
    out_ += '\n';
  }

  // `labels` is empty or `key="value"` pairs, already in the format's quoting (the values are
  // this file's own names, which need none).
  void sample(const std::string& name, const std::string& labels, const std::string& value) {
    out_ += name;
    if (!labels.empty()) out_ += '{' + labels + '}';
    out_ += ' ';
    out_ += value;
    out_ += '\n';
  }
  void sample(const std::string& name, const std::string& labels, int64_t value) {
    sample(name, labels, std::to_string(value));
  }

  std::string take() { return std::move(out_); }

 private:
  std::string out_;
};

std::string seconds(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

}  // namespace

void Histogram::observe(std::chrono::nanoseconds took) {
  const double s = std::chrono::duration<double>(took).count();
  const size_t bucket =
      std::lower_bound(kStoreBuckets.begin(), kStoreBuckets.end(), s) - kStoreBuckets.begin();
  buckets_[bucket].fetch_add(1, std::memory_order_relaxed);
  sum_ns_.fetch_add(static_cast<uint64_t>(std::max<int64_t>(0, took.count())),
                    std::memory_order_relaxed);
}

Histogram::Reading Histogram::read() const {
  Reading r;
  uint64_t running = 0;
  for (size_t i = 0; i < buckets_.size(); ++i) {
    running += buckets_[i].load(std::memory_order_relaxed);
    r.cumulative[i] = running;
  }
  r.count = running;
  r.sum_ns = sum_ns_.load(std::memory_order_relaxed);
  return r;
}

Metrics& metrics() {
  static Metrics instance;
  return instance;
}

const char* build_version() {
  return CHIDON_VERSION;
}

std::string render_metrics(const Metrics& m, const LiveFigures& live) {
  Writer w;
  const auto counter = [&](const char* name, const char* help, uint64_t value) {
    w.family(name, "counter", help);
    w.sample(name, "", static_cast<int64_t>(value));
  };
  const auto gauge = [&](const char* name, const char* help, int64_t value) {
    w.family(name, "gauge", help);
    w.sample(name, "", value);
  };

  w.family("chidon_build_info", "gauge", "The version this server was built as.");
  w.sample("chidon_build_info", std::string("version=\"") + build_version() + "\"", 1);

  w.family("chidon_open_connections", "gauge", "Connections open now, by port.");
  w.sample("chidon_open_connections", "kind=\"account_http\"", m.http_connections.get());
  w.sample("chidon_open_connections", "kind=\"match_websocket\"", m.ws_connections.get());
  w.sample("chidon_open_connections", "kind=\"admin\"", m.admin_connections.get());

  gauge("chidon_matches_running", "Matches started whose players have not all left.",
        static_cast<int64_t>(live.matches_running));
  w.family("chidon_players_waiting", "gauge", "Players connected and not yet in a match.");
  w.sample("chidon_players_waiting", "queue=\"random\"", static_cast<int64_t>(live.waiting_random));
  w.sample("chidon_players_waiting", "queue=\"rooms\"",
           static_cast<int64_t>(live.waiting_in_rooms));
  gauge("chidon_draining", "1 while the server finishes its matches before stopping.",
        live.draining ? 1 : 0);

  counter("chidon_account_requests_total", "HTTP requests answered on the Account port.",
          m.account_requests.get());
  counter("chidon_matches_finished_total", "Matches played to their last question.",
          m.matches_finished.get());

  w.family("chidon_messages_total", "counter", "WebSocket messages of the match server.");
  w.sample("chidon_messages_total", "direction=\"in\"", static_cast<int64_t>(m.messages_in.get()));
  w.sample("chidon_messages_total", "direction=\"out\"",
           static_cast<int64_t>(m.messages_out.get()));

  w.family("chidon_handshake_refusals_total", "counter", "Match handshakes refused, by reason.");
  for (size_t i = 0; i < kRefusalNames.size(); ++i)
    w.sample("chidon_handshake_refusals_total", std::string("reason=\"") + kRefusalNames[i] + "\"",
             static_cast<int64_t>(m.refusals[i].get()));

  w.family("chidon_limit_hits_total", "counter", "Requests or connections over a client limit.");
  for (size_t i = 0; i < kLimitNames.size(); ++i)
    w.sample("chidon_limit_hits_total", std::string("limit=\"") + kLimitNames[i] + "\"",
             static_cast<int64_t>(m.limit_hits[i].get()));

  w.family("chidon_updates_total", "counter", "Win reports (/update/), by outcome.");
  w.sample("chidon_updates_total", "result=\"accepted\"",
           static_cast<int64_t>(m.updates_accepted.get()));
  w.sample("chidon_updates_total", "result=\"refused\"",
           static_cast<int64_t>(m.updates_refused.get()));

  w.family("chidon_store_seconds", "histogram", "Time of each account store call.");
  for (size_t c = 0; c < kCallNames.size(); ++c) {
    const Histogram::Reading r = m.store_seconds[c].read();
    const std::string call = std::string("call=\"") + kCallNames[c] + "\"";
    for (size_t b = 0; b < r.cumulative.size(); ++b) {
      const std::string le = b < kStoreBuckets.size() ? seconds(kStoreBuckets[b]) : "+Inf";
      w.sample("chidon_store_seconds_bucket", call + ",le=\"" + le + "\"",
               static_cast<int64_t>(r.cumulative[b]));
    }
    w.sample("chidon_store_seconds_sum", call, seconds(static_cast<double>(r.sum_ns) / 1e9));
    w.sample("chidon_store_seconds_count", call, static_cast<int64_t>(r.count));
  }
  return w.take();
}

}  // namespace chidon::server
