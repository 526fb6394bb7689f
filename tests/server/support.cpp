// Test support: every wait has a real-time bound, so a test never hangs on a socket.
#include "support.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cctype>

#include <deque>
#include <thread>
#include "net/protocol/account_paths.h"
#include "net/protocol/match_paths.h"
#include "server/names.h"

namespace chidon::server::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  path_ = std::filesystem::temp_directory_path() /
          ("chidon_server_test_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path make_question_db(const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / "sqlite.db";
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  std::string sql =
      "CREATE TABLE quests (id INTEGER, question TEXT, option1 TEXT, option2 TEXT, option3 TEXT, "
      "rightoption TEXT, valued INTEGER);";
  for (int id = 1; id <= 30; ++id) {
    sql += "INSERT INTO quests VALUES (" + std::to_string(id) + ", 'q', 'a', 'b', 'c', 'd', " +
           std::to_string(level_of(id)) + ");";
  }
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path;
}

int level_of(int64_t id) {
  return static_cast<int>((id - 1) / 10 + 1);
}

Options test_options(const std::filesystem::path& dir) {
  Options o;
  o.bind = "127.0.0.1";
  o.http_port = 0;
  o.ws_port = 0;
  o.db = (dir / "accounts.db").string();
  o.questions = make_question_db(dir).string();
  o.servers = {"127.0.0.1"};
  o.threads = 2;
  o.quiet = true;
  o.limits = kDefaultLimits;  // what a server started from the command line has
  return o;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

namespace {

// Runs `context` until `done` holds or `bound` passes.
bool run_until(asio::io_context& context, const std::function<bool()>& done,
               std::chrono::milliseconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  context.restart();
  while (!done()) {
    const auto left = until - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    context.run_one_for(left);
    if (context.stopped()) context.restart();
  }
  return true;
}

// Binds `socket` to the loopback address `from`, so that the server sees another client.
void bind_from(tcp::socket& socket, const std::string& from) {
  if (from.empty()) return;
  socket.open(tcp::v4());
  socket.bind(tcp::endpoint(asio::ip::make_address(from), 0));
}

}  // namespace

HttpReply http_get(uint16_t port, const std::string& target, const std::string& authorization,
                   const std::string& method, const std::string& body, const std::string& from) {
  asio::io_context context;
  beast::tcp_stream stream(context);
  bind_from(stream.socket(), from);
  stream.expires_after(5s);
  HttpReply reply;
  http::request<http::string_body> req(http::string_to_verb(method), target, 11);
  req.set(http::field::host, "127.0.0.1");
  if (!authorization.empty()) req.set(http::field::authorization, authorization);
  if (!body.empty()) {
    req.body() = body;
    req.prepare_payload();
  }
  beast::flat_buffer buffer;
  http::response<http::string_body> res;
  bool done = false;
  stream.async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec) return void(done = true);
        http::async_write(stream, req, [&](beast::error_code ec2, size_t) {
          if (ec2) return void(done = true);
          http::async_read(stream, buffer, res, [&](beast::error_code ec3, size_t) {
            if (!ec3) {
              reply.status = res.result_int();
              reply.body = res.body();
              for (const auto& f : res) {
                std::string name(f.name_string());
                for (char& c : name) c = static_cast<char>(std::tolower(c));
                reply.headers[name] = std::string(f.value());
              }
            }
            done = true;
          });
        });
      });
  run_until(
      context, [&] { return done; }, 6s);
  return reply;
}

std::string raw_exchange(uint16_t port, const std::string& request, const std::string& from) {
  asio::io_context context;
  tcp::socket socket(context);
  bind_from(socket, from);
  std::string received;
  bool done = false;
  char chunk[4096];
  std::function<void()> read_more = [&] {
    socket.async_read_some(asio::buffer(chunk), [&](boost::system::error_code ec, size_t n) {
      received.append(chunk, n);
      if (ec) return void(done = true);
      read_more();
    });
  };
  socket.async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](boost::system::error_code ec) {
        if (ec) return void(done = true);
        read_more();
        asio::async_write(socket, asio::buffer(request), [](boost::system::error_code, size_t) {});
      });
  run_until(
      context, [&] { return done; }, 5s);
  return received;
}

struct WsClient::Impl {
  asio::io_context context;
  websocket::stream<beast::tcp_stream> ws{context};
  beast::flat_buffer buffer;
  std::deque<std::string> inbox;
  bool open = false;
  bool ended = false;
  bool closing = false;
  unsigned refused = 0;
  int pings = 0;
  std::optional<uint16_t> close_code;
  std::map<std::string, std::string> headers;  // of the handshake's answer, names in lower case

  bool reading = false;

  void read() {
    reading = true;
    ws.async_read(buffer, [this](beast::error_code ec, size_t) {
      if (ec) {
        ended = true;
        if (ec == websocket::error::closed) close_code = ws.reason().code;
        return;
      }
      if (ws.got_text()) inbox.push_back(beast::buffers_to_string(buffer.data()));
      buffer.consume(buffer.size());
      read();
    });
  }

  void write(std::string data, bool text) {
    auto message = std::make_shared<std::string>(std::move(data));
    bool done = false;
    ws.text(text);
    ws.async_write(asio::buffer(*message),
                   [&done, message](beast::error_code, size_t) { done = true; });
    run_until(
        context, [&] { return done; }, 5s);
  }
};

WsClient::WsClient(uint16_t port, const std::string& target, const std::string& authorization,
                   bool read_nothing, const std::string& from, const std::string& subprotocols)
    : impl_(std::make_unique<Impl>()) {
  Impl& i = *impl_;
  bool done = false;
  auto& lowest = beast::get_lowest_layer(i.ws);
  bind_from(lowest.socket(), from);
  if (read_nothing) {
    if (!lowest.socket().is_open()) lowest.socket().open(tcp::v4());
    lowest.socket().set_option(asio::socket_base::receive_buffer_size(4096));
  }
  lowest.expires_after(5s);
  i.ws.set_option(websocket::stream_base::decorator(
      [authorization, subprotocols](websocket::request_type& req) {
        if (!authorization.empty()) req.set(http::field::authorization, authorization);
        if (!subprotocols.empty()) req.set(http::field::sec_websocket_protocol, subprotocols);
      }));
  i.ws.control_callback([&i](websocket::frame_type kind, beast::string_view) {
    if (kind == websocket::frame_type::ping) ++i.pings;
  });
  auto response = std::make_shared<websocket::response_type>();
  lowest.async_connect(
      tcp::endpoint(asio::ip::make_address("127.0.0.1"), port), [&](beast::error_code ec) {
        if (ec) return void(done = true);
        i.ws.async_handshake(*response, "127.0.0.1", target, [&, response](beast::error_code ec2) {
          done = true;
          for (const auto& field : *response) {
            std::string name(field.name_string());
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            i.headers[name] = std::string(field.value());
          }
          if (ec2) {
            i.refused = response->result_int();
            return;
          }
          i.open = true;
        });
      });
  run_until(
      i.context, [&] { return done; }, 6s);
  if (i.open) {
    lowest.expires_never();
    if (!read_nothing) i.read();
  }
}

WsClient::~WsClient() {
  if (impl_->open && !impl_->ended) {
    beast::get_lowest_layer(impl_->ws).close();
    if (impl_->reading)
      run_until(
          impl_->context, [this] { return impl_->ended; }, 1s);
  }
}

bool WsClient::open() const {
  return impl_->open;
}
unsigned WsClient::refused_status() const {
  return impl_->refused;
}
std::string WsClient::header(const std::string& lower_case_name) const {
  const auto it = impl_->headers.find(lower_case_name);
  return it == impl_->headers.end() ? std::string() : it->second;
}

std::string register_name(uint16_t http_port, const std::string& name) {
  const HttpReply r = http_get(http_port, "/nickname/" + name);
  EXPECT_EQ(r.body, "True") << name;
  const auto token = r.headers.find("x-chidon-token");
  return token == r.headers.end() ? "" : token->second;
}

std::string Players::authorization(const std::string& match_path) {
  const std::optional<protocol::MatchTarget> target = protocol::parse_match_path(match_path);
  if (!target || is_guest_name(target->nickname)) return {};
  std::string& known = tokens_[target->nickname];
  if (known.empty()) {
    const HttpReply r = http_get(http_port_, protocol::nickname_path(target->nickname));
    const auto token = r.headers.find("x-chidon-token");
    if (token != r.headers.end()) known = protocol::bearer_authorization(token->second);
  }
  return known;
}

std::unique_ptr<WsClient> Players::connect(uint16_t ws_port, const std::string& match_path) {
  auto client = std::make_unique<WsClient>(ws_port, match_path, authorization(match_path));
  EXPECT_TRUE(client->open()) << match_path << " refused " << client->refused_status();
  return client;
}

void WsClient::send(const nlohmann::json& message) {
  impl_->write(message.dump(), true);
}
void WsClient::send_text(const std::string& text) {
  impl_->write(text, true);
}
void WsClient::send_binary(const std::string& bytes) {
  impl_->write(bytes, false);
}
bool WsClient::send_ping() {
  Impl& i = *impl_;
  if (i.ended) return false;
  bool done = false;
  beast::error_code result;
  i.ws.async_ping({}, [&](beast::error_code ec) {
    result = ec;
    done = true;
  });
  run_until(
      i.context, [&] { return done; }, 5s);
  return done && !result;
}

std::optional<nlohmann::json> WsClient::next(std::chrono::milliseconds bound) {
  Impl& i = *impl_;
  run_until(
      i.context, [&] { return !i.inbox.empty() || i.ended; }, bound);
  if (i.inbox.empty()) return std::nullopt;
  std::string text = std::move(i.inbox.front());
  i.inbox.pop_front();
  return nlohmann::json::parse(text);
}

nlohmann::json WsClient::expect(const std::string& type, std::chrono::milliseconds bound) {
  const std::optional<nlohmann::json> message = next(bound);
  if (!message) {
    ADD_FAILURE() << "no message; expected " << type;
    return nlohmann::json::object();
  }
  EXPECT_EQ(message->value("type", ""), type) << message->dump();
  return *message;
}

std::optional<uint16_t> WsClient::wait_closed(std::chrono::milliseconds bound) {
  Impl& i = *impl_;
  run_until(
      i.context, [&] { return i.ended; }, bound);
  EXPECT_TRUE(i.ended) << "still open";
  return i.close_code;
}

bool WsClient::closed() const {
  return impl_->ended;
}
int WsClient::pings() const {
  return impl_->pings;
}

bool WsClient::wait_ping(std::chrono::milliseconds bound) {
  return run_until(
             impl_->context, [this] { return impl_->pings > 0 || impl_->ended; }, bound) &&
         impl_->pings > 0;
}

void WsClient::close() {
  Impl& i = *impl_;
  if (!i.open || i.ended) return;
  i.ws.async_close(websocket::close_code::normal, [](beast::error_code) {});
  run_until(
      i.context, [&] { return i.ended; }, 5s);
}

}  // namespace chidon::server::testing
