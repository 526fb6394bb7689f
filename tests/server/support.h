// Test support for chidon-server: a temp dir, a small question bank, a server on
// ephemeral loopback ports, and Beast clients that wait with real-time bounds.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "server/options.h"

namespace chidon::server::testing {

using namespace std::chrono_literals;

// A fresh directory removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// sqlite.db with ids 1-10 at level 1, 11-20 at level 2, 21-30 at level 3.
std::filesystem::path make_question_db(const std::filesystem::path& dir);
int level_of(int64_t id);

// Options for a quiet server on 127.0.0.1 with ephemeral ports and files under `dir`.
Options test_options(const std::filesystem::path& dir);

// Polls `condition` until it holds or `bound` passes.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds bound = 5s);

struct HttpReply {
  unsigned status = 0;  // 0: no answer
  std::string body;
  std::map<std::string, std::string> headers;  // names in lower case
};

// `from`: a loopback address to connect from (127.0.0.2 is another client to the server); empty:
// whatever the system picks, 127.0.0.1.
HttpReply http_get(uint16_t port, const std::string& target, const std::string& authorization = "",
                   const std::string& method = "GET", const std::string& body = "",
                   const std::string& from = "");

// Sends `request` as it is and returns everything the server writes until it closes.
std::string raw_exchange(uint16_t port, const std::string& request, const std::string& from = "");

// One player's WebSocket connection. Reads run all the time into an inbox.
class WsClient {
 public:
  // Connects to `target` on the loopback port; check refused() and status().
  // A small receive buffer and `read_nothing` make a reader that falls behind at once.
  // `subprotocols`: the Sec-WebSocket-Protocol values offered, as a page offers its token.
  WsClient(uint16_t port, const std::string& target, const std::string& authorization = "",
           bool read_nothing = false, const std::string& from = "",
           const std::string& subprotocols = "");
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  bool open() const;
  unsigned refused_status() const;  // the HTTP status of a refused handshake, else 0
  // A header of the handshake's answer (empty when it had none).
  std::string header(const std::string& lower_case_name) const;

  void send(const nlohmann::json& message);
  void send_text(const std::string& text);
  void send_binary(const std::string& bytes);
  // Sends a ping frame; false once the connection can no longer send.
  bool send_ping();

  // The next text message; nullopt when none comes within `bound` or the connection ends.
  std::optional<nlohmann::json> next(std::chrono::milliseconds bound = 5s);
  // The next message, which must be of `type` (fails the test otherwise).
  nlohmann::json expect(const std::string& type, std::chrono::milliseconds bound = 5s);

  // Waits for the connection to end; the close code the server sent, if any.
  std::optional<uint16_t> wait_closed(std::chrono::milliseconds bound = 5s);
  bool closed() const;
  int pings() const;
  // Waits until a ping has come, answering it as any client does.
  bool wait_ping(std::chrono::milliseconds bound = 5s);

  // Starts the closing handshake and waits for it to finish.
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Registers `name` through /nickname/ (failing the test unless it is answered True); its token.
std::string register_name(uint16_t http_port, const std::string& name);

// Every name but a guest's is registered before it plays: the players of a test register theirs
// on first use and bring the token to every handshake, as the game does.
class Players {
 public:
  explicit Players(uint16_t http_port) : http_port_(http_port) {}
  // The Authorization value for the nickname of `match_path`; empty for a guest name.
  std::string authorization(const std::string& match_path);
  // A match connection to `ws_port` with that token, expected to open.
  std::unique_ptr<WsClient> connect(uint16_t ws_port, const std::string& match_path);

 private:
  uint16_t http_port_;
  std::map<std::string, std::string> tokens_;
};

}  // namespace chidon::server::testing
