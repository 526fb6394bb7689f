// Blocked words in nicknames: the operator's list (one word a line) and the rule that refuses a
// name containing one, shared by the Account service and chidon-admin.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace chidon::server {

// What a name and a listed word are compared as: English letters in lower case; the digits
// that stand in for letters as those letters (0 o, 1 i, 3 e, 4 a, 5 s, 7 t); Hebrew final
// letters as their ordinary forms, Hebrew points dropped; every other ASCII character (spaces,
// punctuation) dropped; any other character kept as it is. Malformed UTF-8 bytes are dropped.
std::string normalized_for_matching(std::string_view text);

class BlockedWords {
 public:
  BlockedWords() = default;  // blocks nothing

  // The list's text: one word a line, UTF-8; blank lines and lines starting with # are skipped.
  static BlockedWords parse(std::string_view text);
  // Throws std::runtime_error naming the file when it cannot be read.
  static BlockedWords read_file(const std::string& path);

  // The first listed word (as listed) that the normalized name contains; nullopt when none.
  std::optional<std::string> found_in(std::string_view name) const;

  bool empty() const { return words_.empty(); }
  size_t size() const { return words_.size(); }

 private:
  struct Word {
    std::string listed;
    std::string normalized;
  };
  std::vector<Word> words_;
};

}  // namespace chidon::server
