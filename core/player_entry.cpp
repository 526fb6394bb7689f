// Reading Player entries that the game built itself or that a match server sent.
#include "core/player_entry.h"

#include <cmath>

#include "core/profile.h"
#include "net/protocol/avatars.h"
#include "net/protocol/winner.h"

namespace chidon {

long long entry_number(const nlohmann::json& entry, const char* field) {
  if (!entry.is_object()) return 0;
  auto it = entry.find(field);
  if (it == entry.end()) return 0;
  if (it->is_number_integer()) return it->get<long long>();
  if (it->is_number()) return std::llround(it->get<double>());
  if (it->is_string()) return parse_number(it->get<std::string>()).value_or(0);
  return 0;
}

std::string entry_nickname(const nlohmann::json& entry) {
  if (!entry.is_object()) return {};
  auto it = entry.find("nickname");
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string avatar_image(long long pic) {
  return "avatars/" + std::to_string(protocol::is_avatar_number(pic) ? pic : kDefaultAvatar) +
         ".png";
}

std::string entry_avatar(const nlohmann::json& entry) {
  return avatar_image(entry_number(entry, "pic"));
}

std::string avatar_resource(const std::string& number_text) {
  return avatar_image(parse_number(number_text).value_or(kDefaultAvatar));
}

std::vector<int64_t> entry_scores(const nlohmann::json& players) {
  std::vector<int64_t> scores;
  if (!players.is_array()) return scores;
  for (const auto& entry : players) scores.push_back(entry_score(entry));
  return scores;
}

std::optional<std::size_t> leading_entry(const nlohmann::json& players) {
  return protocol::two_player_winner(entry_scores(players));
}

}  // namespace chidon
