// chidon-server as an object: the Account service and the Match server on their own
// ports, over one event loop per core, until stop() closes every match with 1001.
#pragma once

#include <memory>

#include "server/options.h"

namespace chidon::server {

class AccountService;
class Lobby;

class Server {
 public:
  // Reads the question bank and opens the account store; throws on either failing.
  explicit Server(Options options);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Listens on both ports and starts the loops; throws when a port cannot be had.
  void start();
  uint16_t http_port() const;
  uint16_t ws_port() const;
  uint16_t admin_port() const;  // 0 without one

  // Closes every match connection with 1001, waits a little for the closes, stops the
  // loops and flushes the store. Safe to call twice.
  void stop();

  // Takes no new players from now on and lets the running matches play on until none is left
  // or the drain bound has passed; then drained() holds and stop() closes the rest with 1001.
  // Returns at once; safe to call again.
  void drain();
  bool draining() const;
  bool drained() const;

  // Empty when the store answers a read and every loop runs a posted no-op in time; otherwise
  // why not ("draining" during a drain). Blocks for a second at most.
  std::string health();
  // /metrics as the admin port serves it.
  std::string metrics_text();

  // Blocks until SIGINT (then stops at once) or SIGTERM (then drains first, and stops once
  // drained); a drain started otherwise (POST /drain) ends it the same way.
  void run_until_signal();

  Lobby& lobby();
  AccountService& accounts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace chidon::server
