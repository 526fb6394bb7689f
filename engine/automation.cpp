// The automation bridge: a loopback-only listener whose clients send one JSON request per line
// and get one JSON reply per line, acted out through the same input and loop as a player's.
#include "engine/automation.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <stdexcept>
#include <vector>

#include "engine/app.h"
#include "engine/automation_commands.h"

namespace engine {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::size_t max_line = 64 * 1024;

// Everything the sockets' handlers touch; they hold it, and find `alive` false once the bridge
// has gone.
struct Server : std::enable_shared_from_this<Server> {
  Server(App& app, int port) : app(app), acceptor(app.loop.io()) {
    tcp::endpoint at(asio::ip::address_v4::loopback(), static_cast<unsigned short>(port));
    boost::system::error_code ec;
    if (port < 0 || port > 65535) ec = asio::error::invalid_argument;
    if (!ec) acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
      throw std::runtime_error("automation bridge: cannot listen on 127.0.0.1:" +
                               std::to_string(port) + ": " + ec.message());
  }

  struct Session : std::enable_shared_from_this<Session> {
    Session(std::shared_ptr<Server> server, tcp::socket socket)
        : server(std::move(server)), socket(std::move(socket)) {}
    std::shared_ptr<Server> server;
    tcp::socket socket;
    std::string input;
    std::deque<std::string> replies;
    bool writing = false;
    bool closing = false;  // close once the queued replies are out
    bool quit_after = false;

    void read() {
      auto self = shared_from_this();
      asio::async_read_until(
          socket, asio::dynamic_buffer(input, max_line + 1), '\n',
          [self](boost::system::error_code ec, std::size_t n) { self->on_line(ec, n); });
    }

    void on_line(boost::system::error_code ec, std::size_t n) {
      if (!server->alive) return;
      if (ec == asio::error::not_found) {
        reply(automation_failure("request line longer than 65536 bytes"));
        closing = true;
        return write_next();
      }
      if (ec) return close();
      std::string line = input.substr(0, n - 1);
      input.erase(0, n);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      bool quit = false;
      json answer = server->run(line, quit);
      reply(answer);
      quit_after = quit_after || quit;
      write_next();
      if (server->alive && !closing) read();
    }

    void reply(const json& answer) {
      replies.push_back(answer.dump(-1, ' ', false, json::error_handler_t::replace) + "\n");
    }

    void write_next() {
      if (writing) return;
      if (replies.empty()) {
        if (quit_after && server->alive) server->app.quit();
        if (closing) close();
        return;
      }
      writing = true;
      auto self = shared_from_this();
      asio::async_write(socket, asio::buffer(replies.front()),
                        [self](boost::system::error_code ec, std::size_t) {
                          self->writing = false;
                          if (!self->server->alive) return;
                          self->replies.pop_front();
                          if (ec) return self->close();
                          self->write_next();
                        });
    }

    void close() {
      boost::system::error_code ignored;
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
      if (quit_after && server->alive) server->app.quit();
      quit_after = false;
    }
  };

  void accept() {
    auto self = shared_from_this();
    acceptor.async_accept([self](boost::system::error_code ec, tcp::socket socket) {
      if (!self->alive) return;
      if (!ec) {
        auto session = std::make_shared<Session>(self, std::move(socket));
        std::erase_if(self->sessions, [](const auto& w) { return w.expired(); });
        self->sessions.push_back(session);
        session->read();
      }
      self->accept();
    });
  }

  void stop() {
    alive = false;
    boost::system::error_code ignored;
    acceptor.close(ignored);
    for (auto& w : sessions)
      if (auto s = w.lock()) s->close();
  }

  // `quit` asks the session to quit once this request's reply has gone out.
  json run(const std::string& line, bool& quit) {
    return run_automation_command(app, line, app.options.headless, quit);
  }

  App& app;
  tcp::acceptor acceptor;
  std::vector<std::weak_ptr<Session>> sessions;
  bool alive = true;
};

}  // namespace

struct Automation::Impl {
  std::shared_ptr<Server> server;
};

Automation::Automation(App& app, int port) : impl_(std::make_unique<Impl>()) {
  impl_->server = std::make_shared<Server>(app, port);
  impl_->server->accept();
}

Automation::~Automation() {
  impl_->server->stop();
}

int Automation::port() const {
  return impl_->server->acceptor.local_endpoint().port();
}

json Automation::handle(const std::string& line) {
  bool quit = false;
  json answer = impl_->server->run(line, quit);
  if (quit) impl_->server->app.quit();
  return answer;
}

}  // namespace engine
