// The connection under an HTTP or a WebSocket session, plain TCP or TLS over it: its start (the
// server side of the TLS handshake), its orderly end, and which errors are only its end.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <memory>
#include <string_view>
#include <type_traits>
#include <utility>

namespace chidon::server {

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

template <class Stream>
inline constexpr bool kIsTls = std::is_same_v<Stream, TlsStream>;

// Whether `ec` is how a connection ordinarily ends: the client closed or reset it (with or
// without TLS's close_notify), or it stayed quiet past its deadline.
bool is_expected_close(const boost::beast::error_code& ec);

// Logs "<what>: <reason>" unless `ec` is an expected close; whether it logged. Those ends are
// every connection's lot and would bury the lines that say something.
bool fail(const boost::beast::error_code& ec, std::string_view what);

// Calls `done(ec)` once the connection can carry HTTP: at once over plain TCP, after the TLS
// handshake otherwise, within the deadline the caller set on the stream.
template <class Stream, class Done>
void begin_stream(Stream& stream, Done&& done) {
  if constexpr (kIsTls<Stream>) {
    stream.async_handshake(boost::asio::ssl::stream_base::server, std::forward<Done>(done));
  } else {
    done(boost::beast::error_code{});
  }
}

// Ends the connection in order and closes it: over TLS with close_notify, so that the client can
// tell the end from a cut, waited for `wait` at most; over TCP by shutting the sending side.
// `keep` (the session) is held until the socket is closed.
template <class Stream>
void end_stream(Stream& stream, std::chrono::steady_clock::duration wait,
                std::shared_ptr<void> keep) {
  auto& lowest = boost::beast::get_lowest_layer(stream);
  if constexpr (kIsTls<Stream>) {
    lowest.expires_after(wait);
    stream.async_shutdown(
        [&lowest, keep = std::move(keep)](boost::beast::error_code) { lowest.close(); });
  } else {
    boost::beast::error_code ignored;
    lowest.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    lowest.close();
  }
}

}  // namespace chidon::server
