// The operators' port: GET /healthz, GET /metrics and POST /drain over plain HTTP, served on a
// thread of its own so that neither a scrape nor a slow health probe runs on a match loop.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <memory>
#include <string>

namespace chidon::server {

struct AdminHooks {
  // Empty when healthy, else why not (answered 503). May block for a bounded time.
  std::function<std::string()> health;
  std::function<std::string()> metrics;  // the exposition text
  std::function<void()> drain;           // starts a drain; returns at once
};

// Whether a request from `peer` may start a drain: from this machine only, whatever address the
// port listens on, since a drain turns every new player away.
bool may_drain_from(const boost::asio::ip::address& peer);

class AdminPort {
 public:
  // Binds and listens at once, so that a taken port fails at start-up; throws
  // boost::system::system_error.
  AdminPort(const boost::asio::ip::tcp::endpoint& at, AdminHooks hooks);
  ~AdminPort();
  AdminPort(const AdminPort&) = delete;
  AdminPort& operator=(const AdminPort&) = delete;

  void start();
  // Closes the port and every admin connection and joins the thread. Safe to call twice.
  void stop();
  uint16_t port() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace chidon::server
