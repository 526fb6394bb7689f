// Match servers for the online tests: a scripted WebSocket server on a loopback address that
// runs on the game's own io_context and does whatever a test tells it, and message builders.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <deque>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "core/globals.h"
#include "game/online_match.h"
#include "tests/game/play.h"

namespace chidon::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bws = boost::beast::websocket;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
using nlohmann::json;

// A server that a test scripts: it takes connections on one loopback address and port and,
// by its mode, opens them, refuses them, or never answers their handshake.
class ScriptServer {
 public:
  enum class Mode { Open, Refuse, Silent };

  struct Conn {
    explicit Conn(tcp::socket s) : ws(std::move(s)) {}
    bws::stream<tcp::socket> ws;
    bhttp::request<bhttp::string_body> request;
    beast::flat_buffer buffer;
    std::deque<std::string> outbox;
    bool writing = false, open = false, gone = false;
    std::optional<int> close_code;  // what the game's closing handshake carried
    std::vector<std::string> received;

    // The types received so far, in order.
    std::vector<std::string> types() const {
      std::vector<std::string> out;
      for (const auto& r : received)
        out.push_back(json::parse(r, nullptr, false).value("type", ""));
      return out;
    }
    std::string target() const { return std::string(request.target()); }
    std::string authorization() const { return std::string(request[bhttp::field::authorization]); }
    std::string header(const std::string& name) const { return std::string(request[name]); }
  };

  ScriptServer(asio::io_context& io, const std::string& address, int port, Mode mode = Mode::Open)
      : acceptor_(io, {asio::ip::make_address(address), asio::ip::port_type(port)}), mode_(mode) {
    accept();
  }
  ~ScriptServer() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    for (auto& c : conns) beast::get_lowest_layer(c->ws).close(ignored);
  }

  int port() const { return acceptor_.local_endpoint().port(); }
  std::vector<std::shared_ptr<Conn>> conns;
  // Headers that every handshake's answer carries from now on.
  std::map<std::string, std::string> answer_headers;
  std::size_t opened() const {
    std::size_t n = 0;
    for (auto& c : conns) n += c->open;
    return n;
  }
  Conn& last() { return *conns.back(); }

  void send(Conn& c, const json& message) { send_text(c, message.dump()); }
  void send_text(Conn& c, std::string text) {
    c.outbox.push_back(std::move(text));
    write_next(c);
  }
  // A closing handshake with `code`.
  void close(Conn& c, int code) {
    c.ws.async_close(bws::close_reason(bws::close_code(code)), [](beast::error_code) {});
  }
  // The connection lost without a closing handshake.
  void drop(Conn& c) {
    beast::error_code ignored;
    beast::get_lowest_layer(c.ws).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(c.ws).close(ignored);
    c.gone = true;
  }

 private:
  void accept() {
    acceptor_.async_accept([this](beast::error_code ec, tcp::socket s) {
      if (ec) return;
      auto c = std::make_shared<Conn>(std::move(s));
      conns.push_back(c);
      if (mode_ != Mode::Silent) read_request(c);
      accept();
    });
  }
  void read_request(const std::shared_ptr<Conn>& c) {
    bhttp::async_read(
        c->ws.next_layer(), c->buffer, c->request, [this, c](beast::error_code ec, std::size_t) {
          if (ec) return;
          if (mode_ == Mode::Refuse) return refuse(c);
          c->ws.set_option(
              bws::stream_base::decorator([headers = answer_headers](bws::response_type& res) {
                for (const auto& [name, value] : headers) res.set(name, value);
              }));
          c->ws.async_accept(c->request, [this, c](beast::error_code ec2) {
            if (ec2) return;
            c->open = true;
            read(c);
            write_next(*c);
          });
        });
  }
  void refuse(const std::shared_ptr<Conn>& c) {
    auto res = std::make_shared<bhttp::response<bhttp::string_body>>(bhttp::status::forbidden, 11);
    res->keep_alive(false);
    res->prepare_payload();
    bhttp::async_write(c->ws.next_layer(), *res, [c, res](beast::error_code, std::size_t) {
      beast::error_code ignored;
      c->ws.next_layer().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }
  void read(const std::shared_ptr<Conn>& c) {
    c->ws.async_read(c->buffer, [this, c](beast::error_code ec, std::size_t) {
      if (ec) {
        if (ec == bws::error::closed) c->close_code = int(c->ws.reason().code);
        c->gone = true;
        return;
      }
      c->received.push_back(beast::buffers_to_string(c->buffer.data()));
      c->buffer.consume(c->buffer.size());
      read(c);
    });
  }
  void write_next(Conn& c) {
    if (c.writing || c.outbox.empty() || !c.open || c.gone) return;
    c.writing = true;
    c.ws.text(true);
    c.ws.async_write(asio::buffer(c.outbox.front()), [this, &c](beast::error_code ec, std::size_t) {
      c.writing = false;
      if (ec) return;
      c.outbox.pop_front();
      write_next(c);
    });
  }

  tcp::acceptor acceptor_;
  Mode mode_;
};

// A Player entry as a server sends it; `state` is left out when empty.
inline json entry(const std::string& nickname, long long score, const std::string& state = "",
                  int pic = 7) {
  json e = {{"nickname", nickname}, {"score", score}, {"pic", pic}};
  if (!state.empty()) e["state"] = state;
  return e;
}

// Ten ids of the local bank.
inline std::vector<std::int64_t> ten_ids() {
  std::vector<std::int64_t> ids;
  for (auto& [id, q] : questions) {
    if (ids.size() == 10) break;
    ids.push_back(id);
  }
  return ids;
}

inline json start_message(const json& players) {
  return {{"type", "game_start"}, {"players", players}, {"questions", ten_ids()}};
}
inline json update_message(const json& players) {
  return {{"type", "game_update"}, {"players", players}};
}

// A stand-in for a scene that has not been written yet; the game only goes there by name.
inline void ensure_scene(Game& g, const std::string& name) {
  if (!g.app().scenes.has(name))
    g.app().scenes.add(name, [] { return std::make_unique<engine::Scene>(); });
}

// The parameters the current scene was opened with.
inline const engine::Params& current_params(Game& g) {
  return g.app().scenes.current()->params();
}

// The scene that the game went to last is `scene` with `gamedetails` = `details`.
inline ::testing::AssertionResult ended_with(Game& g, const std::string& gametype,
                                             const json& details) {
  if (g.scene() != "gameOver") return ::testing::AssertionFailure() << "scene " << g.scene();
  const auto& p = current_params(g);
  if (p.value("gametype", "") != gametype || p["gamedetails"] != details)
    return ::testing::AssertionFailure() << "params " << p.dump();
  return ::testing::AssertionSuccess();
}

}  // namespace chidon::test
