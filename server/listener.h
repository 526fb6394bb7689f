// A listening socket that hands each accepted connection, already bound to one of the
// pool's loops, to a function; shared by the HTTP and WebSocket sides.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "server/io_pool.h"
#include "server/log.h"

namespace chidon::server {

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  using OnSocket = std::function<void(boost::asio::ip::tcp::socket)>;

  // Binds and listens at once, so that a taken port fails at start-up; throws
  // boost::system::system_error.
  Listener(IoPool& pool, const boost::asio::ip::tcp::endpoint& at, std::string name,
           OnSocket on_socket, bool in_twos = false)
      : pool_(pool),
        in_twos_(in_twos),
        acceptor_(pool.first()),
        retry_(pool.first()),
        name_(std::move(name)),
        on_socket_(std::move(on_socket)) {
    acceptor_.open(at.protocol());
    acceptor_.set_option(boost::asio::socket_base::reuse_address(true));
    acceptor_.bind(at);
    acceptor_.listen();
    port_ = acceptor_.local_endpoint().port();
  }

  void start() { accept(); }

  void stop() {
    boost::asio::post(acceptor_.get_executor(), [self = shared_from_this()] {
      boost::system::error_code ignored;
      self->acceptor_.close(ignored);
      self->retry_.cancel();
    });
  }

  uint16_t port() const { return port_; }

 private:
  void accept() {
    acceptor_.async_accept(
        in_twos_ ? pool_.next_of_two() : pool_.next(),
        [self = shared_from_this()](boost::system::error_code ec,
                                    boost::asio::ip::tcp::socket socket) {
          if (ec == boost::asio::error::operation_aborted || !self->acceptor_.is_open()) return;
          if (!ec) {
            self->on_socket_(std::move(socket));
            self->accept();
            return;
          }
          // Out of descriptors and the like: wait a little instead of spinning.
          log_line(self->name_ + " accept failed: " + ec.message());
          self->retry_.expires_after(std::chrono::milliseconds(100));
          self->retry_.async_wait([self](boost::system::error_code wait_ec) {
            if (!wait_ec) self->accept();
          });
        });
  }

  IoPool& pool_;
  bool in_twos_;
  boost::asio::ip::tcp::acceptor acceptor_;
  boost::asio::steady_timer retry_;
  std::string name_;
  OnSocket on_socket_;
  uint16_t port_ = 0;
};

// "address:port" of the connection's far end, for log lines.
std::string remote_name(const boost::asio::ip::tcp::socket& socket);

}  // namespace chidon::server
