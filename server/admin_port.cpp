// One small Beast HTTP server: one request at a time per connection, a bounded request, and
// nothing but the three paths; every connection is closed when the port stops.
#include "server/admin_port.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <optional>
#include <thread>

#include "server/listener.h"
#include "server/log.h"
#include "server/metrics.h"

namespace chidon::server {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr size_t kRequestLimit = 4 * 1024;
constexpr auto kIdle = std::chrono::seconds(30);

struct Answer {
  http::status status = http::status::ok;
  std::string body;
  const char* type = "text/plain; charset=utf-8";
};

// `local`: the request comes from this machine. Only such may drain the server, whatever address
// the port was opened on: the figures are read-only, a drain turns every new player away.
Answer route(const http::request<http::empty_body>& req, const AdminHooks& hooks, bool local) {
  const std::string_view target = req.target();
  const std::string_view path = target.substr(0, target.find('?'));
  const auto only = [&](http::verb verb) -> std::optional<Answer> {
    if (req.method() == verb) return std::nullopt;
    return Answer{http::status::method_not_allowed, "Method Not Allowed\n"};
  };
  if (path == "/healthz") {
    if (auto refused = only(http::verb::get)) return *refused;
    std::string trouble = hooks.health();
    if (trouble.empty()) return {http::status::ok, "ok\n"};
    return {http::status::service_unavailable, trouble + "\n"};
  }
  if (path == "/metrics") {
    if (auto refused = only(http::verb::get)) return *refused;
    return {http::status::ok, hooks.metrics(), "text/plain; version=0.0.4; charset=utf-8"};
  }
  if (path == "/drain") {
    if (auto refused = only(http::verb::post)) return *refused;
    if (!local) return {http::status::forbidden, "a drain is asked for from this machine only\n"};
    hooks.drain();
    return {http::status::accepted, "draining\n"};
  }
  return {http::status::not_found, "Not Found\n"};
}

class AdminSession : public std::enable_shared_from_this<AdminSession> {
 public:
  AdminSession(tcp::socket socket, const AdminHooks& hooks)
      : remote_(remote_name(socket)),
        local_(is_loopback(socket)),
        stream_(std::move(socket)),
        hooks_(hooks) {
    metrics().admin_connections.up();
  }
  ~AdminSession() { metrics().admin_connections.down(); }

  void read() {
    parser_.emplace();
    parser_->header_limit(kRequestLimit);
    parser_->body_limit(0);
    stream_.expires_after(kIdle);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

 private:
  void on_read(beast::error_code ec) {
    if (ec) return close();
    const auto& req = parser_->get();
    const Answer a = route(req, hooks_, local_);
    // A scrape every few seconds would fill the log; only what changes the server is logged.
    if (req.target() != "/metrics" && req.target() != "/healthz")
      log_event({.kind = "admin",
                 .address = remote_,
                 .event = "request",
                 .method = req.method_string(),
                 .path = req.target().substr(0, 120),
                 .status = static_cast<unsigned>(a.status)});
    res_ = {};
    res_.result(a.status);
    res_.version(11);
    res_.set(http::field::server, "chidon-server");
    res_.set(http::field::content_type, a.type);
    res_.set(http::field::cache_control, "no-store");
    if (a.status == http::status::method_not_allowed)
      res_.set(http::field::allow, req.target().starts_with("/drain") ? "POST" : "GET");
    res_.body() = a.body;
    res_.keep_alive(req.keep_alive());
    res_.prepare_payload();
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code wec, size_t) {
      if (wec || !self->res_.keep_alive()) return self->close();
      self->read();
    });
  }

  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  static bool is_loopback(const tcp::socket& socket) {
    boost::system::error_code ec;
    const tcp::endpoint peer = socket.remote_endpoint(ec);
    return !ec && may_drain_from(peer.address());
  }

  std::string remote_;
  bool local_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_{kRequestLimit};
  std::optional<http::request_parser<http::empty_body>> parser_;
  http::response<http::string_body> res_;
  const AdminHooks& hooks_;
};

}  // namespace

bool may_drain_from(const asio::ip::address& peer) {
  if (peer.is_v6() && peer.to_v6().is_v4_mapped())
    return asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6()).is_loopback();
  return peer.is_loopback();
}

struct AdminPort::Impl {
  Impl(const tcp::endpoint& at, AdminHooks h) : hooks(std::move(h)), acceptor(context) {
    acceptor.open(at.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(at);
    acceptor.listen();
    bound = acceptor.local_endpoint().port();
  }

  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open()) return;
      if (!ec) std::make_shared<AdminSession>(std::move(socket), hooks)->read();
      accept();
    });
  }

  AdminHooks hooks;
  asio::io_context context{1};
  tcp::acceptor acceptor;
  uint16_t bound = 0;
  std::thread thread;
};

AdminPort::AdminPort(const tcp::endpoint& at, AdminHooks hooks)
    : impl_(std::make_unique<Impl>(at, std::move(hooks))) {}

AdminPort::~AdminPort() {
  stop();
}

void AdminPort::start() {
  impl_->accept();
  impl_->thread = std::thread([this] { impl_->context.run(); });
}

void AdminPort::stop() {
  if (!impl_->thread.joinable()) return;
  // The sessions' handlers, and with them the sessions, go with the loop.
  impl_->context.stop();
  impl_->thread.join();
  // Closed once no thread runs the loop (a close posted to a loop being stopped may never run),
  // so that a stopped server takes no connection on its port.
  boost::system::error_code ignored;
  impl_->acceptor.close(ignored);
}

uint16_t AdminPort::port() const {
  return impl_->bound;
}

}  // namespace chidon::server
