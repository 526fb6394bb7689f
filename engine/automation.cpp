// The automation bridge: a loopback-only listener whose clients send one JSON request per line
// and get one JSON reply per line, acted out through the same input and loop as a player's.
#include "engine/automation.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/write.hpp>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <deque>
#include <optional>
#include <stdexcept>
#include <vector>

#include "engine/app.h"

namespace engine {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using nlohmann::json;

namespace {

constexpr std::size_t max_line = 64 * 1024;
// A day of virtual time in one step is far beyond any test, and keeps a typo from spinning
// every repeating timer of the game for years.
constexpr std::int64_t max_advance_ms = 24LL * 60 * 60 * 1000;

const char* kind_name(NodeKind kind) {
  switch (kind) {
    case NodeKind::Image:
      return "image";
    case NodeKind::Frame:
      return "frame";
    case NodeKind::Text:
      return "text";
    case NodeKind::Rect:
      return "rect";
    case NodeKind::Group:
      return "group";
    case NodeKind::Scroll:
      return "scroll";
    case NodeKind::Field:
      return "field";
  }
  return "group";
}

json fail(const std::string& error) {
  return {{"ok", false}, {"error", error}};
}

// A request member that is missing or of the wrong type ends the request with this.
struct BadRequest {
  std::string error;
};

bool ends_with_png(std::string_view path) {
  if (path.size() < 4) return false;
  std::string ext(path.substr(path.size() - 4));
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return ext == ".png";
}

// The request's handlers, each given the parsed request and the app.
class Commands {
 public:
  Commands(App& app, const json& request) : app_(app), req_(request) {}

  json scene() {
    const std::string overlay = app_.scenes.overlay_name();
    const std::string current = app_.scenes.current_name();
    return {{"ok", true},
            {"scene", current.empty() ? json(nullptr) : json(current)},
            {"overlay", overlay.empty() ? json(nullptr) : json(overlay)}};
  }

  json tree() {
    json nodes = json::array();
    each_node([&](Node& n) { nodes.push_back(describe(n)); });
    return {{"ok", true}, {"nodes", nodes}};
  }

  // press, release and tap, at a node's centre or at a point.
  json touch(const std::string& cmd) {
    float x = 0, y = 0;
    if (req_.contains("id")) {
      auto node = node_by_id();
      auto b = node->bounds();
      x = b.x + b.w / 2, y = b.y + b.h / 2;
    } else if (req_.contains("x") || req_.contains("y")) {
      x = number("x"), y = number("y");
    } else {
      throw BadRequest{"missing member: id, or x and y"};
    }
    auto reached = app_.input.hit(x, y);
    if (cmd == "press") app_.input.press(x, y);
    if (cmd == "release") app_.input.release(x, y);
    if (cmd == "tap") app_.input.tap(x, y);
    return {{"ok", true}, {"x", x}, {"y", y}, {"hit", reached ? json(reached->id) : json(nullptr)}};
  }

  json type() {
    auto field = field_by_id();
    const std::string text = string("text");
    app_.platform.focus(field);
    field->set_text("");
    app_.input.type(text);
    return {{"ok", true}, {"text", field->text}};
  }

  json submit() {
    auto field = field_by_id();
    app_.platform.focus(field);
    app_.input.submit();
    return {{"ok", true}};
  }

  json advance() {
    if (!app_.options.headless)
      return fail("advance moves virtual time only in the headless backend");
    auto ms = integer("ms");
    if (ms < 0 || ms > max_advance_ms)
      throw BadRequest{"ms must be from 0 to " + std::to_string(max_advance_ms)};
    app_.loop.advance(ms);
    return {{"ok", true}, {"now", app_.loop.now()}};
  }

  json screenshot() {
    const std::string path = string("path");
    // The bridge may be driven by any local program: let it write pictures, not arbitrary files.
    if (!ends_with_png(path) || path.find('\0') != std::string::npos)
      throw BadRequest{"path must name a .png file"};
    if (!app_.screenshot(path)) return fail("could not write the screenshot to " + path);
    return {{"ok", true}, {"path", path}};
  }

 private:
  void each_node(const std::function<void(Node&)>& fn) {
    const auto& stage = app_.scenes.root();
    visit(stage, fn);
    const auto& top = app_.scenes.top_layer();
    bool inside = false;
    for (const Node* p = top.get(); p; p = p->parent) inside = inside || p == stage.get();
    if (!inside) visit(top, fn);
  }

  static json describe(Node& n) {
    json d = {{"id", n.id}, {"kind", kind_name(n.kind)}};
    if (n.kind == NodeKind::Image || n.kind == NodeKind::Frame) d["resource"] = n.resource;
    if (n.kind == NodeKind::Frame) d["frame"] = n.frame;
    if (n.kind == NodeKind::Text || n.kind == NodeKind::Field) d["text"] = n.text;
    auto b = n.bounds();
    d["x"] = b.x, d["y"] = b.y, d["w"] = b.w, d["h"] = b.h;
    const float alpha = n.effective_alpha();
    const bool visible = n.effectively_visible();
    d["alpha"] = alpha;
    d["visible"] = visible;
    const bool handles = n.on_touch || n.on_tap || n.kind == NodeKind::Field;
    d["touchable"] = handles && visible && alpha > 0;
    return d;
  }

  NodePtr node_by_id() {
    const int id = static_cast<int>(integer("id"));
    NodePtr found;
    each_node([&](Node& n) {
      if (n.id == id) found = n.shared();
    });
    if (!found) throw BadRequest{"unknown id: " + std::to_string(id)};
    return found;
  }

  NodePtr field_by_id() {
    auto node = node_by_id();
    if (node->kind != NodeKind::Field)
      throw BadRequest{"node " + std::to_string(node->id) + " is not a text field"};
    return node;
  }

  const json& member(const char* name) {
    auto it = req_.find(name);
    if (it == req_.end()) throw BadRequest{std::string("missing member: ") + name};
    return *it;
  }

  std::int64_t integer(const char* name) {
    const auto& v = member(name);
    const bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= INT32_MAX
                      : v.is_number_integer()
                          ? v.get<std::int64_t>() >= INT32_MIN && v.get<std::int64_t>() <= INT32_MAX
                          : false;
    if (!fits) throw BadRequest{std::string("member ") + name + " must be a whole number"};
    return v.get<std::int64_t>();
  }

  float number(const char* name) {
    const auto& v = member(name);
    if (!v.is_number() || !std::isfinite(v.get<double>()))
      throw BadRequest{std::string("member ") + name + " must be a number"};
    return v.get<float>();
  }

  std::string string(const char* name) {
    const auto& v = member(name);
    if (!v.is_string()) throw BadRequest{std::string("member ") + name + " must be a string"};
    return v.get<std::string>();
  }

  App& app_;
  const json& req_;
};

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
        reply(fail("request line longer than 65536 bytes"));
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
  json run(const std::string& line, bool& quit);

  App& app;
  tcp::acceptor acceptor;
  std::vector<std::weak_ptr<Session>> sessions;
  bool alive = true;
};

json Server::run(const std::string& line, bool& quit) {
  json request = json::parse(line, nullptr, false);
  if (request.is_discarded()) return fail("the request is not JSON");
  if (!request.is_object()) return fail("the request is not a JSON object");
  auto cmd_it = request.find("cmd");
  if (cmd_it == request.end() || !cmd_it->is_string())
    return fail("the request has no string member cmd");
  const std::string cmd = cmd_it->get<std::string>();
  Commands commands(app, request);
  try {
    if (cmd == "scene") return commands.scene();
    if (cmd == "tree") return commands.tree();
    if (cmd == "tap" || cmd == "press" || cmd == "release") return commands.touch(cmd);
    if (cmd == "type") return commands.type();
    if (cmd == "submit") return commands.submit();
    if (cmd == "advance") return commands.advance();
    if (cmd == "screenshot") return commands.screenshot();
    if (cmd == "quit") {
      quit = true;
      return {{"ok", true}};
    }
  } catch (const BadRequest& bad) {
    return fail(bad.error);
  } catch (const std::exception& e) {
    // The game's own handlers run inside some commands; the bridge outlives their faults.
    return fail(std::string("the command failed: ") + e.what());
  }
  return fail("unknown cmd: " + cmd);
}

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
