// A WebSocket client on the loop thread with exactly the operations the game relies on:
// connect, send text, disconnect (1000); events open, message, close (code may be absent), error.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/loop.h"

namespace engine {

class WebSocket {
 public:
  struct Listener {
    std::function<void()> on_open;
    std::function<void(const std::string&)> on_message;
    std::function<void(std::optional<int> code, const std::string& reason)> on_close;
    std::function<void(int code, const std::string& reason)> on_error;
  };

  explicit WebSocket(Loop& loop);
  ~WebSocket();  // stops listening and drops the connection

  // `address` is "ws://host/path" or "wss://host/path" (TLS, the server's certificate and name
  // checked); a port written into the host is not used, `port` is. A backend that cannot set
  // headers on a handshake (the browser's) offers an "Authorization: Bearer <t>" among
  // `headers` as the subprotocol `<bearer_subprotocol><t>` instead, when that prefix is given.
  void connect(const std::string& address, int port,
               const std::map<std::string, std::string>& headers = {},
               const std::string& bearer_subprotocol = {});
  // A header of the handshake's answer (its name in any case), from the open event on; empty
  // when the answer has none or the backend cannot read them (the browser's).
  std::string response_header(const std::string& name) const;
  void send(const std::string& text);
  void disconnect();  // closing handshake with 1000

  // Events go to the listener; stop_listening() drops it so nothing more is read.
  void listen(Listener listener);
  void stop_listening();

  // Connect time-out after which a connection that did not open is a close without a code.
  // It runs in real time, the network's clock, not the loop's. Tests shorten it.
  static constexpr int connect_timeout_ms = 10000;
  void set_connect_timeout_ms(int ms);

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace engine
