// Avatar numbers: a player's picture, 1 to kAvatarCount, as the profile stores it, the match
// addresses carry it and chidon-server bounds it.
#pragma once

namespace chidon::protocol {

inline constexpr int kAvatarCount = 144;

constexpr bool is_avatar_number(long long n) {
  return n >= 1 && n <= kAvatarCount;
}

}  // namespace chidon::protocol
