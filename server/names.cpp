// Name and number forms of the Account service and the Match server.
#include "server/names.h"

#include <algorithm>

#include "net/protocol/avatars.h"
#include "net/protocol/names.h"

namespace chidon::server {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool lower_alnum(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); });
}

}  // namespace

bool is_guest_name(std::string_view name) {
  if (!name.starts_with(protocol::kGuestPrefix)) return false;
  const std::string_view digits = name.substr(protocol::kGuestPrefix.size());
  // Two numbers without leading zeros, each of 1 to kGuestNumberDigits digits.
  return digits.size() >= 2 && digits.size() <= 2 * protocol::kGuestNumberDigits &&
         all_digits(digits) && digits[0] != '0';
}

bool is_registrable_nickname(std::string_view name) {
  return !name.empty() && name.size() <= protocol::kMaxNicknameBytes && lower_alnum(name) &&
         !is_guest_name(name);
}

bool is_player_name(std::string_view name) {
  return is_guest_name(name) || is_registrable_nickname(name);
}

std::optional<int> parse_avatar(std::string_view text) {
  if (!all_digits(text) || text.size() > 3 || text[0] == '0') return std::nullopt;
  int value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  if (!protocol::is_avatar_number(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> parse_wins(std::string_view text) {
  if (!all_digits(text) || text.size() > 18) return std::nullopt;
  int64_t value = 0;
  for (const char c : text) value = value * 10 + (c - '0');
  return value;
}

}  // namespace chidon::server
