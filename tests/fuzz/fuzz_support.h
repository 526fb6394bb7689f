// What the harnesses share: a check that stops the run with the input kept, and the reading of
// a script input, one command per line, so that seeds stay readable and edits stay local.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

// Any broken rule is a crash for libFuzzer, which then saves the input that broke it.
#define FUZZ_CHECK(condition)                                                           \
  do {                                                                                  \
    if (!(condition)) {                                                                 \
      std::fprintf(stderr, "%s:%d: rule broken: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                     \
    }                                                                                   \
  } while (0)

namespace chidon::fuzz {

inline std::string_view as_text(const unsigned char* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

struct Command {
  std::string_view word;  // up to the first space
  std::string_view rest;  // after it, may hold anything but a line break
};

inline Command split_word(std::string_view line) {
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return {line, {}};
  return {line.substr(0, space), line.substr(space + 1)};
}

inline std::vector<Command> read_script(std::string_view input) {
  std::vector<Command> commands;
  while (!input.empty()) {
    const size_t end = input.find('\n');
    commands.push_back(split_word(input.substr(0, end)));
    input = end == std::string_view::npos ? std::string_view() : input.substr(end + 1);
  }
  return commands;
}

// A small number written at the start of `text`, for ids and times; 0 when there is none.
inline unsigned read_number(std::string_view text, unsigned limit) {
  unsigned value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') break;
    value = value * 10 + static_cast<unsigned>(c - '0');
    if (value > limit) return limit;
  }
  return value;
}

}  // namespace chidon::fuzz
