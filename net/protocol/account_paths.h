// The Account service's four GET paths and the headers that carry a player's token: built by
// the game, taken apart by chidon-server.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chidon::protocol {

// The response header that carries a new account's token, and the request header that brings
// it back as "Bearer <token>".
inline constexpr std::string_view kTokenHeader = "X-Chidon-Token";
inline constexpr std::string_view kAuthorizationHeader = "Authorization";

// Whether two header names are the same header (HTTP compares them without regard to case).
bool same_header_name(std::string_view a, std::string_view b);

// The Authorization value that presents `token`.
std::string bearer_authorization(std::string_view token);
// The token of an Authorization value (the scheme in any case, spaces around the token
// trimmed); empty when it presents none.
std::string_view bearer_token(std::string_view authorization);

// A page cannot set headers on a WebSocket handshake, so it offers its token as a subprotocol:
// "chidon.bearer.<token>" among the Sec-WebSocket-Protocol values, which the server selects
// again in its answer.
inline constexpr std::string_view kBearerSubprotocolPrefix = "chidon.bearer.";
// The first "chidon.bearer.<32 hex digits>" of a Sec-WebSocket-Protocol value (a comma-separated
// list); empty when it offers none.
std::string_view bearer_subprotocol_of(std::string_view offered);

inline constexpr std::string_view kServersPath = "/getservers";
inline constexpr std::string_view kTopPath = "/gettop";
// Each value is one encoded segment, as in the match paths.
std::string nickname_path(std::string_view name);
std::string update_path(std::string_view name, std::string_view wins);

// What an Account path asks for, its values decoded but not yet checked.
struct AccountRequest {
  enum class Kind { servers, nickname, top, update };
  Kind kind = Kind::servers;
  std::string name;  // nickname and update
  std::string wins;  // update only
};

// Whether a decoded first segment is one of the four Account paths' (whatever follows it).
bool is_account_segment(std::string_view first);

// The request that a path's decoded segments (split_path) spell; nullopt for any other path.
std::optional<AccountRequest> parse_account_segments(std::vector<std::string> segments);

}  // namespace chidon::protocol
