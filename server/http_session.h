// The Account service over HTTP/1.1 (or HTTPS): GET only, no bodies, at most 8 KiB per request.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <optional>
#include <string>

#include "server/address_limits.h"

namespace chidon::server {

class AccountService;
class WebFiles;

// Starts serving on `socket`'s loop; the session keeps itself alive until it ends. With `tls`
// the connection is HTTPS. A connection admitted over the per-address limit is answered 429.
// With `web`, the paths that are not the Account service's are its files.
void serve_http(boost::asio::ip::tcp::socket socket, AccountService& accounts,
                const std::optional<std::string>& fixed_answer, const WebFiles* web,
                boost::asio::ssl::context* tls, ConnectionCount::Admission admission);

}  // namespace chidon::server
