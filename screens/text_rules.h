// The rules for what a player types: whitespace removed and English capitals lowered (nicknames
// and room names), and the local checks a nickname must pass before the server is asked.
#pragma once

#include <optional>
#include <string>

namespace chidon {

// Every whitespace character removed, wherever it stands; then A-Z lowered.
std::string normalise_entry(const std::string& entry);

// The message for a candidate that fails the local checks: longer than 11 bytes first, then any
// character that is not an English letter or a digit. nullopt when it may be sent.
std::optional<std::string> nickname_problem(const std::string& candidate);

}  // namespace chidon
