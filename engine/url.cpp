// The engine's address readers: HTTP URLs, WebSocket addresses and header lines.
#include "engine/url.h"

#include <cctype>
#include <charconv>

#include "engine/http.h"

namespace engine {

namespace {

bool clean(std::string_view s) {
  for (unsigned char c : s)
    if (c <= 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

bool iequals_prefix(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != lower_prefix[i]) return false;
  return true;
}

bool token_char(unsigned char c) {
  return std::isalnum(c) ||
         (c != 0 && std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos);
}

std::optional<Url> parse_url(std::string_view url) {
  if (!clean(url)) return std::nullopt;
  Url out;
  if (iequals_prefix(url, "http://")) {
    url.remove_prefix(7);
    out.port = "80";
  } else if (iequals_prefix(url, "https://")) {
    url.remove_prefix(8);
    out.tls = true;
    out.port = "443";
  } else {
    return std::nullopt;
  }
  if (auto hash = url.find('#'); hash != std::string_view::npos) url = url.substr(0, hash);
  auto slash = url.find_first_of("/?");
  std::string_view authority = url.substr(0, slash);
  if (slash != std::string_view::npos) {
    out.target = std::string(url.substr(slash));
    if (out.target.front() == '?') out.target.insert(0, "/");
  }
  if (authority.find('@') != std::string_view::npos) return std::nullopt;  // no userinfo
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
  } else if (auto colon = authority.rfind(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host.empty() || host.find_first_of("[]") != std::string_view::npos) return std::nullopt;
  out.host = std::string(host);
  if (!port.empty()) {
    int n = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), n);
    if (ec != std::errc{} || end != port.data() + port.size() || n < 1 || n > 65535)
      return std::nullopt;
    out.port = std::to_string(n);
  }
  out.host_header = std::string(authority);
  if (out.host_header.ends_with(':')) out.host_header.pop_back();
  return out;
}

std::optional<WsAddress> parse_address(std::string_view address) {
  WsAddress t;
  if (iequals_prefix(address, "ws://")) {
    address.remove_prefix(5);
  } else if (iequals_prefix(address, "wss://")) {
    address.remove_prefix(6);
    t.tls = true;
  } else {
    return std::nullopt;
  }
  if (!clean(address)) return std::nullopt;
  auto slash = address.find('/');
  std::string_view authority = address.substr(0, slash);
  t.path = slash == std::string_view::npos ? "/" : std::string(address.substr(slash));
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    t.host = std::string(authority.substr(1, close - 1));
  } else {
    t.host = std::string(authority.substr(0, authority.find(':')));
  }
  if (t.host.empty() || t.host.find_first_of("@[]") != std::string::npos) return std::nullopt;
  return t;
}

bool valid_header(const std::string& name, const std::string& value) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (!token_char(c)) return false;
  for (unsigned char c : value)
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
  return true;
}

}  // namespace engine
