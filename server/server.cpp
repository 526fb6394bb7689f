// Wires the pieces together: bank and store first, then the loops, the listeners and the
// timers that wake the lobby for a stuck player and refresh a shared store's top list.
#include "server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <condition_variable>
#include <future>
#include <random>
#include <thread>

#include "core/bank/question_bank.h"
#include "server/accounts.h"
#include "server/address_limits.h"
#include "server/admin_port.h"
#include "server/draw.h"
#include "server/http_session.h"
#include "server/io_pool.h"
#include "server/listener.h"
#include "server/lobby.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/store.h"
#include "server/store_executor.h"
#include "server/tls.h"
#include "server/web_files.h"
#include "server/ws_session.h"

namespace chidon::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// A connection past twice the per-address limit, closed without an answer.
void dropped(std::string_view kind, const tcp::socket& socket) {
  metrics().limit_hit(LimitHit::connections);
  log_event({.kind = kind,
             .address = remote_name(socket),
             .event = "dropped",
             .detail = "far too many connections"});
}

constexpr auto kTopReload = std::chrono::seconds(5);
// How soon a name an operator renamed, hid or banned through chidon-admin leaves the top list.
constexpr auto kModerationCheck = std::chrono::seconds(1);
constexpr auto kCloseWait = std::chrono::seconds(3);
// How often a drain looks whether any match is left; a match is minutes long.
constexpr auto kDrainPoll = std::chrono::milliseconds(100);
// How long /healthz waits for the store's answer and each loop's no-op.
constexpr auto kHealthBound = std::chrono::seconds(1);

// A match loop runs in short bursts that a player waits for. Asking for a short slice lets it,
// once woken, take the CPU from account work at once instead of at the end of that work's slice
// (a few milliseconds). A loop busy for longer merely lets another thread of its core in sooner.
constexpr ThreadPriority kMatchLoops{0, std::chrono::microseconds(100)};

ThreadPriority account_side(const Options& options) {
  return ThreadPriority{options.account_nice, {}};
}

unsigned loops_for(unsigned asked) {
  return asked != 0 ? asked : std::max(1u, std::thread::hardware_concurrency());
}
}  // namespace

struct Server::Impl {
  explicit Impl(Options o)
      : options(std::move(o)),
        bank(options.questions),
        store(options.wrap_store ? options.wrap_store(open_store(options.db))
                                 : open_store(options.db)),
        accounts(*store, options.servers, options.reports),
        store_calls(*store, store->connections(), account_side(options)),
        tls(options.tls_cert.empty() ? nullptr
                                     : make_tls_context(options.tls_cert, options.tls_key)),
        web(options.web_dir.empty() ? nullptr : std::make_unique<WebFiles>(options.web_dir)),
        connections(options.limits.connections_per_address),
        rng(std::random_device{}()),
        lobby([this] { return draw_match_questions(bank.questions_lvls_ids(), rng); }),
        pool(loops_for(options.threads), kMatchLoops),
        account_pool(
            loops_for(options.account_threads != 0 ? options.account_threads : options.threads),
            account_side(options)),
        lobby_timer(pool.first()),
        top_timer(pool.first()),
        moderation_timer(pool.first()),
        drain_timer(pool.first()) {
    if (!options.blocked_names.empty()) {
      accounts.set_blocked_words(BlockedWords::read_file(options.blocked_names));
    }
    limits.idle_ping = options.idle_ping;
    limits.messages = Rate(options.limits.messages_per_second, std::chrono::seconds(1));
    accounts.set_nickname_checks_per_minute(options.limits.nickname_checks_per_minute);
    accounts.use_executor(store_calls);
    // A lost group may have left wins in the cached top list that the store does not hold.
    store_calls.on_lost_group([this] { accounts.reload_top(); });
    lobby.set_witness([this](const std::string& nickname) {
      accounts.expect_witnessed_win(nickname);
      store_calls.run(
          nickname, [this, nickname] { accounts.record_witnessed_win(nickname); },
          StoreCall::raise_wins);
    });
    lobby.set_wake([this](Clock::time_point at) {
      asio::post(lobby_timer.get_executor(), [this, at] {
        if (!lobby_armed || at < lobby_timer.expiry()) arm_lobby(at);
      });
    });
  }

  void arm_lobby(Clock::time_point at) {
    lobby_armed = true;
    lobby_timer.expires_at(at);
    lobby_timer.async_wait([this](boost::system::error_code ec) {
      if (ec) return;
      lobby_armed = false;
      if (const auto next = lobby.advance(Clock::now())) arm_lobby(*next);
    });
  }

  // Calls `work` every `period` on the first loop until `timer` is cancelled.
  // `timed`: the store call's histogram, for work that is mostly that call.
  void arm_every(asio::steady_timer& timer, std::chrono::seconds period,
                 void (AccountService::*work)(), std::optional<StoreCall> timed) {
    timer.expires_after(period);
    timer.async_wait([this, &timer, period, work, timed](boost::system::error_code ec) {
      if (ec) return;
      // On the store's threads like every other call, not on the loop the timer runs on.
      store_calls.run(
          {},
          [this, work] {
            try {
              (accounts.*work)();
            } catch (const StoreError& e) {
              log_line(std::string("store error: ") + e.what());
            }
          },
          timed);
      arm_every(timer, period, work, timed);
    });
  }

  // Ends the drain once no match is left or its time is up; on the first loop.
  void watch_drain() {
    const bool done = lobby.stats().matches == 0 || Clock::now() >= drain_until;
    if (!done) {
      drain_timer.expires_after(kDrainPoll);
      drain_timer.async_wait([this](boost::system::error_code ec) {
        if (!ec) watch_drain();
      });
      return;
    }
    const size_t left = lobby.stats().matches;
    log_line("drained: " + (left == 0 ? std::string("every match finished")
                                      : std::to_string(left) + " matches still running"));
    // Under the lock, so that whoever waits for it cannot go away meanwhile.
    std::lock_guard lock(drain_mutex);
    drained = true;
    if (on_drained) on_drained();
  }

  // The store's answer, from a thread of its own so that a stalled store stalls nothing else;
  // a probe still waiting for the last one's answer is that answer.
  std::shared_future<std::string> probe_store() {
    std::lock_guard lock(probe_mutex);
    if (!probe.valid() || probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
      auto task = std::make_shared<std::packaged_task<std::string()>>([this] {
        try {
          store->find("");
          return std::string();
        } catch (const StoreError& e) {
          return std::string("store: ") + e.what();
        }
      });
      probe = task->get_future().share();
      asio::post(probe_worker, [task] { (*task)(); });
    }
    return probe;
  }

  Options options;
  bank::QuestionBank bank;
  std::unique_ptr<AccountStore> store;
  AccountService accounts;
  // Every call of the store runs here, so that no match loop waits for it.
  StoreExecutor store_calls;
  std::shared_ptr<asio::ssl::context> tls;  // null: plain http and ws
  std::unique_ptr<const WebFiles> web;      // null: no web folder
  ConnectionCount connections;
  std::mt19937_64 rng;  // used under the lobby's lock only
  Lobby lobby;
  MatchLimits limits;
  SessionCount sessions;
  asio::thread_pool probe_worker{1};
  std::mutex probe_mutex;
  std::shared_future<std::string> probe;  // guarded by probe_mutex
  // Last, so that their loops and handlers go before anything they point at: the match loops,
  // and the Account service's HTTP side, which steps back from them for the CPU.
  IoPool pool;
  IoPool account_pool;
  asio::steady_timer lobby_timer;
  bool lobby_armed = false;  // touched on the first loop only
  asio::steady_timer top_timer;
  asio::steady_timer moderation_timer;
  asio::steady_timer drain_timer;
  std::atomic<bool> drain_begun{false};
  Clock::time_point drain_until;  // set before the drain starts, read on the first loop
  mutable std::mutex drain_mutex;
  bool drained = false;              // guarded by drain_mutex
  std::function<void()> on_drained;  // guarded by drain_mutex
  std::unique_ptr<AdminPort> admin;
  std::shared_ptr<Listener> http;
  std::shared_ptr<Listener> ws;
  bool started = false;
  bool stopped = false;
};

Server::Server(Options options) {
  // First, so that what start-up has to say follows the option too.
  set_logging(!options.quiet);
  set_log_format(options.json_logs ? LogFormat::json : LogFormat::text);
  impl_ = std::make_unique<Impl>(std::move(options));
}

Server::~Server() {
  stop();
}

void Server::start() {
  Impl& i = *impl_;
  const asio::ip::address address = asio::ip::make_address(i.options.bind);
  i.http = std::make_shared<Listener>(
      i.account_pool, tcp::endpoint(address, i.options.http_port), "http",
      [&i](tcp::socket socket) {
        ConnectionCount::Admission admission = i.connections.admit(socket);
        if (admission.verdict == ConnectionCount::Verdict::drop) return dropped("http", socket);
        serve_http(std::move(socket), i.accounts, i.options.fixed_answer, i.web.get(), i.tls.get(),
                   std::move(admission));
      });
  i.ws = std::make_shared<Listener>(
      i.pool, tcp::endpoint(address, i.options.ws_port), "ws",
      [&i](tcp::socket socket) {
        ConnectionCount::Admission admission = i.connections.admit(socket);
        if (admission.verdict == ConnectionCount::Verdict::drop) return dropped("ws", socket);
        serve_ws(std::move(socket), i.lobby, i.accounts, i.limits, i.sessions, i.tls.get(),
                 std::move(admission));
      },
      true);
  if (i.options.admin_port) {
    i.admin = std::make_unique<AdminPort>(
        tcp::endpoint(asio::ip::make_address(i.options.admin_address), *i.options.admin_port),
        AdminHooks{[this] { return health(); }, [this] { return metrics_text(); },
                   [this] { drain(); }});
  }
  i.http->start();
  i.ws->start();
  if (i.store->shared())
    i.arm_every(i.top_timer, kTopReload, &AccountService::reload_top, StoreCall::top);
  i.arm_every(i.moderation_timer, kModerationCheck, &AccountService::reload_if_moderated,
              std::nullopt);
  i.pool.start();
  i.account_pool.start();
  i.started = true;
  // Before the line that says the server listens, which scripts wait for.
  if (i.admin) {
    i.admin->start();
    log_line("admin on " + i.options.admin_address + ": http " + std::to_string(i.admin->port()));
  }
  log_line("listening on " + i.options.bind + ": " + (i.tls ? "https " : "http ") +
           std::to_string(i.http->port()) + (i.tls ? ", wss " : ", ws ") +
           std::to_string(i.ws->port()) + ", " + std::to_string(i.pool.size()) + " loops, " +
           std::to_string(i.account_pool.size()) + " account loops");
  if (i.web)
    log_line("web: " + std::to_string(i.web->file_count()) + " files, " +
             std::to_string(i.web->bytes()) + " bytes, from " + i.options.web_dir);
}

uint16_t Server::http_port() const {
  return impl_->http ? impl_->http->port() : 0;
}
uint16_t Server::ws_port() const {
  return impl_->ws ? impl_->ws->port() : 0;
}
uint16_t Server::admin_port() const {
  return impl_->admin ? impl_->admin->port() : 0;
}

void Server::drain() {
  Impl& i = *impl_;
  // SIGTERM and POST /drain may come at once; the first starts it.
  if (!i.started || i.drain_begun.exchange(true)) return;
  i.drain_until = Clock::now() + i.options.drain_bound;
  i.lobby.set_draining(true);
  log_line("draining: no new players; running matches play on for up to " +
           std::to_string(
               std::chrono::duration_cast<std::chrono::seconds>(i.options.drain_bound).count()) +
           " s");
  asio::post(i.pool.first(), [&i] { i.watch_drain(); });
}

bool Server::draining() const {
  return impl_->lobby.draining();
}

bool Server::drained() const {
  std::lock_guard lock(impl_->drain_mutex);
  return impl_->drained;
}

std::string Server::health() {
  Impl& i = *impl_;
  if (i.lobby.draining()) return "draining";
  const auto until = std::chrono::steady_clock::now() + kHealthBound;
  std::vector<std::future<void>> loops;
  for (IoPool* pool : {&i.pool, &i.account_pool}) {
    for (size_t n = 0; n < pool->size(); ++n) {
      auto answered = std::make_shared<std::promise<void>>();
      loops.push_back(answered->get_future());
      asio::post(pool->at(n), [answered] { answered->set_value(); });
    }
  }
  const std::shared_future<std::string> store = i.probe_store();
  for (size_t n = 0; n < loops.size(); ++n) {
    if (loops[n].wait_until(until) == std::future_status::ready) continue;
    return n < i.pool.size()
               ? "event loop " + std::to_string(n) + " did not answer within 1 s"
               : "account loop " + std::to_string(n - i.pool.size()) + " did not answer within 1 s";
  }
  if (store.wait_until(until) != std::future_status::ready) return "store: no answer within 1 s";
  return store.get();
}

std::string Server::metrics_text() {
  Impl& i = *impl_;
  const LobbyStats stats = i.lobby.stats();
  return render_metrics(
      chidon::server::metrics(),
      LiveFigures{stats.matches, stats.waiting, stats.room_players, i.lobby.draining()});
}

void Server::stop() {
  Impl& i = *impl_;
  if (i.stopped) return;
  i.stopped = true;
  if (i.started) {
    if (i.admin) i.admin->stop();
    i.http->stop();
    i.ws->stop();
    asio::post(i.pool.first(), [&i] {
      i.lobby_timer.cancel();
      i.top_timer.cancel();
      i.moderation_timer.cancel();
      i.drain_timer.cancel();
    });
    i.lobby.close_all(close_code::going_away);
    const auto until = Clock::now() + kCloseWait;
    while (i.sessions.live > 0 && Clock::now() < until) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // What the store was asked for is done, and answered while the loops still run; what comes
    // later is answered as a failure.
    i.store_calls.stop();
    i.pool.stop();
    i.account_pool.stop();
    // Sessions that were still in their handshake may have entered since.
    i.lobby.close_all(close_code::going_away);
  }
  // Every win already witnessed is written before the store is flushed (by this stop).
  i.store_calls.stop();
  i.probe_worker.join();
  log_line("stopped");
}

void Server::run_until_signal() {
  asio::io_context context;
  asio::signal_set signals(context, SIGINT, SIGTERM);
  const auto stop_waiting = [&context] { asio::post(context, [&context] { context.stop(); }); };
  {
    std::lock_guard lock(impl_->drain_mutex);
    impl_->on_drained = stop_waiting;
    if (impl_->drained) stop_waiting();
  }
  std::function<void(boost::system::error_code, int)> on_signal = [&](boost::system::error_code ec,
                                                                      int signal) {
    if (ec) return;
    if (signal == SIGINT) {
      log_line("signal " + std::to_string(signal) + ": stopping");
      return context.stop();
    }
    log_line("signal " + std::to_string(signal) + ": draining");
    drain();
    signals.async_wait(on_signal);  // a SIGINT still stops at once
  };
  signals.async_wait(on_signal);
  context.run();
  {
    std::lock_guard lock(impl_->drain_mutex);
    impl_->on_drained = nullptr;
  }
  stop();
}

Lobby& Server::lobby() {
  return impl_->lobby;
}
AccountService& Server::accounts() {
  return impl_->accounts;
}

}  // namespace chidon::server
