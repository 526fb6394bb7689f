// The WebSocket client over Boost.Beast on the loop's io_context, turning the connection's life
// into the four events the game reads: open, message, close (code only after a closing
// handshake) and error (a failed opening handshake or a failed send). wss runs the same
// connection over TLS; a TLS handshake that fails is a connection that could not be opened.
#include "engine/websocket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <variant>

#include "engine/http.h"
#include "engine/program.h"
#include "engine/tls.h"
#include "engine/url.h"

namespace engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ws = boost::beast::websocket;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

// The game's messages are small JSON objects; anything far larger is a broken peer.
constexpr std::size_t max_message = 1024 * 1024;

// The close code Beast itself sends when it fails a connection for the peer's fault.
int protocol_close_code(beast::error_code ec) {
  if (ec == ws::error::message_too_big || ec == ws::error::buffer_overflow)
    return ws::close_code::too_big;
  if (ec == ws::error::bad_frame_payload) return ws::close_code::bad_payload;
  return ws::close_code::protocol_error;
}

}  // namespace

struct WebSocket::Impl : std::enable_shared_from_this<Impl> {
  explicit Impl(asio::io_context& io)
      : io(io), resolver(io), stream(std::in_place_type<Plain>, io), opening_deadline(io) {}

  enum class State { Idle, Opening, Open, Closing, Done };
  using Plain = ws::stream<tcp::socket>;
  using Secure = ws::stream<ssl::stream<tcp::socket>>;

  asio::io_context& io;
  tcp::resolver resolver;
  // Plain until connect() is given a wss address; never replaced after that.
  std::variant<Plain, Secure> stream;
  asio::steady_timer opening_deadline;
  beast::flat_buffer buffer;
  ws::response_type handshake_answer;
  std::deque<std::string> outbox;
  bool writing = false;
  State state = State::Idle;
  Listener listener;
  std::chrono::milliseconds connect_timeout{WebSocket::connect_timeout_ms};

  template <class Fn>
  void with_stream(Fn&& fn) {
    std::visit(std::forward<Fn>(fn), stream);
  }

  // Every event passes here: nothing is delivered once the connection is over for the game.
  template <class Fn>
  void deliver(Fn&& fn) {
    // A copy, so that the listener may drop itself (or the whole client) from inside its event.
    Listener l = listener;
    fn(l);
  }

  void end_with_close(std::optional<int> code, const std::string& reason) {
    if (state == State::Done) return;
    state = State::Done;
    teardown();
    deliver([&](Listener& l) {
      if (l.on_close) l.on_close(code, reason);
    });
  }

  void end_with_error(int code, const std::string& reason) {
    if (state == State::Done) return;
    state = State::Done;
    teardown();
    deliver([&](Listener& l) {
      if (l.on_error) l.on_error(code, reason);
    });
  }

  // The text of a write in flight must outlive it; only what waits behind it goes.
  void drop_unsent() {
    if (writing)
      outbox.erase(std::next(outbox.begin()), outbox.end());
    else
      outbox.clear();
  }

  void teardown() {
    beast::error_code ignored;
    opening_deadline.cancel();
    resolver.cancel();
    drop_unsent();
    with_stream([&](auto& s) {
      auto& socket = beast::get_lowest_layer(s);
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    });
  }

  void connect(const std::string& address, int port,
               const std::map<std::string, std::string>& headers) {
    if (state != State::Idle) return;
    state = State::Opening;
    auto self = shared_from_this();
    auto target = parse_address(address);
    bool headers_ok = true;
    for (const auto& [name, value] : headers) headers_ok = headers_ok && valid_header(name, value);
    if (target && target->tls) {
      auto& secure = stream.emplace<Secure>(io, tls::client_context());
      headers_ok = headers_ok && tls::expect_peer(secure.next_layer(), target->host);
    }
    if (!target || port < 1 || port > 65535 || !headers_ok) {
      // Reported like any connection that could not be opened, after connect() has returned.
      asio::post(io, [self] { self->end_with_close(std::nullopt, "bad address"); });
      return;
    }

    opening_deadline.expires_after(connect_timeout);
    opening_deadline.async_wait([self](beast::error_code ec) {
      if (!ec && self->state == State::Opening) self->end_with_close(std::nullopt, "timed out");
    });

    with_stream([&](auto& s) {
      s.set_option(ws::stream_base::decorator([headers](ws::request_type& req) {
        req.set(beast::http::field::user_agent, program().name);
        for (const auto& [name, value] : headers) req.set(name, value);
      }));
      s.set_option(
          ws::stream_base::timeout{std::chrono::seconds(30), ws::stream_base::none(), false});
      s.read_message_max(max_message);
    });

    std::string host_header =
        target->host.find(':') != std::string::npos ? "[" + target->host + "]" : target->host;
    if (port != (target->tls ? 443 : 80)) host_header += ":" + std::to_string(port);
    resolver.async_resolve(
        target->host, std::to_string(port),
        [self, host_header, path = target->path](beast::error_code ec,
                                                 const tcp::resolver::results_type& results) {
          if (self->state != State::Opening) return;
          if (ec) return self->end_with_close(std::nullopt, ec.message());
          self->with_stream([&](auto& s) {
            asio::async_connect(
                beast::get_lowest_layer(s), results,
                [self, host_header, path](beast::error_code ec, const tcp::endpoint&) {
                  if (self->state != State::Opening) return;
                  if (ec) return self->end_with_close(std::nullopt, ec.message());
                  self->secure_then_handshake(host_header, path);
                });
          });
        });
  }

  // Over TLS the server must first prove who it is; one that can't has not been reached, so
  // the game hears what it hears of a refused connection.
  void secure_then_handshake(const std::string& host_header, const std::string& path) {
    auto* secure = std::get_if<Secure>(&stream);
    if (!secure) return handshake(host_header, path);
    secure->next_layer().async_handshake(
        ssl::stream_base::client,
        [self = shared_from_this(), host_header, path](beast::error_code ec) {
          if (self->state != State::Opening) return;
          if (ec) return self->end_with_close(std::nullopt, ec.message());
          self->handshake(host_header, path);
        });
  }

  void handshake(const std::string& host_header, const std::string& path) {
    auto self = shared_from_this();
    with_stream([&](auto& s) {
      s.async_handshake(handshake_answer, host_header, path, [self](beast::error_code ec) {
        if (self->state != State::Opening) return;
        if (ec) {
          int status = self->handshake_answer.result_int();
          return self->end_with_error(status ? status : ec.value(), ec.message());
        }
        self->state = State::Open;
        self->opening_deadline.cancel();
        self->read();
        self->deliver([](Listener& l) {
          if (l.on_open) l.on_open();
        });
        self->write_next();  // text sent while the handshake was under way
      });
    });
  }

  void read() {
    auto self = shared_from_this();
    with_stream([&](auto& s) {
      s.async_read(buffer, [self, &s](beast::error_code ec, std::size_t) {
        if (self->state == State::Done) return;
        if (!ec) {
          if (s.got_text() && self->state == State::Open) {
            std::string text = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            self->deliver([&](Listener& l) {
              if (l.on_message) l.on_message(text);
            });
          } else {
            self->buffer.consume(self->buffer.size());
          }
          if (self->state == State::Open) self->read();
          return;
        }
        if (self->state == State::Closing) return;  // our own closing handshake is under way
        if (ec == ws::error::closed) {
          const auto& reason = s.reason();
          // A close frame without a status still ended with a handshake: "no status received".
          int code = reason.code == ws::close_code::none ? 1005 : int(reason.code);
          return self->end_with_close(code,
                                      std::string(reason.reason.data(), reason.reason.size()));
        }
        if (ec.category() == make_error_code(ws::error::closed).category())
          return self->end_with_close(protocol_close_code(ec), ec.message());
        self->end_with_close(std::nullopt, ec.message());  // lost without a closing handshake
      });
    });
  }

  void send(const std::string& text) {
    // Text for a connection that is not (or no longer) open goes nowhere: only a write that was
    // tried and failed is an error.
    if (state != State::Opening && state != State::Open) return;
    outbox.push_back(text);
    if (state == State::Open) write_next();
  }

  void write_next() {
    if (writing || outbox.empty() || state != State::Open) return;
    writing = true;
    auto self = shared_from_this();
    with_stream([&](auto& s) {
      s.text(true);
      s.async_write(asio::buffer(outbox.front()), [self](beast::error_code ec, std::size_t) {
        self->writing = false;
        if (self->state != State::Open) return;
        if (ec) {
          // The peer's close frame raced the write: the read side reports that close.
          if (ec == ws::error::closed) return;
          return self->end_with_error(ec.value(), ec.message());
        }
        self->outbox.pop_front();
        self->write_next();
      });
    });
  }

  // The game's own end of the connection: silent from here on, whatever the socket does next.
  void disconnect() {
    listener = {};
    if (state == State::Open) {
      state = State::Closing;
      drop_unsent();
      auto self = shared_from_this();
      with_stream([&](auto& s) {
        s.async_close(ws::close_code::normal, [self](beast::error_code) {
          self->state = State::Done;
          self->teardown();
        });
      });
    } else if (state != State::Closing) {
      state = State::Done;
      teardown();
    }
  }
};

WebSocket::WebSocket(Loop& loop) : impl_(std::make_shared<Impl>(loop.io())) {}

WebSocket::~WebSocket() {
  impl_->disconnect();
}

void WebSocket::connect(const std::string& address, int port,
                        const std::map<std::string, std::string>& headers, const std::string&) {
  impl_->connect(address, port, headers);
}

std::string WebSocket::response_header(const std::string& name) const {
  if (impl_->state == Impl::State::Idle || impl_->state == Impl::State::Opening) return {};
  return std::string(impl_->handshake_answer[name]);
}

void WebSocket::send(const std::string& text) {
  impl_->send(text);
}

void WebSocket::disconnect() {
  impl_->disconnect();
}

void WebSocket::listen(Listener listener) {
  if (impl_->state != Impl::State::Done && impl_->state != Impl::State::Closing)
    impl_->listener = std::move(listener);
}

void WebSocket::stop_listening() {
  impl_->listener = {};
}

void WebSocket::set_connect_timeout_ms(int ms) {
  impl_->connect_timeout = std::chrono::milliseconds(ms);
}

}  // namespace engine
