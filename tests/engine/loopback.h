// Loopback helpers for the network tests: scripted peers that run as coroutines on the loop's
// own io_context, and waiting for a condition under a real-time bound while the loop polls.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "engine/loop.h"

namespace loopback {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::awaitable;
using asio::use_awaitable;

// Handles network completions until `pred` holds or `bound` of real time has passed.
template <class Pred>
bool wait_until(engine::Loop& loop, Pred pred,
                std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (loop.io().stopped()) loop.io().restart();
    loop.io().run_one_for(std::chrono::milliseconds(5));
  }
  return true;
}

// A port on loopback that nobody listens on: bound to learn a free number, then closed.
inline int refused_port(asio::io_context& io) {
  tcp::acceptor probe(io, {asio::ip::address_v4::loopback(), 0});
  return probe.local_endpoint().port();
}

// A peer listening on an ephemeral loopback port that serves one connection with a script.
// The script runs on the same io_context as the code under test, so both move only while the
// test polls, and a peer left waiting is simply dropped with the loop.
class Peer {
 public:
  using Script = std::function<awaitable<void>(tcp::socket)>;

  explicit Peer(asio::io_context& io) : state_(std::make_shared<State>(io)) {}

  int port() const { return state_->acceptor.local_endpoint().port(); }
  bool done() const { return state_->done; }
  const std::string& failure() const { return state_->failure; }

  void serve(Script script) {
    auto state = state_;
    asio::co_spawn(
        state->acceptor.get_executor(),
        [state, script]() -> awaitable<void> {
          auto socket = co_await state->acceptor.async_accept(use_awaitable);
          co_await script(std::move(socket));
        },
        [state](std::exception_ptr e) {
          state->done = true;
          if (!e) return;
          try {
            std::rethrow_exception(e);
          } catch (const std::exception& x) {
            state->failure = x.what();
          }
        });
  }

 private:
  struct State {
    explicit State(asio::io_context& io) : acceptor(io, {asio::ip::address_v4::loopback(), 0}) {}
    tcp::acceptor acceptor;
    bool done = false;
    std::string failure;
  };
  std::shared_ptr<State> state_;
};

}  // namespace loopback
