// HTTP GET over Boost.Beast on the loop's io_context: one connection per request (TLS for https,
// with the server's certificate checked), the answer reported as "failed" or "completed with a
// body" whatever its status code.
#include "engine/http.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <optional>
#include <vector>

#include "engine/program.h"
#include "engine/tls.h"
#include "engine/url.h"

namespace engine {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace ssl = boost::asio::ssl;
using tcp = asio::ip::tcp;

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

struct Http::Impl {
  explicit Impl(asio::io_context& io) : io(io) {}
  struct Request;
  asio::io_context& io;
  bool alive = true;
  int pending = 0;
  std::chrono::milliseconds timeout{Http::timeout_ms};
  std::vector<std::weak_ptr<Request>> requests;
};

// One request in flight. Its handlers keep it alive; it keeps the client's state alive so that a
// client destroyed first simply drops the completion.
struct Http::Impl::Request : std::enable_shared_from_this<Request> {
  explicit Request(std::shared_ptr<Impl> owner)
      : owner(std::move(owner)),
        resolver(this->owner->io),
        socket(this->owner->io),
        deadline(this->owner->io) {}

  std::shared_ptr<Impl> owner;
  tcp::resolver resolver;
  tcp::socket socket;
  std::optional<ssl::stream<tcp::socket&>> secure;  // over `socket`, for https
  asio::steady_timer deadline;
  beast::flat_buffer buffer;
  bhttp::request<bhttp::empty_body> req;
  bhttp::response_parser<bhttp::string_body> parser;
  std::function<void(const HttpResult&)> done;
  bool finished = false;

  void start(const Url& url) {
    auto self = shared_from_this();
    if (url.tls) {
      secure.emplace(socket, tls::client_context());
      if (!tls::expect_peer(*secure, url.host)) {
        // Reported like any failure, after get() has returned.
        asio::post(socket.get_executor(), [self] { self->finish(true); });
        return;
      }
    }
    deadline.expires_after(owner->timeout);
    deadline.async_wait([self](beast::error_code ec) {
      if (!ec) self->finish(true);
    });
    resolver.async_resolve(
        url.host, url.port, [self](beast::error_code ec, const tcp::resolver::results_type& r) {
          if (ec) return self->finish(true);
          asio::async_connect(self->socket, r, [self](beast::error_code ec, const tcp::endpoint&) {
            self->on_connect(ec);
          });
        });
  }

  void on_connect(beast::error_code ec) {
    if (ec) return finish(true);
    if (!secure) return exchange(socket);
    // A certificate that is not trusted or not for this host fails the handshake, and with it
    // the request, before anything is sent.
    secure->async_handshake(ssl::stream_base::client,
                            [self = shared_from_this()](beast::error_code ec) {
                              if (ec) return self->finish(true);
                              self->exchange(*self->secure);
                            });
  }

  template <class Stream>
  void exchange(Stream& stream) {
    auto self = shared_from_this();
    bhttp::async_write(stream, req, [self, &stream](beast::error_code ec, std::size_t) {
      if (ec) return self->finish(true);
      bhttp::async_read(stream, self->buffer, self->parser,
                        [self](beast::error_code ec, std::size_t) { self->finish(bool(ec)); });
    });
  }

  // The first outcome wins; the rest (the deadline, an aborted operation) find it finished.
  void finish(bool failed) {
    if (finished) return;
    finished = true;
    beast::error_code ignored;
    deadline.cancel();
    resolver.cancel();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    --owner->pending;
    auto cb = std::move(done);
    if (!owner->alive || !cb) return;
    HttpResult result;
    result.failed = failed;
    if (!failed) {
      auto& res = parser.get();
      result.body = std::move(res.body());
      for (const auto& field : res) {
        auto& slot = result.headers[lower(field.name_string())];
        if (!slot.empty()) slot += ", ";
        slot += std::string(field.value());
      }
    }
    cb(result);
  }
};

Http::Http(Loop& loop) : impl_(std::make_shared<Impl>(loop.io())) {}

Http::~Http() {
  impl_->alive = false;
  for (auto& w : impl_->requests)
    if (auto r = w.lock()) r->finish(true);
}

bool Http::get(const std::string& url, std::function<void(const HttpResult&)> done,
               const HttpHeaders& headers) {
  auto parsed = parse_url(url);
  if (!parsed) return false;
  for (const auto& [name, value] : headers)
    if (!valid_header(name, value)) return false;

  auto request = std::make_shared<Impl::Request>(impl_);
  request->done = std::move(done);
  request->req.method(bhttp::verb::get);
  request->req.target(parsed->target);
  request->req.version(11);
  request->req.set(bhttp::field::host, parsed->host_header);
  request->req.set(bhttp::field::user_agent, program().name);
  request->req.keep_alive(false);
  for (const auto& [name, value] : headers) request->req.set(name, value);
  request->parser.body_limit(16 * 1024 * 1024);

  std::erase_if(impl_->requests, [](const auto& w) { return w.expired(); });
  impl_->requests.push_back(request);
  ++impl_->pending;
  request->start(*parsed);
  return true;
}

int Http::pending() const {
  return impl_->pending;
}

void Http::set_timeout_ms(int ms) {
  impl_->timeout = std::chrono::milliseconds(ms);
}

}  // namespace engine
