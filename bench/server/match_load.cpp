// Load generator and echo server: Beast in one translation unit.
#include "match_load.h"

#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "bench/proc_stat.h"
#include "child.h"
#include "server/io_pool.h"
#include "server/listener.h"

namespace chidon::bench {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Shared {
  explicit Shared(const LoadPlan& p) : plan(p) {}
  const LoadPlan& plan;
  std::atomic<bool> measuring{false};
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> sent{0};
  std::atomic<uint64_t> received{0};
  std::atomic<int> connected{0};
  std::mutex mutex;
  std::vector<float> latencies_ms;
};

// 127.0.0.2 and on, a few hundred players each.
constexpr int kSourceAddresses = 64;

const std::string kUpdate = R"({"type":"game_update","score":600})";
const std::string kCheck = R"({"type":"game_check"})";

class Player : public std::enable_shared_from_this<Player> {
 public:
  Player(asio::io_context& context, Shared& shared, int index)
      : context_(context), shared_(shared), index_(index), ws_(context), tick_(context) {}

  void start() {
    // From one of many loopback addresses: the ports of one address run out under thousands of
    // connections and the quick reconnections' TIME_WAITs, and the kernel's search for a free
    // one then takes a third of the generator's time. The port is chosen at connect, for the
    // pair of addresses, as IP_BIND_ADDRESS_NO_PORT asks.
    tcp::socket& socket = ws_.next_layer().socket();
    beast::error_code ec;
    socket.open(tcp::v4(), ec);
    if (ec) return retry();
    const int on = 1;
    ::setsockopt(socket.native_handle(), IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &on, sizeof on);
    const asio::ip::address_v4 from(asio::ip::address_v4::loopback().to_uint() + 1 +
                                    static_cast<uint32_t>(index_ % kSourceAddresses));
    socket.bind(tcp::endpoint(from, 0), ec);
    if (ec) return retry();
    ws_.next_layer().async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"),
                      static_cast<uint16_t>(shared_.plan.ws_port)),
        [self = shared_from_this()](beast::error_code ec) {
          if (ec) return self->retry();
          // Each message is sent when it is written, as chidon-server sends its own: under
          // Nagle a check behind an update waits for the update's acknowledgement, up to a
          // delayed ACK's 40 ms, and the figure would measure that instead of the server.
          beast::error_code ignored;
          self->ws_.next_layer().socket().set_option(tcp::no_delay(true), ignored);
          // A guest, as a new player is: the first handshake claims the name, and every later
          // one presents the token it brought, as the game does.
          self->ws_.set_option(websocket::stream_base::decorator(
              [token = self->token_](websocket::request_type& req) {
                if (!token.empty()) req.set(beast::http::field::authorization, "Bearer " + token);
              }));
          auto response = std::make_shared<websocket::response_type>();
          self->ws_.async_handshake(*response, "127.0.0.1",
                                    "/random/guest1" + std::to_string(self->index_) + "/1",
                                    [self, response](beast::error_code ec2) {
                                      if (ec2) return self->retry();
                                      if (self->token_.empty())
                                        self->token_ = std::string((*response)["X-Chidon-Token"]);
                                      self->on_open();
                                    });
        });
  }

  // Starts on the player's own loop.
  void begin() {
    asio::post(context_, [self = shared_from_this()] { self->start(); });
  }

 private:
  void retry() {
    if (shared_.stopping) return;
    auto next = std::make_shared<Player>(context_, shared_, index_);
    next->counted_ = counted_;
    next->token_ = token_;
    tick_.expires_after(std::chrono::milliseconds(200));
    tick_.async_wait([self = shared_from_this(), next](beast::error_code ec) {
      if (!ec) next->start();
    });
  }

  void on_open() {
    if (!counted_) {
      counted_ = true;
      ++shared_.connected;
    }
    read();
    if (shared_.plan.echo) begin_ticking();
  }

  void begin_ticking() {
    std::uniform_int_distribution<int> phase(0, 999);
    std::mt19937 rng(static_cast<unsigned>(index_));
    tick_.expires_after(std::chrono::milliseconds(phase(rng)));
    tick_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_tick();
    });
  }

  void on_tick() {
    if (shared_.stopping) return;
    // The game answers once per question and checks every second until it moves on; two
    // players who answer at once finish a question per tick, so the echo run sends both
    // kinds of message every tick.
    const bool answer = shared_.plan.echo || !answered_;
    if (answer) {
      answered_ = true;
      send(kUpdate);
    }
    check_sent_ = Clock::now();
    send(kCheck);
    tick_.expires_after(std::chrono::seconds(1));
    tick_.async_wait([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->on_tick();
    });
  }

  void send(const std::string& text) {
    if (shared_.measuring) ++shared_.sent;
    out_.push_back(&text);
    if (out_.size() == 1) write();
  }

  void write() {
    ws_.async_write(asio::buffer(*out_.front()),
                    [self = shared_from_this()](beast::error_code ec, size_t) {
                      if (ec) return;
                      self->out_.pop_front();
                      if (!self->out_.empty()) self->write();
                    });
  }

  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      self->on_message();
      self->buffer_.consume(self->buffer_.size());
      self->read();
    });
  }

  void on_message() {
    if (shared_.measuring) ++shared_.received;
    const auto data = buffer_.cdata();
    const std::string_view text(static_cast<const char*>(data.data()), data.size());
    if (shared_.plan.echo) {
      // Ten ticks make a match: the echo players leave and come back as often.
      if (text == kCheck) {
        note_reply();
        if (++question_ > 10) new_match();
      }
      return;
    }
    // Read by search rather than parsed: a generator that parses every update spends its cores
    // on that and falls behind the server it measures. The server writes these objects itself,
    // so their form is known.
    if (text.find(R"("type":"game_start")") != std::string_view::npos) {
      question_ = 1;
      answered_ = false;
      begin_ticking();
    } else if (text.find(R"("type":"game_update")") != std::string_view::npos) {
      note_reply();
      const std::string mine = R"("state":")" + std::to_string(question_) + '"';
      const size_t players = occurrences(text, R"("nickname":)");
      if (players > 0 && occurrences(text, mine) == players) {
        ++question_;
        answered_ = false;
        if (question_ > 10) new_match();
      }
    }
  }

  static size_t occurrences(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
      ++n;
    return n;
  }

  void note_reply() {
    if (!check_sent_) return;
    const float ms = std::chrono::duration<float, std::milli>(Clock::now() - *check_sent_).count();
    check_sent_.reset();
    if (!shared_.measuring) return;
    std::lock_guard lock(shared_.mutex);
    shared_.latencies_ms.push_back(ms);
  }

  // The match is over: leave and look for the next opponent, as players do.
  void new_match() {
    tick_.cancel();
    if (shared_.stopping) return;
    auto next = std::make_shared<Player>(context_, shared_, index_);
    next->counted_ = true;
    next->token_ = token_;
    ws_.async_close(websocket::close_code::normal,
                    [self = shared_from_this(), next](beast::error_code) { next->start(); });
  }

  asio::io_context& context_;
  Shared& shared_;
  int index_;
  std::string token_;  // of the guest name index_ plays under, once claimed
  websocket::stream<beast::tcp_stream> ws_;
  asio::steady_timer tick_;
  beast::flat_buffer buffer_;
  std::deque<const std::string*> out_;
  std::optional<Clock::time_point> check_sent_;
  int question_ = 0;
  bool answered_ = false;
  bool counted_ = false;
};

class EchoSession : public std::enable_shared_from_this<EchoSession> {
 public:
  explicit EchoSession(tcp::socket socket) : ws_(std::move(socket)) {
    beast::error_code ignored;
    ws_.next_layer().socket().set_option(tcp::no_delay(true), ignored);
  }
  void start() {
    ws_.async_accept([self = shared_from_this()](beast::error_code ec) {
      if (!ec) self->read();
    });
  }

 private:
  void read() {
    ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      self->ws_.text(self->ws_.got_text());
      self->ws_.async_write(self->buffer_.data(), [self](beast::error_code ec2, size_t) {
        if (ec2) return;
        self->buffer_.consume(self->buffer_.size());
        self->read();
      });
    });
  }

  websocket::stream<beast::tcp_stream> ws_;
  beast::flat_buffer buffer_;
};

}  // namespace

LoadResult run_match_load(const LoadPlan& plan, WindowHooks& hooks) {
  Shared shared(plan);
  server::IoPool pool(plan.client_threads);
  std::vector<std::shared_ptr<Player>> players;
  for (int i = 0; i < plan.players; ++i) {
    players.push_back(std::make_shared<Player>(pool.next(), shared, i));
  }
  pool.start();
  if (plan.arrival.count() > 0) {
    const auto begin = Clock::now();
    const auto spread = std::chrono::duration_cast<Clock::duration>(plan.arrival);
    for (int i = 0; i < plan.players; ++i) {
      std::this_thread::sleep_until(begin + spread * i / plan.players);
      players[i]->begin();
    }
  } else {
    // Arrive in small waves, as a backlog of thousands of SYNs at once is not what a
    // server sees.
    for (int i = 0; i < plan.players; ++i) {
      players[i]->begin();
      if (i % 200 == 199) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const auto until = Clock::now() + std::chrono::seconds(60);
  while (shared.connected < plan.players && Clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  hooks.connected();
  std::this_thread::sleep_for(plan.warmup);
  const double generator_start = process_cpu_seconds(::getpid());
  hooks.window_start();
  shared.measuring = true;
  std::this_thread::sleep_for(plan.window);
  shared.measuring = false;
  hooks.window_end();
  const double generator_end = process_cpu_seconds(::getpid());
  shared.stopping = true;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pool.stop();

  LoadResult result;
  result.messages_sent = shared.sent;
  result.messages_received = shared.received;
  result.connected = shared.connected;
  result.generator_cpu = generator_end - generator_start;
  result.generator_cores = plan.generator_cores;
  std::vector<float>& l = shared.latencies_ms;
  if (!l.empty()) {
    std::sort(l.begin(), l.end());
    result.p99_ms = l[std::min(l.size() - 1, l.size() * 99 / 100)];
    result.p50_ms = l[l.size() / 2];
  }
  return result;
}

int serve_echo(unsigned threads) {
  raise_descriptor_limit();
  server::IoPool pool(threads);
  auto listener = std::make_shared<server::Listener>(
      pool, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), "echo",
      [](tcp::socket socket) { std::make_shared<EchoSession>(std::move(socket))->start(); });
  listener->start();
  pool.start();
  announce_ports(0, listener->port());
  asio::io_context signals_context;
  asio::signal_set signals(signals_context, SIGINT, SIGTERM);
  signals.async_wait([](beast::error_code, int) {});
  signals_context.run();
  pool.stop();
  return 0;
}

}  // namespace chidon::bench
