// chidon-server's benchmarks, as ratios to a yardstick measured in the same run:
//   server_bench [matches|accounts|store|scale|metrics|all] [--seconds N] [--players N] [--threads
//   N]
#include <pthread.h>
#include <sched.h>
#include <sqlite3.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "account_load.h"
#include "child.h"
#include "core/bank/question_bank.h"
#include "match_load.h"
#include "server/pg_cluster.h"
#include "server/server.h"

namespace chidon::bench {
namespace {

namespace fs = std::filesystem;

struct Settings {
  std::string what = "all";
  int seconds = 15;
  int players = 4000;
  unsigned threads = 2;
  // The cores the server runs on, the load generator on the others; empty: all share them.
  std::vector<int> server_cores;
  // Over how long the players arrive (0: as fast as they connect).
  int arrival_seconds = 0;
};

// The cores this process may run on.
std::vector<int> cores_given() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cores;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cores;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &set)) cores.push_back(c);
  }
  return cores;
}

void run_on(const std::vector<int>& cores) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cores) CPU_SET(c, &set);
  sched_setaffinity(0, sizeof set, &set);
}

// A child on the server's cores (it keeps the affinity it is forked with); this process on the
// others from then on.
std::unique_ptr<Child> start_server(const Settings& s, const std::vector<std::string>& args) {
  if (s.server_cores.empty()) return std::make_unique<Child>(args);
  const std::vector<int> all = cores_given();
  run_on(s.server_cores);
  auto child = std::make_unique<Child>(args);
  std::vector<int> rest;
  for (int c : all) {
    if (std::find(s.server_cores.begin(), s.server_cores.end(), c) == s.server_cores.end())
      rest.push_back(c);
  }
  run_on(rest.empty() ? all : rest);
  return child;
}

// A child running chidon-server itself, with the fixed yardstick answer at /fixed; with
// `admin_port`, its admin port there.
int serve_chidon(const std::string& db, const std::string& questions, unsigned threads,
                 std::optional<uint16_t> admin_port = std::nullopt) {
  raise_descriptor_limit();
  server::Options o;
  o.http_port = 0;
  o.ws_port = 0;
  o.db = db;
  o.questions = questions;
  o.servers = {"127.0.0.1"};
  o.threads = threads;
  o.quiet = true;
  o.fixed_answer = std::string(200, 'x');
  // The /update/ load raises each account by one win per request, back to back: what is
  // measured is the write, not the bound on how fast wins may come.
  o.reports.per_match = std::chrono::milliseconds(0);
  o.admin_port = admin_port;
  // The parent's SIGTERM ends a run: nothing to wait for.
  o.drain_bound = std::chrono::milliseconds(0);
  server::Server s(o);
  s.start();
  announce_ports(s.http_port(), s.ws_port());
  s.run_until_signal();
  return 0;
}

class Measure : public WindowHooks {
 public:
  explicit Measure(const Child& child) : child_(child) {}
  void connected() override { rss_loaded_ = child_.rss_kib(); }
  void window_start() override { cpu_start_ = child_.cpu_seconds(); }
  void window_end() override { cpu_end_ = child_.cpu_seconds(); }
  double cpu() const { return cpu_end_ - cpu_start_; }
  long rss_loaded() const { return rss_loaded_; }

 private:
  const Child& child_;
  double cpu_start_ = 0, cpu_end_ = 0;
  long rss_loaded_ = 0;
};

struct MatchRun {
  LoadResult load;
  double cpu = 0;
  double per_core = 0;  // messages in and out per CPU second of the server
  double kib_per_connection = 0;
};

// Reads http://127.0.0.1:port/metrics every `period` for `seconds`, as a Prometheus server
// would; the number of reads that were answered 200.
int scrape_for(uint16_t port, std::chrono::milliseconds period, int seconds) {
  namespace beast = boost::beast;
  namespace http = beast::http;
  boost::asio::io_context io;
  int answered = 0;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (auto next = std::chrono::steady_clock::now(); next < until; next += period) {
    std::this_thread::sleep_until(next);
    beast::error_code ec;
    boost::asio::ip::tcp::socket socket(io);
    socket.connect({boost::asio::ip::make_address("127.0.0.1"), port}, ec);
    if (ec) continue;
    http::request<http::empty_body> req(http::verb::get, "/metrics", 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(socket, req, ec);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    if (!ec) http::read(socket, buffer, res, ec);
    if (!ec && res.result() == http::status::ok) ++answered;
  }
  return answered;
}

uint16_t free_port() {
  boost::asio::io_context io;
  boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  return probe.local_endpoint().port();
}

MatchRun run_matches(const Settings& s, const std::vector<std::string>& child_args, bool echo,
                     const std::function<void(const Child&)>& beside = {}) {
  const std::vector<int> all = cores_given();
  const std::unique_ptr<Child> started = start_server(s, child_args);
  const Child& child = *started;
  const long rss_idle = child.rss_kib();
  Measure measure(child);
  LoadPlan plan;
  plan.ws_port = child.ws_port();
  plan.players = s.players;
  // One client thread per core the generator has (more would only take turns on them), but
  // two at least, and one per 4,000 players when it shares its cores with the server.
  std::vector<int> generator_cores;
  for (int c : all) {
    if (std::find(s.server_cores.begin(), s.server_cores.end(), c) == s.server_cores.end())
      generator_cores.push_back(c);
  }
  if (generator_cores.empty()) generator_cores = all;
  plan.generator_cores = static_cast<unsigned>(generator_cores.size());
  plan.client_threads = s.server_cores.empty()
                            ? static_cast<unsigned>(std::max(2, s.players / 4000))
                            : static_cast<unsigned>(std::max<size_t>(2, generator_cores.size()));
  plan.arrival = std::chrono::seconds(s.arrival_seconds);
  plan.echo = echo;
  plan.window = std::chrono::seconds(s.seconds);
  // Other load on the same server for as long as the matches run (warm-up included).
  std::thread other;
  if (beside) other = std::thread([&] { beside(child); });
  MatchRun run;
  run.load = run_match_load(plan, measure);
  run.cpu = measure.cpu();
  const double handled = static_cast<double>(run.load.messages_sent + run.load.messages_received);
  run.per_core = run.cpu > 0 ? handled / run.cpu : 0;
  run.kib_per_connection =
      static_cast<double>(measure.rss_loaded() - rss_idle) / std::max(1, run.load.connected);
  if (other.joinable()) other.join();
  run_on(all);
  return run;
}

void print_run(const char* name, const MatchRun& r, int seconds) {
  std::printf(
      "  %-14s %5d connections, %6.0f msg/s in, %6.0f msg/s out, server CPU %5.2f s, "
      "%6.0f msg (in+out) per CPU-s, p50 %5.2f ms, p99 %5.2f ms, %4.1f KiB/connection; "
      "load generator %3.0f %% of its %u cores\n",
      name, r.load.connected, static_cast<double>(r.load.messages_sent) / seconds,
      static_cast<double>(r.load.messages_received) / seconds, r.cpu, r.per_core, r.load.p50_ms,
      r.load.p99_ms, r.kib_per_connection,
      100 * r.load.generator_cpu / seconds / std::max(1u, r.load.generator_cores),
      r.load.generator_cores);
  std::fflush(stdout);
}

void bench_matches(const Settings& given, const fs::path& dir, const std::string& questions,
                   double goal = 0.7, double p99_goal_ms = 0) {
  // Players arrive over one match's length, as they would over a day: all at once, every
  // match ends together and the whole crowd reconnects in the same second, every ten seconds.
  Settings s = given;
  s.arrival_seconds = 10;
  std::printf(
      "Matches: %d concurrent random matches (%d connections), %u server loops, %d s measured "
      "after %d s of arrivals and %d s of warm-up\n",
      s.players / 2, s.players, s.threads, s.seconds, s.arrival_seconds,
      static_cast<int>(LoadPlan{}.warmup.count()));
  if (!s.server_cores.empty())
    std::printf("  each server on %zu cores of its own, the load generator on the others\n",
                s.server_cores.size());
  const MatchRun echo = run_matches(s, {"serve-echo", std::to_string(s.threads)}, true);
  print_run("echo server", echo, s.seconds);
  const MatchRun chidon = run_matches(
      s, {"serve-chidon", (dir / "matches.db").string(), questions, std::to_string(s.threads)},
      false);
  print_run("chidon-server", chidon, s.seconds);
  const double ratio = echo.per_core > 0 ? chidon.per_core / echo.per_core : 0;
  std::printf("  messages per core: %.2f of the echo server (goal >= %.2f) %s\n", ratio, goal,
              ratio >= goal ? "ok" : "BELOW GOAL");
  std::printf("  p99 game_check -> game_update: %.2f ms, %.2f x the echo's %.2f ms\n",
              chidon.load.p99_ms, echo.load.p99_ms > 0 ? chidon.load.p99_ms / echo.load.p99_ms : 0,
              echo.load.p99_ms);
  if (p99_goal_ms > 0)
    std::printf("  p99 %.2f ms (goal <= %.1f ms) %s\n", chidon.load.p99_ms, p99_goal_ms,
                chidon.load.p99_ms <= p99_goal_ms ? "ok" : "ABOVE GOAL");
  std::printf("  memory: %.1f KiB per connection (goal <= 16) %s\n", chidon.kib_per_connection,
              chidon.kib_per_connection <= 16 ? "ok" : "ABOVE GOAL");
}

void bench_accounts(const Settings& s, const fs::path& dir, const std::string& questions) {
  constexpr int kAccounts = 100'000;
  std::printf("Accounts: %d accounts, %u server loops, %d s per run\n", kAccounts, s.threads,
              s.seconds);
  const std::string db = (dir / "accounts.db").string();
  fill_sqlite_accounts(db, kAccounts);
  {
    Child child({"serve-chidon", db, questions, std::to_string(s.threads)});
    const double c0 = child.cpu_seconds();
    const double fixed = wrk_requests_per_second(child.http_port(), "/fixed", s.seconds);
    const double c1 = child.cpu_seconds();
    const double top = wrk_requests_per_second(child.http_port(), "/gettop", s.seconds);
    const double c2 = child.cpu_seconds();
    if (fixed < 0 || top < 0) {
      std::printf("  /gettop: wrk not found (apt-get install wrk); skipped\n");
    } else {
      const double fixed_core = fixed * s.seconds / (c1 - c0);
      const double top_core = top * s.seconds / (c2 - c1);
      std::printf("  fixed 200-byte answer: %9.0f req/s, %9.0f per CPU-s\n", fixed, fixed_core);
      std::printf("  /gettop (top 100):     %9.0f req/s, %9.0f per CPU-s\n", top, top_core);
      const double ratio = top_core / fixed_core;
      std::printf("  /gettop per core: %.2f of the fixed answer (goal >= 0.80) %s\n", ratio,
                  ratio >= 0.8 ? "ok" : "BELOW GOAL");
    }
    std::printf("  /update/ with SQLite:     %8.0f writes/s\n",
                update_writes_per_second(child.http_port(), kAccounts, s.seconds, 8));
  }
  server::PgCluster pg;
  if (pg.url().empty()) {
    std::printf("  /update/ with PostgreSQL: skipped (%s)\n", pg.why_not().c_str());
    return;
  }
  fill_postgres_accounts(pg.url(), kAccounts);
  Child child({"serve-chidon", pg.url(), questions, std::to_string(s.threads)});
  std::printf("  /update/ with PostgreSQL: %8.0f writes/s\n",
              update_writes_per_second(child.http_port(), kAccounts, s.seconds, 8));
}

// The store beside the matches: /update/ floods, writes as loops are added, and many reports
// for one account at once.
void bench_store(const Settings& s, const fs::path& dir, const std::string& questions) {
  constexpr int kAccounts = 100'000;
  constexpr int kFlood = 64;
  // The flood's rate is fixed, so that a server that writes faster is not flooded harder: the
  // rate at which the store on the loops already stalled the matches.
  constexpr double kFloodRate = 6500;
  std::printf("Store: %d accounts, %d s per run\n", kAccounts, s.seconds);
  int copy = 0;
  const auto fresh_db = [&] {
    const std::string db = (dir / ("store" + std::to_string(copy++) + ".db")).string();
    fill_sqlite_accounts(db, kAccounts);
    return db;
  };

  Settings few = s;
  few.players = 200;
  // The server on cores of its own, the same in both runs, and the players and the flood on the
  // last: a player that waits for a core behind the flood's own clients would be counted as the
  // server's delay.
  const std::vector<int> cores = cores_given();
  if (cores.size() >= 3) few.server_cores.assign(cores.begin(), cores.end() - 1);
  const auto chidon_args = [&](const std::string& db, unsigned threads) {
    return std::vector<std::string>{"serve-chidon", db, questions, std::to_string(threads)};
  };
  const MatchRun quiet = run_matches(few, chidon_args(fresh_db(), s.threads), false);
  const LoadPlan timing;
  const int flood_seconds = static_cast<int>(timing.warmup.count()) + s.seconds + 1;
  double flood_rate = 0;
  const MatchRun flooded =
      run_matches(few, chidon_args(fresh_db(), s.threads), false, [&](const Child& child) {
        // The flood's threads (which inherit this) run when the players leave the core idle.
        const sched_param idle{};
        pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
        flood_rate = update_writes_per_second(child.http_port(), kAccounts, flood_seconds, kFlood,
                                              kFloodRate);
      });
  const double flood_ratio = quiet.load.p99_ms > 0 ? flooded.load.p99_ms / quiet.load.p99_ms : 0;
  std::printf(
      "  100 matches, %u loops: p99 game_check -> game_update %.2f ms alone, %.2f ms during an "
      "/update/ flood (%d connections, %.0f writes/s offered, %.0f done): %.2f x (goal <= 1.5) "
      "%s\n",
      s.threads, quiet.load.p99_ms, flooded.load.p99_ms, kFlood, kFloodRate, flood_rate,
      flood_ratio, flood_ratio <= 1.5 ? "ok" : "ABOVE GOAL");
  std::fflush(stdout);

  double previous = 0;
  bool grows = true;
  std::printf("  /update/ writes per second (%d connections):", kFlood);
  for (unsigned loops : {1u, 2u, 4u}) {
    Child child(chidon_args(fresh_db(), loops));
    const double rate = update_writes_per_second(child.http_port(), kAccounts, s.seconds, kFlood);
    std::printf(" %u loops %.0f;", loops, rate);
    std::fflush(stdout);
    grows = grows && rate > previous;
    previous = rate;
  }
  std::printf(" (goal: grows with loops) %s\n", grows ? "ok" : "DOES NOT GROW");

  Child child(chidon_args(fresh_db(), s.threads));
  std::vector<double> times = concurrent_report_ms(child.http_port(), 64, 30);
  const double p99 = quantile(times, 0.99);
  std::printf(
      "  64 concurrent reports for one account, 30 rounds: p50 %.2f ms, p99 %.2f ms "
      "(goal <= 50 ms) %s\n",
      quantile(times, 0.5), p99, p99 <= 50 ? "ok" : "ABOVE GOAL");
}

fs::path make_questions(const fs::path& dir) {
  // Thirty questions are all a draw needs; the bench measures the server, not the bank.
  const fs::path path = dir / "sqlite.db";
  std::string sql =
      "CREATE TABLE quests (id INTEGER, question TEXT, option1 TEXT, option2 TEXT, option3 TEXT, "
      "rightoption TEXT, valued INTEGER);";
  for (int id = 1; id <= 30; ++id) {
    sql += "INSERT INTO quests VALUES (" + std::to_string(id) + ",'q','a','b','c','d'," +
           std::to_string((id - 1) / 10 + 1) + ");";
  }
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path;
}

// The same matches with the admin port open, first unread, then with /metrics read every 100 ms,
// then unread again, so that the two unread runs show this machine's own spread.
void bench_metrics(const Settings& s, const fs::path& dir, const std::string& questions) {
  std::printf("Metrics: %d concurrent random matches, /metrics read every 100 ms or not, %d s\n",
              s.players / 2, s.seconds);
  const auto args = [&](const char* db, uint16_t port) {
    return std::vector<std::string>{"serve-chidon", (dir / db).string(), questions,
                                    std::to_string(s.threads), std::to_string(port)};
  };
  uint16_t port = free_port();
  const MatchRun before = run_matches(s, args("m1.db", port), false);
  print_run("unread", before, s.seconds);
  int scrapes = 0;
  port = free_port();
  const int scrape_seconds = static_cast<int>(LoadPlan{}.warmup.count()) + s.seconds;
  const MatchRun read = run_matches(s, args("m2.db", port), false, [&](const Child&) {
    scrapes = scrape_for(port, std::chrono::milliseconds(100), scrape_seconds);
  });
  print_run("read /100 ms", read, s.seconds);
  port = free_port();
  const MatchRun after = run_matches(s, args("m3.db", port), false);
  print_run("unread again", after, s.seconds);
  const double baseline = (before.per_core + after.per_core) / 2;
  const double p99_base = (before.load.p99_ms + after.load.p99_ms) / 2;
  std::printf("  %d reads of /metrics answered\n", scrapes);
  std::printf("  messages per CPU-s while read: %.3f of unread (the two unread runs: %.3f apart)\n",
              baseline > 0 ? read.per_core / baseline : 0,
              baseline > 0 ? std::abs(before.per_core - after.per_core) / baseline : 0);
  std::printf("  p99 while read: %.2f ms, %.2f x unread's %.2f ms (unread runs %.2f and %.2f)\n",
              read.load.p99_ms, p99_base > 0 ? read.load.p99_ms / p99_base : 0, p99_base,
              before.load.p99_ms, after.load.p99_ms);
}

}  // namespace

}  // namespace chidon::bench

int main(int argc, char** argv) {
  using namespace chidon::bench;
  if (argc >= 3 && std::strcmp(argv[1], "serve-echo") == 0) {
    return serve_echo(static_cast<unsigned>(std::stoul(argv[2])));
  }
  if (argc >= 5 && std::strcmp(argv[1], "serve-chidon") == 0) {
    std::optional<uint16_t> admin;
    if (argc >= 6) admin = static_cast<uint16_t>(std::stoul(argv[5]));
    return serve_chidon(argv[2], argv[3], static_cast<unsigned>(std::stoul(argv[4])), admin);
  }
  Settings s;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc)
      s.seconds = std::stoi(argv[++i]);
    else if (a == "--players" && i + 1 < argc)
      s.players = std::stoi(argv[++i]);
    else if (a == "--threads" && i + 1 < argc)
      s.threads = static_cast<unsigned>(std::stoul(argv[++i]));
    else if (a == "matches" || a == "accounts" || a == "store" || a == "scale" || a == "metrics" ||
             a == "all")
      s.what = a;
    else {
      std::cerr << "usage: server_bench [matches|accounts|store|scale|metrics|all] [--seconds N] "
                   "[--players N] [--threads N]\n";
      return 2;
    }
  }
  raise_descriptor_limit();
  const fs::path dir = fs::temp_directory_path() / ("chidon-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string questions = make_questions(dir).string();
  const bool all = s.what == "all";
  if (all || s.what == "matches") bench_matches(s, dir, questions);
  if (all || s.what == "accounts") bench_accounts(s, dir, questions);
  if (all || s.what == "store") bench_store(s, dir, questions);
  if (all || s.what == "scale") {
    // 8,000 matches; the server gets half the cores given (taskset) and a loop on each, the
    // load generator the rest, so that neither measures the other's shortage.
    Settings scale = s;
    scale.players = 16'000;
    const std::vector<int> cores = cores_given();
    scale.server_cores.assign(cores.begin(), cores.begin() + static_cast<long>(cores.size() / 2));
    if (scale.server_cores.empty()) scale.server_cores = cores;
    scale.threads = static_cast<unsigned>(scale.server_cores.size());
    bench_matches(scale, dir, questions, 0.8, 5.0);
  }
  if (all || s.what == "metrics") bench_metrics(s, dir, questions);
  fs::remove_all(dir);
  return 0;
}
