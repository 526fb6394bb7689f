// HTTP sessions with keep-alive, plain or over TLS; a request that is too large or carries a
// body is answered 400 and the connection closed, since its framing can no longer be trusted.
#include "server/http_session.h"

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <memory>

#include "net/protocol/account_paths.h"
#include "net/protocol/match_paths.h"
#include "server/accounts.h"
#include "server/listener.h"
#include "server/log.h"
#include "server/metrics.h"
#include "server/session_stream.h"
#include "server/web_files.h"

namespace chidon::server {
namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;

constexpr size_t kRequestLimit = 8 * 1024;
constexpr auto kIdle = std::chrono::seconds(30);
constexpr auto kShutdownTime = std::chrono::seconds(5);

// The Account service's own paths, told by their first segment as it decodes (as the service
// itself reads them); with a web folder, every other path names one of its files.
bool is_account_target(std::string_view target) {
  const auto segments = protocol::split_path(target.substr(0, target.find_first_of("?#")));
  if (!segments) return false;
  return protocol::is_account_segment(segments->front());
}

// The only 429 of the service itself is the allowance of names per address.
void count_answer(std::string_view target, unsigned status) {
  Metrics& m = metrics();
  m.account_requests.add();
  if (status == 429) m.limit_hit(LimitHit::nickname_checks);
  if (target == protocol::kTopPath) return;  // the busiest path, spared the split
  const auto segments = protocol::split_path(target.substr(0, target.find_first_of("?#")));
  if (segments && segments->front() == "update")
    (status == 200 ? m.updates_accepted : m.updates_refused).add();
}

template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
 public:
  HttpSession(Stream stream, std::string remote, AccountService& accounts,
              const std::optional<std::string>& fixed_answer, const WebFiles* web,
              ConnectionCount::Admission admission)
      : remote_(std::move(remote)),
        stream_(std::move(stream)),
        accounts_(accounts),
        fixed_answer_(fixed_answer),
        web_(web),
        admission_(std::move(admission)) {
    metrics().http_connections.up();
  }

  ~HttpSession() { metrics().http_connections.down(); }

  void start() {
    beast::get_lowest_layer(stream_).expires_after(kIdle);
    begin_stream(stream_, [self = this->shared_from_this()](beast::error_code ec) {
      if (ec) return void(fail(ec, "http " + self->remote_ + " TLS handshake failed"));
      self->read();
    });
  }

 private:
  void read() {
    parser_.emplace();
    parser_->header_limit(kRequestLimit);
    parser_->body_limit(0);
    beast::get_lowest_layer(stream_).expires_after(kIdle);
    http::async_read(
        stream_, buffer_, *parser_,
        [self = this->shared_from_this()](beast::error_code ec, size_t) { self->on_read(ec); });
  }

  void on_read(beast::error_code ec) {
    if (ec) {
      // What can't be parsed is answered; a connection that merely ended is closed.
      if (!fail(ec, "http " + remote_ + " bad request, 400")) return close();
      return respond(400, "Bad Request", {}, false);
    }
    const auto& req = parser_->get();
    const bool keep_alive = req.keep_alive();
    if (admission_.verdict != ConnectionCount::Verdict::ok) {
      metrics().limit_hit(LimitHit::connections);
      log_request(req, 429, "too many connections");
      return respond(429, "Too Many Requests", {}, false);
    }
    const bool fixed = fixed_answer_ && req.target() == "/fixed";
    if (web_ && !fixed && !is_account_target(req.target())) return serve_file(keep_alive);
    if (req.method() != http::verb::get) {
      log_request(req, 405);
      return respond(405, "Method Not Allowed", {}, keep_alive);
    }
    if (fixed) return respond(200, *fixed_answer_, {}, keep_alive);
    // The answer may come later, from the store's thread by way of this loop; the parser and
    // with it the request stay until the next read.
    accounts_.get(req.target(), req[http::field::authorization],
                  admission_.key.empty() ? nullptr : &admission_.key, stream_.get_executor(),
                  [self = this->shared_from_this(), keep_alive](HttpAnswer a) {
                    const auto& asked = self->parser_->get();
                    count_answer(asked.target(), a.status);
                    if (logging()) self->log_request(asked, a.status);
                    self->respond_with(std::move(a), keep_alive);
                  });
  }

  void serve_file(bool keep_alive) {
    const auto& req = parser_->get();
    const bool head = req.method() == http::verb::head;
    WebAnswer a;
    if (head || req.method() == http::verb::get) {
      a = web_->get(req.target(), req[http::field::accept_encoding],
                    req[http::field::if_none_match]);
    } else {
      a.status = 405;
      a.body = std::make_shared<const std::string>("Method Not Allowed");
    }
    if (logging()) log_request(req, a.status);
    begin_response(a.status, a.content_type);
    if (a.status == 405) res_.set(http::field::allow, "GET, HEAD");
    if (!a.etag.empty()) res_.set(http::field::etag, a.etag);
    if (!a.cache_control.empty()) res_.set(http::field::cache_control, a.cache_control);
    if (!a.content_encoding.empty()) res_.set(http::field::content_encoding, a.content_encoding);
    if (a.vary_encoding) res_.set(http::field::vary, "Accept-Encoding");
    res_.set("X-Content-Type-Options", "nosniff");
    send(std::move(a.body), keep_alive, head);
  }

  void respond(unsigned status, std::string body, std::string_view content_type, bool keep_alive) {
    HttpAnswer a;
    a.status = status;
    if (!content_type.empty()) a.content_type = content_type;
    a.body = std::make_shared<const std::string>(std::move(body));
    respond_with(std::move(a), keep_alive);
  }

  void respond_with(HttpAnswer a, bool keep_alive) {
    begin_response(a.status, a.content_type);
    if (a.status == 405) res_.set(http::field::allow, "GET");
    if (a.status == 429) res_.set(http::field::retry_after, "60");
    if (!a.token.empty()) {
      res_.set(kTokenHeader, a.token);
      res_.set(http::field::cache_control, "no-store");
    }
    send(std::move(a.body), keep_alive, false);
  }

  void begin_response(unsigned status, std::string_view content_type) {
    res_ = {};
    res_.result(status);
    res_.version(11);
    res_.set(http::field::server, "chidon-server");
    res_.set(http::field::content_type, content_type);
  }

  // An answer to a HEAD carries the length of the body it leaves out.
  void send(std::shared_ptr<const std::string> body, bool keep_alive, bool head) {
    body_ = std::move(body);
    res_.body() = {};
    if (body_ && !head) res_.body() = {body_->data(), body_->size()};
    res_.keep_alive(keep_alive && res_.result() != http::status::bad_request);
    res_.prepare_payload();
    if (body_ && head) res_.content_length(body_->size());
    beast::get_lowest_layer(stream_).expires_after(kIdle);
    http::async_write(stream_, res_,
                      [self = this->shared_from_this()](beast::error_code ec, size_t) {
                        if (ec || !self->res_.keep_alive()) return self->close();
                        self->read();
                      });
  }

  void close() { end_stream(stream_, kShutdownTime, this->shared_from_this()); }

  template <class Request>
  void log_request(const Request& req, unsigned status, std::string_view detail = {}) {
    log_event({.kind = "http",
               .address = remote_,
               .event = "request",
               .method = req.method_string(),
               .path = shorten(req.target()),
               .status = status,
               .detail = detail});
  }

  static std::string shorten(std::string_view target) {
    constexpr size_t kMax = 120;
    return target.size() <= kMax ? std::string(target)
                                 : std::string(target.substr(0, kMax)) + "...";
  }

  std::string remote_;
  Stream stream_;
  beast::flat_buffer buffer_{kRequestLimit};
  std::optional<http::request_parser<http::empty_body>> parser_;
  std::shared_ptr<const std::string> body_;
  http::response<http::span_body<const char>> res_;
  AccountService& accounts_;
  const std::optional<std::string>& fixed_answer_;
  const WebFiles* web_;  // null: no web folder
  ConnectionCount::Admission admission_;
};

}  // namespace

void serve_http(tcp::socket socket, AccountService& accounts,
                const std::optional<std::string>& fixed_answer, const WebFiles* web,
                ssl::context* tls, ConnectionCount::Admission admission) {
  std::string remote = remote_name(socket);
  if (tls) {
    std::make_shared<HttpSession<TlsStream>>(TlsStream(std::move(socket), *tls), std::move(remote),
                                             accounts, fixed_answer, web, std::move(admission))
        ->start();
  } else {
    std::make_shared<HttpSession<PlainStream>>(PlainStream(std::move(socket)), std::move(remote),
                                               accounts, fixed_answer, web, std::move(admission))
        ->start();
  }
}

}  // namespace chidon::server
