// A Player entry's fields as the screens use them: the score and the avatar number may come as
// a number or as its decimal text, and a missing or unreadable value counts as 0.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace chidon {

long long entry_number(const nlohmann::json& entry, const char* field);
inline long long entry_score(const nlohmann::json& entry) {
  return entry_number(entry, "score");
}
std::string entry_nickname(const nlohmann::json& entry);
// The image of avatar `pic` (avatars/<pic>.png); the default avatar when `pic` is unusable.
std::string avatar_image(long long pic);
// The avatar image of an entry; the default avatar when `pic` is unusable.
std::string entry_avatar(const nlohmann::json& entry);
// The same for an avatar number held as text (the profile's `theuserimage.txt`).
std::string avatar_resource(const std::string& number_text);

// The scores of `players` in list order (none when it is not a list).
std::vector<int64_t> entry_scores(const nlohmann::json& players);

// The entry that leads `players` by the two-player winner rule the match server also records
// wins by: a tie goes to the entry listed first, and with every score at 0 nobody leads. The
// crown of a match and the winner of a random match both follow it.
std::optional<std::size_t> leading_entry(const nlohmann::json& players);

}  // namespace chidon
