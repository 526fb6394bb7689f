// Account load: the stores are filled through their own code, then driven over HTTP.
#include "account_load.h"

#include <libpq-fe.h>
#include <sqlite3.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <thread>

#include "server/io_pool.h"
#include "server/options.h"
#include "server/store.h"
#include "server/tokens.h"

namespace chidon::bench {
namespace {

namespace asio = boost::asio;

// The load shares the benchmark's cores with the server, whose account side runs at an added
// niceness. Each of the load's threads (and wrk, which inherits it) takes the same, so that
// neither takes the CPU from the other by priority and what is measured is the server's work.
void at_account_niceness() {
  server::apply_to_this_thread({.nice = server::Options{}.account_nice});
}
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Wins spread so that many accounts share a total, as in a real hall of fame.
int64_t random_wins(std::mt19937& rng) {
  return std::uniform_int_distribution<int64_t>(0, 500)(rng);
}

}  // namespace

void fill_sqlite_accounts(const std::string& path, int count) {
  server::open_store(path).reset();  // creates the schema
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db,
                     "INSERT INTO accounts (nickname, token_hash, wins, reached, raised_at) VALUES "
                     "(?, ?, ?, ?, ?)",
                     -1, &stmt, nullptr);
  const int64_t now = server::wall_clock_ms();
  std::mt19937 rng(1);
  for (int i = 0; i < count; ++i) {
    const std::string name = "u" + std::to_string(i);
    const std::string hash = server::token_hash("t" + std::to_string(i));
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, hash.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 3, random_wins(rng));
    sqlite3_bind_int64(stmt, 4, i + 1);
    sqlite3_bind_int64(stmt, 5, now);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

void fill_postgres_accounts(const std::string& url, int count) {
  server::open_store(url).reset();
  PGconn* conn = PQconnectdb(url.c_str());
  PQsetNoticeProcessor(
      conn, [](void*, const char*) {}, nullptr);
  PQclear(PQexec(conn, "BEGIN"));
  const std::string now = std::to_string(server::wall_clock_ms());
  std::mt19937 rng(1);
  for (int i = 0; i < count; ++i) {
    const std::string name = "u" + std::to_string(i);
    const std::string hash = server::token_hash("t" + std::to_string(i));
    const std::string wins = std::to_string(random_wins(rng));
    const char* values[] = {name.c_str(), hash.c_str(), wins.c_str(), now.c_str()};
    PQclear(PQexecParams(conn,
                         "INSERT INTO accounts (nickname, token_hash, wins, reached, raised_at) "
                         "VALUES ($1, $2, $3::bigint, nextval('chidon_reached'), $4::bigint)",
                         4, nullptr, values, nullptr, nullptr, 0));
  }
  PQclear(PQexec(conn, "COMMIT"));
  PQfinish(conn);
}

double wrk_requests_per_second(int port, const std::string& path, int seconds) {
  const std::string command = "wrk -t2 -c32 -d" + std::to_string(seconds) +
                              "s http://127.0.0.1:" + std::to_string(port) + path + " 2>&1";
  std::string out;
  bool ran = false;
  std::thread([&] {
    at_account_niceness();
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return;
    char chunk[1024];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0) out.append(chunk, n);
    ran = ::pclose(pipe) == 0;
  }).join();
  if (!ran) return -1;
  const size_t at = out.find("Requests/sec:");
  if (at == std::string::npos) return -1;
  return std::stod(out.substr(at + 13));
}

static void connect_local(beast::tcp_stream& stream, int port) {
  stream.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port)));
}

// One /update/ of account u<id> (token t<id>) on an open connection; its answer.
static http::response<http::string_body> report(beast::tcp_stream& stream,
                                                beast::flat_buffer& buffer, int id, int64_t wins) {
  http::request<http::empty_body> req(
      http::verb::get, "/update/u" + std::to_string(id) + "/" + std::to_string(wins), 11);
  req.set(http::field::host, "127.0.0.1");
  req.set(http::field::authorization, "Bearer t" + std::to_string(id));
  http::write(stream, req);
  http::response<http::string_body> res;
  http::read(stream, buffer, res);
  return res;
}

namespace {

// One connection of the /update/ load, on a loop shared with others: a request, its answer, the
// next (at its turn when the rate is fixed). Each connection has its own accounts and raises them
// one win at a time. Asynchronous, so that a few threads carry every connection and the load
// costs the machine little beside the server it measures.
class Reporter : public std::enable_shared_from_this<Reporter> {
 public:
  Reporter(asio::io_context& context, int port, int first, int step, int accounts,
           std::chrono::steady_clock::duration every, std::atomic<uint64_t>& done,
           std::atomic<bool>& stop)
      : stream_(context),
        timer_(context),
        port_(port),
        first_(first),
        step_(step),
        every_(every),
        wins_(static_cast<size_t>(std::max(1, accounts / step)), 1000),
        done_(done),
        stop_(stop) {}

  void start() {
    connect_local(stream_, port_);
    next_ = std::chrono::steady_clock::now();
    send();
  }

 private:
  void send() {
    if (stop_) return;
    if (every_.count() > 0) {
      next_ += every_;
      timer_.expires_at(next_);
      timer_.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->write();
      });
      return;
    }
    write();
  }

  void write() {
    const int id = first_ + static_cast<int>(k_) * step_;
    const std::string name = std::to_string(id);
    request_.clear();
    request_ += "GET /update/u";
    request_ += name;
    request_ += '/';
    request_ += std::to_string(++wins_[k_]);
    request_ += " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer t";
    request_ += name;
    request_ += "\r\n\r\n";
    k_ = (k_ + 1) % wins_.size();
    asio::async_write(stream_, asio::buffer(request_),
                      [self = shared_from_this()](beast::error_code ec, size_t) {
                        if (ec) throw beast::system_error(ec);
                        self->read();
                      });
  }

  void read() {
    response_.emplace();
    http::async_read(
        stream_, buffer_, *response_, [self = shared_from_this()](beast::error_code ec, size_t) {
          if (ec) throw beast::system_error(ec);
          if (self->response_->get().result_int() != 200)
            throw std::runtime_error("update refused: " + self->response_->get().body());
          ++self->done_;
          self->send();
        });
  }

  beast::tcp_stream stream_;
  asio::steady_timer timer_;
  int port_;
  int first_;
  int step_;
  std::chrono::steady_clock::duration every_;
  std::chrono::steady_clock::time_point next_;
  std::vector<int64_t> wins_;
  size_t k_ = 0;
  std::string request_;
  beast::flat_buffer buffer_;
  std::optional<http::response_parser<http::string_body>> response_;
  std::atomic<uint64_t>& done_;
  std::atomic<bool>& stop_;
};

}  // namespace

double update_writes_per_second(int port, int accounts, int seconds, int connections,
                                double offered) {
  // Two threads are plenty for the rates measured here.
  constexpr int kThreads = 2;
  std::atomic<uint64_t> done{0};
  std::atomic<bool> stop{false};
  const auto every = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(offered > 0 ? connections / offered : 0));
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  for (int t = 0; t < std::min(kThreads, connections); ++t)
    contexts.push_back(std::make_unique<asio::io_context>(1));
  for (int c = 0; c < connections; ++c) {
    std::make_shared<Reporter>(*contexts[static_cast<size_t>(c) % contexts.size()], port, c,
                               connections, accounts, every, done, stop)
        ->start();
  }
  std::vector<std::thread> threads;
  for (auto& context : contexts) {
    threads.emplace_back([&context] {
      at_account_niceness();
      context->run();
    });
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const uint64_t start = done;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const uint64_t end = done;
  stop = true;
  for (std::thread& t : threads) t.join();
  return static_cast<double>(end - start) / seconds;
}

std::vector<double> concurrent_report_ms(int port, int reporters, int rounds) {
  std::vector<std::vector<double>> times(static_cast<size_t>(reporters));
  std::barrier start(reporters);
  std::vector<std::thread> threads;
  for (int r = 0; r < reporters; ++r) {
    threads.emplace_back([&, r] {
      at_account_niceness();
      asio::io_context context;
      beast::tcp_stream stream(context);
      connect_local(stream, port);
      beast::flat_buffer buffer;
      for (int round = 0; round < rounds; ++round) {
        // Far above any stored total, so that every report raises it.
        const int64_t wins = 1'000'000 + int64_t{round} * reporters + r;
        start.arrive_and_wait();
        const auto began = std::chrono::steady_clock::now();
        const auto res = report(stream, buffer, 0, wins);
        times[static_cast<size_t>(r)].push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began)
                .count());
        if (res.result_int() != 200) throw std::runtime_error("report refused: " + res.body());
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::vector<double> all;
  for (const auto& t : times) all.insert(all.end(), t.begin(), t.end());
  return all;
}

double quantile(std::vector<double>& values, double q) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<size_t>(q * static_cast<double>(values.size() - 1));
  return values[at];
}

}  // namespace chidon::bench
