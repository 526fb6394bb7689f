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

  // Closes every match connection with 1001, waits a little for the closes, stops the
  // loops and flushes the store. Safe to call twice.
  void stop();

  // Blocks until SIGINT or SIGTERM, then stops.
  void run_until_signal();

  Lobby& lobby();
  AccountService& accounts();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace chidon::server
