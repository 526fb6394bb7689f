// Blocked words: reading the list and matching names against it, both on normalized text so
// that "B4D", "bad" and "b-a-d" are one word and so are a Hebrew word's final and ordinary
// letter forms.
#include "server/moderation.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace chidon::server {
namespace {

// The next code point of `text` from `i` (moved past it); -1 for a malformed byte.
long next_code_point(std::string_view text, size_t& i) {
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  size_t extra = 0;
  long cp = 0;
  if (lead < 0x80) {
    ++i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    cp = lead & 0x07;
  } else {
    ++i;
    return -1;
  }
  if (i + extra >= text.size()) {
    ++i;
    return -1;
  }
  for (size_t k = 1; k <= extra; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      ++i;
      return -1;
    }
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  i += extra + 1;
  return cp;
}

void append_utf8(std::string& out, long cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

char letter_of_digit(char digit) {
  switch (digit) {
    case '0':
      return 'o';
    case '1':
      return 'i';
    case '3':
      return 'e';
    case '4':
      return 'a';
    case '5':
      return 's';
    case '7':
      return 't';
    default:
      return digit;
  }
}

}  // namespace

std::string normalized_for_matching(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    const long cp = next_code_point(text, i);
    if (cp < 0) continue;
    if (cp < 0x80) {
      const char c = static_cast<char>(cp);
      if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
      if (c >= 'a' && c <= 'z') out += c;
      if (c >= '0' && c <= '9') out += letter_of_digit(c);
      continue;
    }
    // Hebrew points and cantillation marks, and the punctuation between them.
    if (cp >= 0x0591 && cp <= 0x05CF) continue;
    if (cp == 0x05F3 || cp == 0x05F4) continue;  // geresh, gershayim
    // Final kaf, mem, nun, pe and tsadi are each followed by the ordinary form.
    if (cp == 0x05DA || cp == 0x05DD || cp == 0x05DF || cp == 0x05E3 || cp == 0x05E5) {
      append_utf8(out, cp + 1);
      continue;
    }
    append_utf8(out, cp);
  }
  return out;
}

BlockedWords BlockedWords::parse(std::string_view text) {
  BlockedWords list;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    std::string normalized = normalized_for_matching(line);
    if (normalized.empty()) continue;
    const size_t last = line.find_last_not_of(" \t\r");
    list.words_.push_back(
        Word{std::string(line.substr(first, last - first + 1)), std::move(normalized)});
  }
  return list;
}

BlockedWords BlockedWords::read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the blocked names list " + path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw std::runtime_error("cannot read the blocked names list " + path);
  return parse(text.str());
}

std::optional<std::string> BlockedWords::found_in(std::string_view name) const {
  if (words_.empty()) return std::nullopt;
  const std::string normalized = normalized_for_matching(name);
  for (const Word& w : words_) {
    if (normalized.find(w.normalized) != std::string::npos) return w.listed;
  }
  return std::nullopt;
}

}  // namespace chidon::server
