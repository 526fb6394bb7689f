// Account tokens: a fresh 128-bit secret per account, of which the server keeps only
// the SHA-256, compared in constant time.
#pragma once

#include <string>
#include <string_view>

namespace chidon::server {

// 32 lower-case hex digits from the OS's random source; throws if it fails.
std::string new_token();

// SHA-256 of the token's text, as 64 lower-case hex digits.
std::string token_hash(std::string_view token);
// SHA-256 of `bytes` in lower-case hex digits (what token_hash stores of a token).
std::string sha256_hex(std::string_view bytes);

// Whether `token` hashes to `stored_hash`, in time that does not depend on where they differ.
bool token_matches(std::string_view token, std::string_view stored_hash);

}  // namespace chidon::server
