// The Account service over HTTP/1.1: GET only, no bodies, at most 8 KiB per request.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <optional>
#include <string>

namespace chidon::server {

class AccountService;

// Starts serving on `socket`'s loop; the session keeps itself alive until it ends.
void serve_http(boost::asio::ip::tcp::socket socket, AccountService& accounts,
                const std::optional<std::string>& fixed_answer);

}  // namespace chidon::server
