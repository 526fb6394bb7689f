// The account token kept in the profile: token.txt holds "<nickname> <token>", so a token is
// only ever presented for the name it was issued to.
#pragma once

#include <string>

#include "core/profile.h"

namespace chidon {

inline constexpr const char* kTokenKey = "token.txt";

// The token the profile holds for `nickname`; empty when it holds none for that name, or one
// that could not travel in a header. Surrounding whitespace is ignored, and a bare token (the
// older form) belongs to the nickname that username.txt holds at the time of reading.
std::string token_for(const Profile& profile, const std::string& nickname);

// Keeps `token` as `nickname`'s, in place of whatever token.txt held.
void save_token(Profile& profile, const std::string& nickname, const std::string& token);

// Keeps a token that a server issued as it claimed `nickname` for this player, unless a token
// for that name is kept already (a later claim can't be this device's: the name was ours).
void keep_claimed_token(Profile& profile, const std::string& nickname, const std::string& token);

// Start-up: a bare token is named after the nickname username.txt holds now, before a guest
// name can take the place of a stored "empty" and seem to own it.
void name_bare_token(Profile& profile);

// Whether `token` can be presented at all: visible ASCII without spaces.
bool presentable_token(const std::string& token);

}  // namespace chidon
