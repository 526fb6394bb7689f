// A player's message as the lobby acts on it, read straight from the text: most messages are
// checks and reports, and building a JSON document for each costs more than all the rest.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace chidon::server {

struct ClientMessage {
  // The types the lobby acts on; `none` for every other message, valid or not.
  enum class Kind { none, game_update, game_check, emoji, game_creator_game_start };
  Kind kind = Kind::none;
  // game_update's `score` when it is a whole number from 0 up, capped at a million.
  std::optional<int64_t> points;
  // emoji's `msg` when it is a string.
  std::optional<std::string> emoji;
};

// A text that is not one JSON object with a string `type` of those kinds is `none`. A member
// given twice counts by its last value, as a parsed document would keep it.
ClientMessage read_client_message(std::string_view text);

}  // namespace chidon::server
