// Percent-encoding of one URL path segment: whatever a player types stays one segment
// and can never add segments or a query to a match address.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace chidon::protocol {

// Letters, digits and "-._~" pass; every other byte becomes %XX (upper-case hex).
std::string percent_encode(std::string_view segment);

// The bytes that `encoded` stands for; nullopt when a "%" is not followed by two hex digits.
std::optional<std::string> percent_decode(std::string_view encoded);

}  // namespace chidon::protocol
