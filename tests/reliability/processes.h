// What the fault tests need to see of chidon-server from outside: its process id, resident
// memory and open descriptors, and plain HTTP and WebSocket clients that never hang.
#pragma once

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/reliability/raw_ws.h"
#include "tests/support/harness.h"

namespace chidon::reliability {

// Options that turn off the server's limits per client address, for tests that play many
// players from 127.0.0.1; empty for a server that has no such limits.
std::vector<std::string> without_client_limits();

// The child process serving `server`'s ports (found by its command line in /proc).
int server_pid(const test::Server& server);
long resident_kib(int pid);     // VmRSS
int open_descriptors(int pid);  // entries of /proc/<pid>/fd

struct HttpAnswer {
  int status = 0;                              // 0: no answer
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// A request written as is; the answer read until the server closes (Connection: close).
HttpAnswer http_raw(int port, const std::string& request);
HttpAnswer http_get(int port, const std::string& target, const std::string& token = {});
std::string get_request(const std::string& target, const std::string& token = {});
// Each request on a connection of its own, all connected first and then sent at one moment
// from threads of their own; the answers in the requests' order.
std::vector<HttpAnswer> http_at_once(int port, const std::vector<std::string>& requests);

// Registers `name` and returns its token (empty when refused).
std::string register_name(int port, const std::string& name);

// Every name but a guest's is registered before it plays: a test's players register theirs on
// first use and bring the token to every handshake, as the game does. Safe from any thread.
class Names {
 public:
  explicit Names(int http_port) : http_port_(http_port) {}
  // The handshake headers that present `nickname`'s token.
  std::map<std::string, std::string> headers(const std::string& nickname);

 private:
  int http_port_;
  std::mutex mutex_;
  std::map<std::string, std::string> tokens_;
};

// A WebSocket player over a raw socket: masked frames out, JSON texts in, pings answered.
class Player {
 public:
  Player() = default;
  Player(int port, const std::string& path, const std::map<std::string, std::string>& headers = {});
  // A connected socket whose handshake is still to come (see handshake()).
  explicit Player(RawSocket socket) : socket_(std::move(socket)) {}
  void handshake(const std::string& path, const std::map<std::string, std::string>& headers = {});
  int status() const { return status_; }  // of the handshake: 101 when open
  bool open() const { return status_ == 101 && !ended_; }

  void send(const nlohmann::json& message);
  void send_frame(const Frame& frame);
  // The next text message (pings answered on the way); nullopt on time-out or end.
  std::optional<nlohmann::json> next(Ms bound = 5s);
  // Messages until one of `type` comes; nullopt if it does not.
  std::optional<nlohmann::json> until(const std::string& type, Ms bound = 5s);
  // The close code the server sent, 0 for a close without one, nullopt if none came.
  std::optional<int> close_code() const { return close_code_; }
  bool ended() const { return ended_; }
  RawSocket& socket() { return socket_; }

 private:
  RawSocket socket_;
  int status_ = 0;
  bool ended_ = false;
  std::optional<int> close_code_;
  uint32_t key_ = 7;
};

// Players connected one after the other, then all handshaking at one moment from threads of
// their own, so that the server takes them in whatever order they land; `headers[i]` (when
// given) go with `paths[i]`.
std::vector<Player> players_at_once(
    int port, const std::vector<std::string>& paths,
    const std::vector<std::map<std::string, std::string>>& headers = {});

}  // namespace chidon::reliability
