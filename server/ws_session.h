// The Match server over WebSocket: the handshake checks the path and the player, then
// the connection becomes a Peer of the lobby.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <atomic>
#include <chrono>

#include "server/address_limits.h"

namespace chidon::server {

class AccountService;
class Lobby;

struct MatchLimits {
  std::chrono::milliseconds idle_ping{15'000};
  size_t max_message = 4 * 1024;
  // A reader that falls this far behind is dropped rather than buffered without end.
  size_t max_queued_messages = 64;
  size_t max_queued_bytes = 64 * 1024;
  // Messages a connection may send; one that sends faster is closed with 1008.
  Rate messages{0, std::chrono::seconds(1)};
};

// Counts the WebSocket sessions alive, so that a stop can wait for their closes.
struct SessionCount {
  std::atomic<int> live{0};
};

// With `tls` the connection is wss. A connection admitted over the per-address limit gets 429
// in answer to its handshake.
void serve_ws(boost::asio::ip::tcp::socket socket, Lobby& lobby, AccountService& accounts,
              const MatchLimits& limits, SessionCount& count, boost::asio::ssl::context* tls,
              ConnectionCount::Admission admission);

}  // namespace chidon::server
