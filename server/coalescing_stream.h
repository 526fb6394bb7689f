// The layer under a WebSocket session that gathers what the session writes while its loop is
// busy and hands it to the connection in one write: a turn's messages cost one sendmsg, not one
// each. Reads pass straight through; order is kept, since every byte goes out in turn.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

namespace chidon::server {

template <class Next>
class CoalescingStream {
 public:
  using next_layer_type = Next;
  using executor_type = typename Next::executor_type;

  // A write is taken at once while less than this waits to go out; past it, the writer waits
  // for the connection, so that a peer that does not read is still found out above.
  static constexpr size_t kTakenAtOnce = 4 * 1024;

  explicit CoalescingStream(Next&& next)
      : next_(std::move(next)), state_(std::make_shared<State>()) {
    state_->next = &next_;
  }
  ~CoalescingStream() { state_->next = nullptr; }
  CoalescingStream(const CoalescingStream&) = delete;
  CoalescingStream& operator=(const CoalescingStream&) = delete;

  executor_type get_executor() noexcept { return next_.get_executor(); }
  Next& next_layer() noexcept { return next_; }
  const Next& next_layer() const noexcept { return next_; }

  template <class Buffers, class Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    return next_.async_read_some(buffers, std::forward<Token>(token));
  }

  template <class Buffers, class Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, size_t)>(
        [this](auto handler, const Buffers& b) { take(std::move(handler), b); }, token, buffers);
  }

  // Runs `then` once everything taken has gone out (or failed to), as a teardown must.
  template <class Then>
  void after_flush(Then then) {
    State& s = *state_;
    if (s.pending.empty() && !s.writing) {
      boost::asio::post(next_.get_executor(), std::move(then));
    } else {
      s.then = std::make_unique<Call<Then>>(std::move(then));
    }
  }

 private:
  // Move-only callables kept for later: a teardown waiting for the flush, a writer for room.
  struct Later {
    virtual ~Later() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Call : Later {
    explicit Call(F f) : f(std::move(f)) {}
    void run() override { std::move(f)(); }
    F f;
  };
  // A writer waiting for room, told later how its write went.
  struct Held {
    virtual ~Held() = default;
    virtual void done(boost::beast::error_code ec) = 0;
  };
  template <class Handler>
  struct HeldWrite : Held {
    HeldWrite(Handler h, size_t n, executor_type e)
        : handler(std::move(h)), bytes(n), executor(std::move(e)) {}
    void done(boost::beast::error_code ec) override {
      boost::asio::post(executor,
                        boost::beast::bind_front_handler(std::move(handler), ec, ec ? 0 : bytes));
    }
    Handler handler;
    size_t bytes;
    executor_type executor;
  };

  // Outlives the stream for the handlers still on their way: the one of the write in flight
  // holds the bytes it sends, and a flush that comes after the session is gone does nothing.
  struct State {
    Next* next = nullptr;
    std::vector<char> pending;    // taken, not yet handed to the connection
    std::vector<char> in_flight;  // handed to it, not yet written
    bool writing = false;
    bool flush_posted = false;
    boost::beast::error_code failed;
    std::vector<std::unique_ptr<Held>> held;  // writers waiting for room
    std::unique_ptr<Later> then;
  };

  template <class Handler, class Buffers>
  void take(Handler handler, const Buffers& buffers) {
    State& s = *state_;
    const size_t n = boost::asio::buffer_size(buffers);
    if (s.failed) return complete(std::move(handler), s.failed, 0);
    const size_t at = s.pending.size();
    s.pending.resize(at + n);
    boost::asio::buffer_copy(boost::asio::buffer(s.pending.data() + at, n), buffers);
    // The writer's completion goes ahead of the flush, so that what it writes next (the
    // session's next queued message) still joins this write.
    if (s.pending.size() <= kTakenAtOnce) {
      complete(std::move(handler), {}, n);
    } else {
      s.held.push_back(
          std::make_unique<HeldWrite<Handler>>(std::move(handler), n, next_.get_executor()));
    }
    if (!s.writing && !s.flush_posted) {
      s.flush_posted = true;
      // Behind everything already waiting on the loop, twice: the reply to a second message
      // that came in the same read as the first, and was handed to the session after it, still
      // joins the write.
      boost::asio::post(next_.get_executor(), [state = state_] {
        if (state->next) boost::asio::post(state->next->get_executor(), [state] { flush(state); });
      });
    }
  }

  template <class Handler>
  void complete(Handler handler, boost::beast::error_code ec, size_t n) {
    boost::asio::post(next_.get_executor(),
                      boost::beast::bind_front_handler(std::move(handler), ec, n));
  }

  static void flush(const std::shared_ptr<State>& state) {
    State& s = *state;
    s.flush_posted = false;
    if (!s.next || s.writing) return;
    if (s.pending.empty()) return finish(s);
    s.writing = true;
    s.in_flight.swap(s.pending);
    release(s, {});
    boost::asio::async_write(*s.next, boost::asio::buffer(s.in_flight),
                             [state](boost::beast::error_code ec, size_t) { written(state, ec); });
  }

  static void written(const std::shared_ptr<State>& state, boost::beast::error_code ec) {
    State& s = *state;
    s.writing = false;
    s.in_flight.clear();
    if (ec && !s.failed) s.failed = ec;
    if (s.failed) {
      s.pending.clear();
      release(s, s.failed);
      return finish(s);
    }
    flush(state);
  }

  // The writers that waited for room: their bytes are on their way now.
  static void release(State& s, boost::beast::error_code ec) {
    std::vector<std::unique_ptr<Held>> held;
    held.swap(s.held);
    for (const std::unique_ptr<Held>& h : held) h->done(ec);
  }

  static void finish(State& s) {
    if (!s.then) return;
    const std::unique_ptr<Later> then = std::move(s.then);
    then->run();
  }

  Next next_;
  std::shared_ptr<State> state_;
};

// A WebSocket close over the stream ends the connection only after what was taken is out.
template <class Next, class Handler>
void async_teardown(boost::beast::role_type role, CoalescingStream<Next>& stream,
                    Handler&& handler) {
  stream.after_flush([role, &stream, h = std::forward<Handler>(handler)]() mutable {
    using boost::beast::websocket::async_teardown;
    async_teardown(role, stream.next_layer(), std::move(h));
  });
}

template <class Next>
void teardown(boost::beast::role_type role, CoalescingStream<Next>& stream,
              boost::beast::error_code& ec) {
  using boost::beast::websocket::teardown;
  teardown(role, stream.next_layer(), ec);
}

}  // namespace chidon::server
