// A WebSocket client in the page, through the browser's WebSocket, with the desktop client's
// events: open, message, close (with a code, or without one when the connection was lost or
// never opened) and error. A browser's WebSocket cannot carry headers of its own: a bearer
// token among them travels as a subprotocol, when the caller names one for it.
#include <emscripten.h>

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/url.h"
#include "engine/web/page.h"
#include "engine/websocket.h"

namespace engine {

namespace {

// clang-format off
// Opens socket `id`; its events come back through chidon_ws_event (kind 0 open, 1 message,
// 2 close with a code, 3 close without one). Only text messages reach the game.
EM_JS(void, js_ws_open, (int id, const char* url, const char* protocol, int timeout_ms), {
  var sockets = Module.chidonSockets = Module.chidonSockets || {};
  var report = function(kind, code, text) {
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    _chidon_ws_event(id, kind, code, p);
    _free(p);
  };
  var ws;
  try {
    var offered = UTF8ToString(protocol);
    ws = offered ? new WebSocket(UTF8ToString(url), [offered]) : new WebSocket(UTF8ToString(url));
  } catch (e) {
    setTimeout(function() { report(3, 0, "bad address"); }, 0);
    return;
  }
  sockets[id] = ws;
  var opened = false;
  var timer = setTimeout(function() {
    if (opened) return;
    delete sockets[id];
    ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
    ws.close();
    report(3, 0, "timed out");
  }, timeout_ms);
  ws.onopen = function() { opened = true; clearTimeout(timer); report(0, 0, ""); };
  ws.onmessage = function(e) { if (typeof e.data === "string") report(1, 0, e.data); };
  ws.onerror = function() {};  // the close that follows says how it ended
  ws.onclose = function(e) {
    clearTimeout(timer);
    delete sockets[id];
    // 1006: the browser's word for a connection lost without a closing handshake.
    if (!opened || e.code === 1006) report(3, 0, e.reason || "connection lost");
    else report(2, e.code, e.reason || "");
  };
});

EM_JS(void, js_ws_send, (int id, const char* text), {
  var ws = Module.chidonSockets && Module.chidonSockets[id];
  if (ws && ws.readyState === 1) ws.send(UTF8ToString(text));
});

// Closes with 1000 and hears nothing more from it.
EM_JS(void, js_ws_close, (int id), {
  var ws = Module.chidonSockets && Module.chidonSockets[id];
  if (!ws) return;
  delete Module.chidonSockets[id];
  ws.onopen = ws.onmessage = ws.onclose = ws.onerror = null;
  try { ws.close(1000); } catch (e) {}
});
// clang-format on

using EventHandler = std::function<void(int kind, int code, const std::string& text)>;

// The open sockets' event handlers, each held by its client: gone with it.
std::map<int, std::weak_ptr<EventHandler>>& sockets() {
  static std::map<int, std::weak_ptr<EventHandler>> all;
  return all;
}
int next_id = 0;

enum class State { Idle, Opening, Open, Done };

// The subprotocol that carries the headers' bearer token; empty without a prefix or a token
// that can travel as one.
std::string bearer_subprotocol(const std::map<std::string, std::string>& headers,
                               const std::string& prefix) {
  if (prefix.empty()) return {};
  constexpr std::string_view authorization = "authorization", scheme = "bearer ";
  for (const auto& [name, value] : headers) {
    if (name.size() != authorization.size() || !iequals_prefix(name, authorization)) continue;
    if (value.size() <= scheme.size() || !iequals_prefix(value, scheme)) continue;
    const std::string token = value.substr(scheme.size());
    // The browser refuses a subprotocol that is not an HTTP token.
    for (char c : prefix + token)
      if (!token_char(static_cast<unsigned char>(c))) return {};
    return prefix + token;
  }
  return {};
}

}  // namespace

struct WebSocket::Impl {
  int id = 0;
  State state = State::Idle;
  Listener listener;
  std::vector<std::string> outbox;  // sent while the handshake was under way
  int connect_timeout = WebSocket::connect_timeout_ms;
  std::shared_ptr<EventHandler> handler;

  void end() {
    if (id) js_ws_close(id);
    sockets().erase(id);
    state = State::Done;
    outbox.clear();
  }

  void event(int kind, int code, const std::string& text) {
    if (state == State::Done) return;
    Listener l = listener;
    if (kind == 0) {
      // What was sent during the handshake goes first, as the desktop's write queue sends it.
      state = State::Open;
      for (auto& m : outbox) js_ws_send(id, m.c_str());
      outbox.clear();
      if (l.on_open) l.on_open();
    } else if (kind == 1) {
      if (state == State::Open && l.on_message) l.on_message(text);
    } else {
      sockets().erase(id);
      state = State::Done;
      outbox.clear();
      if (l.on_close) l.on_close(kind == 2 ? std::optional<int>(code) : std::nullopt, text);
    }
  }
};

WebSocket::WebSocket(Loop&) : impl_(std::make_shared<Impl>()) {}

WebSocket::~WebSocket() {
  impl_->listener = {};
  impl_->end();
}

void WebSocket::connect(const std::string& address, int port,
                        const std::map<std::string, std::string>& headers,
                        const std::string& bearer_prefix) {
  if (impl_->state != State::Idle) return;
  impl_->state = State::Opening;
  impl_->id = ++next_id;
  std::weak_ptr<Impl> weak = impl_;
  impl_->handler = std::make_shared<EventHandler>([weak](int kind, int code, const std::string& t) {
    if (auto impl = weak.lock()) impl->event(kind, code, t);
  });
  sockets()[impl_->id] = impl_->handler;
  auto target = parse_address(address);
  std::string url;
  if (target && port >= 1 && port <= 65535) {
    const std::string host =
        target->host.find(':') != std::string::npos ? "[" + target->host + "]" : target->host;
    url = (target->tls ? "wss://" : "ws://") + host + ":" + std::to_string(port) + target->path;
  }
  // A bad address is a close without a code, after connect() has returned, as on the desktop.
  js_ws_open(impl_->id, url.c_str(), bearer_subprotocol(headers, bearer_prefix).c_str(),
             impl_->connect_timeout);
}

std::string WebSocket::response_header(const std::string&) const {
  return {};
}

void WebSocket::send(const std::string& text) {
  if (impl_->state == State::Opening) impl_->outbox.push_back(text);
  if (impl_->state == State::Open) js_ws_send(impl_->id, text.c_str());
}

void WebSocket::disconnect() {
  impl_->listener = {};
  impl_->end();
}

void WebSocket::listen(Listener listener) {
  if (impl_->state != State::Done) impl_->listener = std::move(listener);
}

void WebSocket::stop_listening() {
  impl_->listener = {};
}

void WebSocket::set_connect_timeout_ms(int ms) {
  impl_->connect_timeout = ms;
}

}  // namespace engine

extern "C" EMSCRIPTEN_KEEPALIVE void chidon_ws_event(int id, int kind, int code, const char* text) {
  auto& all = engine::sockets();
  auto it = all.find(id);
  if (it == all.end()) return;
  auto handler = it->second.lock();
  if (!handler) return;
  engine::web::before_event();
  (*handler)(kind, code, text);
}
