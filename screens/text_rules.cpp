// Normalising typed names and the nickname's local checks.
#include "screens/text_rules.h"

#include <algorithm>
#include <cctype>

#include "core/profile.h"
#include "net/protocol/names.h"

namespace chidon {

std::string normalise_entry(const std::string& entry) {
  std::string out;
  for (unsigned char c : entry) {
    if (std::isspace(c)) continue;
    out.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c));
  }
  return out;
}

std::optional<std::string> nickname_problem(const std::string& candidate) {
  if (candidate.size() > protocol::kMaxNicknameBytes) return "הכינוי ארוך מידי";
  const bool plain = std::all_of(candidate.begin(), candidate.end(), [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
  if (!plain) return "אותיות באנגלית ומספרים בלבד";
  return std::nullopt;
}

}  // namespace chidon
