// Account paths: /getservers, /nickname/<name>, /gettop and /update/<name>/<wins>, and the
// token's two headers.
#include "net/protocol/account_paths.h"

#include "net/protocol/match_paths.h"

namespace chidon::protocol {
namespace {

constexpr std::string_view kBearerScheme = "Bearer ";
constexpr std::string_view kNicknameSegment = "nickname";
constexpr std::string_view kUpdateSegment = "update";

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

}  // namespace

bool same_header_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string bearer_authorization(std::string_view token) {
  return std::string(kBearerScheme) += token;
}

std::string_view bearer_token(std::string_view authorization) {
  if (authorization.size() <= kBearerScheme.size()) return {};
  if (!same_header_name(authorization.substr(0, kBearerScheme.size()), kBearerScheme)) return {};
  std::string_view token = authorization.substr(kBearerScheme.size());
  while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
  while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
  return token;
}

std::string_view bearer_subprotocol_of(std::string_view offered) {
  while (!offered.empty()) {
    const size_t comma = offered.find(',');
    std::string_view item = offered.substr(0, comma);
    offered = comma == std::string_view::npos ? std::string_view{} : offered.substr(comma + 1);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    if (!item.starts_with(kBearerSubprotocolPrefix)) continue;
    const std::string_view token = item.substr(kBearerSubprotocolPrefix.size());
    const bool hex =
        token.size() == 32 && token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
    if (hex) return item;
  }
  return {};
}

bool is_account_segment(std::string_view first) {
  return first == kServersPath.substr(1) || first == kTopPath.substr(1) ||
         first == kNicknameSegment || first == kUpdateSegment;
}

std::string nickname_path(std::string_view name) {
  return join_path({kNicknameSegment}, {name});
}

std::string update_path(std::string_view name, std::string_view wins) {
  return join_path({kUpdateSegment}, {name, wins});
}

std::optional<AccountRequest> parse_account_segments(std::vector<std::string> s) {
  AccountRequest out;
  if (s.size() == 1 && s[0] == kServersPath.substr(1)) {
    out.kind = AccountRequest::Kind::servers;
  } else if (s.size() == 1 && s[0] == kTopPath.substr(1)) {
    out.kind = AccountRequest::Kind::top;
  } else if (s.size() == 2 && s[0] == kNicknameSegment) {
    out.kind = AccountRequest::Kind::nickname;
    out.name = std::move(s[1]);
  } else if (s.size() == 3 && s[0] == kUpdateSegment) {
    out.kind = AccountRequest::Kind::update;
    out.name = std::move(s[1]);
    out.wins = std::move(s[2]);
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace chidon::protocol
