// Message helpers of the match protocol.
#include "net/protocol/messages.h"

#include <algorithm>

namespace chidon::protocol {

bool is_emoji_name(std::string_view name) {
  return std::find(kEmojiNames.begin(), kEmojiNames.end(), name) != kEmojiNames.end();
}

std::optional<std::string> message_type(const nlohmann::json& message) {
  if (!message.is_object()) return std::nullopt;
  const auto it = message.find("type");
  if (it == message.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<std::string> message_type(std::string_view text) {
  const nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
  if (message.is_discarded()) return std::nullopt;
  return message_type(message);
}

int points_for_clock(int clock) {
  // (30 + clock) * 50 / 3 has a fraction of 0, 1/3 or 2/3: adding 1 before the integer
  // division rounds it to the nearest whole number.
  return ((30 + clock) * 50 + 1) / 3;
}

nlohmann::json game_update_message(int score) {
  return {{"type", type::game_update}, {"score", score}};
}

nlohmann::json game_check_message() {
  return {{"type", type::game_check}};
}

nlohmann::json emoji_message(std::string_view name) {
  return {{"type", type::emoji}, {"msg", name}};
}

nlohmann::json game_creator_game_start_message() {
  return {{"type", type::game_creator_game_start}};
}

}  // namespace chidon::protocol
