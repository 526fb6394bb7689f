// The shape of a player's name and of a match's company, as the game makes them and
// chidon-server checks them: both ends read these limits from here.
#pragma once

#include <cstddef>
#include <string_view>

namespace chidon::protocol {

// A registered nickname: letters and digits, at most this many bytes.
inline constexpr std::size_t kMaxNicknameBytes = 11;

// A guest's name: the prefix and two numbers drawn from 1 to kGuestNumberMax, written together.
inline constexpr std::string_view kGuestPrefix = "guest";
inline constexpr int kGuestNumberMax = 99999;
inline constexpr std::size_t kGuestNumberDigits = 5;
// The longest name a player can have.
inline constexpr std::size_t kLongestName = kGuestPrefix.size() + 2 * kGuestNumberDigits;

// Players in one match: a random match has two, a private room at most this many.
inline constexpr std::size_t kMaxMatchPlayers = 4;

}  // namespace chidon::protocol
