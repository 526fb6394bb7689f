// Wires the pieces together: bank and store first, then the loops, the listeners and the
// timers that wake the lobby for a stuck player and refresh a shared store's top list.
#include "server/server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>

#include <condition_variable>
#include <random>
#include <thread>

#include "core/bank/question_bank.h"
#include "server/accounts.h"
#include "server/address_limits.h"
#include "server/draw.h"
#include "server/http_session.h"
#include "server/io_pool.h"
#include "server/listener.h"
#include "server/lobby.h"
#include "server/log.h"
#include "server/store.h"
#include "server/store_executor.h"
#include "server/tls.h"
#include "server/web_files.h"
#include "server/ws_session.h"

namespace chidon::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
constexpr auto kTopReload = std::chrono::seconds(5);
constexpr auto kCloseWait = std::chrono::seconds(3);
}  // namespace

struct Server::Impl {
  explicit Impl(Options o)
      : options(std::move(o)),
        bank(options.questions),
        store(options.wrap_store ? options.wrap_store(open_store(options.db))
                                 : open_store(options.db)),
        accounts(*store, options.servers, options.reports),
        store_calls(*store, store->connections()),
        tls(options.tls_cert.empty() ? nullptr
                                     : make_tls_context(options.tls_cert, options.tls_key)),
        web(options.web_dir.empty() ? nullptr : std::make_unique<WebFiles>(options.web_dir)),
        connections(options.limits.connections_per_address),
        rng(std::random_device{}()),
        lobby([this] { return draw_match_questions(bank.questions_lvls_ids(), rng); }),
        pool(options.threads != 0 ? options.threads
                                  : std::max(1u, std::thread::hardware_concurrency())),
        lobby_timer(pool.first()),
        top_timer(pool.first()) {
    limits.idle_ping = options.idle_ping;
    limits.messages = Rate(options.limits.messages_per_second, std::chrono::seconds(1));
    accounts.set_nickname_checks_per_minute(options.limits.nickname_checks_per_minute);
    accounts.use_executor(store_calls);
    // A lost group may have left wins in the cached top list that the store does not hold.
    store_calls.on_lost_group([this] { accounts.reload_top(); });
    lobby.set_witness([this](const std::string& nickname) {
      accounts.expect_witnessed_win(nickname);
      store_calls.run(nickname, [this, nickname] { accounts.record_witnessed_win(nickname); });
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

  void arm_top_reload() {
    top_timer.expires_after(kTopReload);
    top_timer.async_wait([this](boost::system::error_code ec) {
      if (ec) return;
      // On the store's threads like every other call, not on the loop the timer runs on.
      store_calls.run({}, [this] {
        try {
          accounts.reload_top();
        } catch (const StoreError& e) {
          log_line(std::string("store error: ") + e.what());
        }
      });
      arm_top_reload();
    });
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
  // Last, so that its loops and their handlers go before anything they point at.
  IoPool pool;
  asio::steady_timer lobby_timer;
  bool lobby_armed = false;  // touched on the first loop only
  asio::steady_timer top_timer;
  std::shared_ptr<Listener> http;
  std::shared_ptr<Listener> ws;
  bool started = false;
  bool stopped = false;
};

Server::Server(Options options) {
  // First, so that what start-up has to say follows the option too.
  set_logging(!options.quiet);
  impl_ = std::make_unique<Impl>(std::move(options));
}

Server::~Server() {
  stop();
}

void Server::start() {
  Impl& i = *impl_;
  const asio::ip::address address = asio::ip::make_address(i.options.bind);
  i.http = std::make_shared<Listener>(
      i.pool, tcp::endpoint(address, i.options.http_port), "http", [&i](tcp::socket socket) {
        ConnectionCount::Admission admission = i.connections.admit(socket);
        if (admission.verdict == ConnectionCount::Verdict::drop)
          return log_line("http " + remote_name(socket) + " dropped: far too many connections");
        serve_http(std::move(socket), i.accounts, i.options.fixed_answer, i.web.get(), i.tls.get(),
                   std::move(admission));
      });
  i.ws = std::make_shared<Listener>(
      i.pool, tcp::endpoint(address, i.options.ws_port), "ws",
      [&i](tcp::socket socket) {
        ConnectionCount::Admission admission = i.connections.admit(socket);
        if (admission.verdict == ConnectionCount::Verdict::drop)
          return log_line("ws " + remote_name(socket) + " dropped: far too many connections");
        serve_ws(std::move(socket), i.lobby, i.accounts, i.limits, i.sessions, i.tls.get(),
                 std::move(admission));
      },
      true);
  i.http->start();
  i.ws->start();
  if (i.store->shared()) i.arm_top_reload();
  i.pool.start();
  i.started = true;
  log_line("listening on " + i.options.bind + ": " + (i.tls ? "https " : "http ") +
           std::to_string(i.http->port()) + (i.tls ? ", wss " : ", ws ") +
           std::to_string(i.ws->port()) + ", " + std::to_string(i.pool.size()) + " loops");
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

void Server::stop() {
  Impl& i = *impl_;
  if (i.stopped) return;
  i.stopped = true;
  if (i.started) {
    i.http->stop();
    i.ws->stop();
    asio::post(i.pool.first(), [&i] {
      i.lobby_timer.cancel();
      i.top_timer.cancel();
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
    // Sessions that were still in their handshake may have entered since.
    i.lobby.close_all(close_code::going_away);
  }
  // Every win already witnessed is written before the store is flushed.
  i.store_calls.stop();
  try {
    i.store->flush();
  } catch (const StoreError& e) {
    log_line(std::string("store error: ") + e.what());
  }
  log_line("stopped");
}

void Server::run_until_signal() {
  asio::io_context context;
  asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([](boost::system::error_code ec, int signal) {
    if (!ec) log_line("signal " + std::to_string(signal) + ": stopping");
  });
  context.run();
  stop();
}

Lobby& Server::lobby() {
  return impl_->lobby;
}
AccountService& Server::accounts() {
  return impl_->accounts;
}

}  // namespace chidon::server
