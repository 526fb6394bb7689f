// Match paths: /random/<nickname>/<avatar>, /room/create/<nickname>/<avatar> and
// /room/join/<room>/<nickname>/<avatar>.
#include "net/protocol/match_paths.h"

#include "net/protocol/percent.h"

namespace chidon::protocol {

std::string join_path(std::initializer_list<std::string_view> fixed,
                      std::initializer_list<std::string_view> values) {
  std::string path;
  for (const std::string_view segment : fixed) (path += '/') += segment;
  for (const std::string_view value : values) (path += '/') += percent_encode(value);
  return path;
}

std::string random_path(std::string_view nickname, std::string_view avatar) {
  return join_path({"random"}, {nickname, avatar});
}

std::string room_create_path(std::string_view nickname, std::string_view avatar) {
  return join_path({"room", "create"}, {nickname, avatar});
}

std::string room_join_path(std::string_view room, std::string_view nickname,
                           std::string_view avatar) {
  return join_path({"room", "join"}, {room, nickname, avatar});
}

std::optional<std::vector<std::string>> split_path(std::string_view target) {
  if (target.empty() || target.front() != '/') return std::nullopt;
  if (target.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  std::vector<std::string> segments;
  size_t start = 1;
  for (;;) {
    const size_t slash = target.find('/', start);
    const std::string_view raw = target.substr(start, slash - start);
    std::optional<std::string> decoded = percent_decode(raw);
    if (!decoded) return std::nullopt;
    segments.push_back(std::move(*decoded));
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return segments;
}

std::optional<MatchTarget> parse_match_path(std::string_view target) {
  std::optional<std::vector<std::string>> s = split_path(target);
  if (!s) return std::nullopt;
  MatchTarget out;
  if (s->size() == 3 && (*s)[0] == "random") {
    out.kind = MatchTarget::Kind::random;
    out.nickname = std::move((*s)[1]);
    out.avatar = std::move((*s)[2]);
  } else if (s->size() == 4 && (*s)[0] == "room" && (*s)[1] == "create") {
    out.kind = MatchTarget::Kind::room_create;
    out.nickname = std::move((*s)[2]);
    out.avatar = std::move((*s)[3]);
  } else if (s->size() == 5 && (*s)[0] == "room" && (*s)[1] == "join") {
    out.kind = MatchTarget::Kind::room_join;
    out.room = std::move((*s)[2]);
    out.nickname = std::move((*s)[3]);
    out.avatar = std::move((*s)[4]);
  } else {
    return std::nullopt;
  }
  return out;
}

}  // namespace chidon::protocol
