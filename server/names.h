// What a nickname, a guest name, an avatar number and a win total may look like, checked
// before any of them reaches the store or a match.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace chidon::server {

// A name that /nickname/ can register: 1 to protocol::kMaxNicknameBytes lower-case English letters
// and digits, and not of the guest form.
bool is_registrable_nickname(std::string_view name);

// protocol::kGuestPrefix followed by the game's two random numbers, 1 to
// protocol::kGuestNumberMax each, written together.
bool is_guest_name(std::string_view name);

// A name that may play and report wins: a registrable nickname or a guest name.
bool is_player_name(std::string_view name);

// An avatar number (1 to protocol::kAvatarCount) written in plain decimal.
std::optional<int> parse_avatar(std::string_view text);

// A win total in plain decimal, at most 18 digits.
std::optional<int64_t> parse_wins(std::string_view text);

}  // namespace chidon::server
