// The three match addresses' paths: built by the game with every value as one encoded
// segment, and taken apart again by chidon-server.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chidon::protocol {

std::string random_path(std::string_view nickname, std::string_view avatar);
std::string room_create_path(std::string_view nickname, std::string_view avatar);
std::string room_join_path(std::string_view room, std::string_view nickname,
                           std::string_view avatar);

// "/" before each of the `fixed` segments, then before each of the `values`, percent-encoded.
std::string join_path(std::initializer_list<std::string_view> fixed,
                      std::initializer_list<std::string_view> values);

// The decoded segments of an absolute path ("/a/b%2Fc" gives "a", "b/c"); empty segments
// are kept. nullopt for a path that does not start with "/", carries a query or fragment,
// or holds a malformed percent sequence.
std::optional<std::vector<std::string>> split_path(std::string_view target);

// What a match address asks for, its values decoded but not yet checked.
struct MatchTarget {
  enum class Kind { random, room_create, room_join };
  Kind kind = Kind::random;
  std::string room;  // room_join only
  std::string nickname;
  std::string avatar;
};

// nullopt unless `target` is exactly one of the three paths.
std::optional<MatchTarget> parse_match_path(std::string_view target);

}  // namespace chidon::protocol
