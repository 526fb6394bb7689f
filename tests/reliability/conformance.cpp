// The UTF-8 samples follow the code point boundaries and the classic malformed forms; the
// tally is printed from a destructor so that it sums every case the program ran.
#include "tests/reliability/conformance.h"

#include <cstdio>

namespace chidon::reliability {

// Supplies fixed test data and counts results. The payload builders give the same bytes on each
// call, so a case can build its input and its expected output separately; the UTF-8 lists are
// built at their first use and then shared by reference. Tally::add() files one result under its
// group, and the table appears when the Tally is destroyed, so the object must outlive the last
// case.
std::string all_bytes(size_t n) {
  std::string s;
  // Values start over after 255; 125 bytes run from 0 to 124 and so include a NUL.
  for (size_t i = 0; i < n; ++i) s += static_cast<char>(i & 0xFF);
  return s;
}

std::string filler(size_t n) {
  std::string s;
  const char* pattern = "Hello-chidon-";
  // 13 is the length of the pattern and must change with it. `n` counts bytes: 30 gives two whole
  // patterns and "Hell".
  for (size_t i = 0; i < n; ++i) s += pattern[i % 13];
  return s;
}

const std::vector<Utf8Sample>& valid_utf8() {
  static const std::vector<Utf8Sample> samples = {
      {"hebrew", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD7\xA2\xD7\x95\xD7\x9C\xD7\x9D"},
      {"greek kosme", "\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5"},
      {"U+0080", "\xC2\x80"},
      {"U+07FF", "\xDF\xBF"},
      {"U+0800", "\xE0\xA0\x80"},
      {"U+D7FF", "\xED\x9F\xBF"},
      {"U+E000", "\xEE\x80\x80"},
      {"U+FFFD", "\xEF\xBF\xBD"},
      {"U+FFFE", "\xEF\xBF\xBE"},
      {"U+FFFF", "\xEF\xBF\xBF"},
      {"U+10000", "\xF0\x90\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF"},
  };
  return samples;
}

const std::vector<Utf8Sample>& invalid_utf8() {
  // Some literals are split before an "A" because a hex escape takes in all hex digits that
  // follow, and "\xC2A" would be read as one number.
  static const std::vector<Utf8Sample> samples = {
      {"lone continuation 80", "\x80"},
      {"lone continuation bf", "\xBF"},
      {"overlong slash c0 af", "\xC0\xAF"},
      {"overlong c1 bf", "\xC1\xBF"},
      {"overlong e0 80 af", "\xE0\x80\xAF"},
      {"overlong U+07FF e0 9f bf", "\xE0\x9F\xBF"},
      {"overlong f0 80 80 af", "\xF0\x80\x80\xAF"},
      {"surrogate U+D800", "\xED\xA0\x80"},
      {"surrogate U+DFFF", "\xED\xBF\xBF"},
      {"surrogate pair", "\xED\xA0\x80\xED\xB0\x80"},
      {"U+110000", "\xF4\x90\x80\x80"},
      {"lead f5", "\xF5\x80\x80\x80"},
      {"five bytes", "\xF8\x88\x80\x80\x80"},
      {"six bytes", "\xFC\x84\x80\x80\x80\x80"},
      {"byte fe", "\xFE"},
      {"byte ff", "\xFF"},
      {"fe fe ff ff", "\xFE\xFE\xFF\xFF"},
      {"two-byte lead then ascii",
       "\xC2"
       "A"},
      {"three-byte lead, one continuation, ascii",
       "\xE0\xA0"
       "A"},
      {"kosme with a broken middle", "\xCE\xBA\xE1\xBD\xB9\xCF\x83\xCE\xBC\xCE\xB5\xED\xA0\x80"},
  };
  return samples;
}

Tally::~Tally() {
  std::printf(
      "\nWebSocket conformance, %s\n"
      "| group | cases run | passed | of them with an answer dropped at a close | "
      "known faults |\n|---|---|---|---|---|\n",
      side_.c_str());
  for (const auto& [group, c] : groups_)
    std::printf("| %s | %d | %d | %d | %d |\n", group.c_str(), c.run, c.passed, c.dropped, c.known);
  std::fflush(stdout);
}

void Tally::add(const std::string& group, bool passed, bool known_fault, bool dropped) {
  // The first result of a group creates its entry with all counts at zero.
  Count& c = groups_[group];
  ++c.run;
  if (passed) ++c.passed;
  if (passed && dropped) ++c.dropped;
  // A known fault counts only while its case fails, so the unexpected failures of a group are run
  // - passed - known.
  if (!passed && known_fault) ++c.known;
}

}  // namespace chidon::reliability
