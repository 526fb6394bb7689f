// The match messages' type names, the emoji names and the points rule, shared by the
// game's online client and chidon-server so that both spell them alike.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace chidon::protocol {

namespace type {
inline constexpr std::string_view game_start = "game_start";
inline constexpr std::string_view game_update = "game_update";
inline constexpr std::string_view game_check = "game_check";
inline constexpr std::string_view emoji = "emoji";
inline constexpr std::string_view user_exit = "user_exit";
inline constexpr std::string_view users_update = "users_update";
inline constexpr std::string_view game_creator_game_start = "game_creator_game_start";
inline constexpr std::string_view game_full = "game_full";
inline constexpr std::string_view game_not_start = "game_not_start";
inline constexpr std::string_view main_user_exit = "main_user_exit";
inline constexpr std::string_view game_cancelled = "game_cancelled";
// The server's first message to a page whose handshake claimed a guest name: `token` holds the
// name's new token, which a page cannot read from the handshake's answer.
inline constexpr std::string_view token = "token";
}  // namespace type

// The emoji names in the order of the emoji bar.
inline constexpr std::array<std::string_view, 7> kEmojiNames = {"happy", "cry",   "angry", "sleep",
                                                                "shock", "laugh", "inlove"};

bool is_emoji_name(std::string_view name);

// Separates the fields of one `users_update` entry: "nickname~!~pic".
inline constexpr std::string_view kUserFieldSeparator = "~!~";

// The `type` of a message: nullopt unless it is a JSON object with a string `type`.
std::optional<std::string> message_type(const nlohmann::json& message);

// The same for a raw text frame; nullopt as well when the text is not JSON at all.
std::optional<std::string> message_type(std::string_view text);

// Points of a right answer given while the clock shows `clock` seconds left (1 to 30).
int points_for_clock(int clock);

// The messages a player sends.
nlohmann::json game_update_message(int score);
nlohmann::json game_check_message();
nlohmann::json emoji_message(std::string_view name);
nlohmann::json game_creator_game_start_message();

}  // namespace chidon::protocol
