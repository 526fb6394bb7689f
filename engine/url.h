// The engine's readers of the addresses it is given: HTTP URLs, WebSocket addresses and header
// lines, shared by every backend's HTTP and WebSocket clients (Beast on the desktop, the page's).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace engine {

// A URL the client can issue a request for: http, or https over TLS.
struct Url {
  bool tls = false;
  std::string host;  // without the brackets of an IPv6 literal
  std::string port;
  std::string host_header;
  std::string target = "/";
};

// http://host[:port]/path or https://...; nullopt for anything else (userinfo, bad port...).
std::optional<Url> parse_url(std::string_view url);

// A WebSocket address as read: TLS or not, the host and the path.
struct WsAddress {
  bool tls = false;
  std::string host, path;
};

// "ws://host[:port]/path" or "wss://...": the port written into the host is not used (the caller
// gives one).
std::optional<WsAddress> parse_address(std::string_view address);

// Whether `c` may stand in an HTTP token (a header's name, a WebSocket subprotocol).
bool token_char(unsigned char c);
// Whether `s` begins with `lower_prefix`, letters in any case.
bool iequals_prefix(std::string_view s, std::string_view lower_prefix);

}  // namespace engine
