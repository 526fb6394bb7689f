// Percent-encoding and the match paths on arbitrary bytes: every byte string survives an encode
// and a decode, and whatever a target holds, taking it apart either fails or can be rebuilt.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "net/protocol/match_paths.h"
#include "net/protocol/percent.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace chidon::protocol;

bool upper_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// The encoder's output form: unreserved characters and "%XX" with upper-case digits only.
bool encoded_form(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      continue;
    }
    if (c != '%' || i + 2 >= s.size() || !upper_hex(s[i + 1]) || !upper_hex(s[i + 2])) {
      return false;
    }
    i += 2;
  }
  return true;
}

void check_round_trip(std::string_view bytes) {
  const std::string encoded = percent_encode(bytes);
  FUZZ_CHECK(encoded_form(encoded));
  const std::optional<std::string> decoded = percent_decode(encoded);
  FUZZ_CHECK(decoded && *decoded == bytes);
}

std::string rebuild(const MatchTarget& t) {
  switch (t.kind) {
    case MatchTarget::Kind::random:
      return random_path(t.nickname, t.avatar);
    case MatchTarget::Kind::room_create:
      return room_create_path(t.nickname, t.avatar);
    case MatchTarget::Kind::room_join:
      return room_join_path(t.room, t.nickname, t.avatar);
  }
  return {};
}

void check_paths(std::string_view target) {
  const auto segments = split_path(target);
  if (segments) {
    // One segment per slash, and encoding them again gives a path that splits alike.
    FUZZ_CHECK(segments->size() ==
               static_cast<size_t>(std::count(target.begin(), target.end(), '/')));
    std::string again;
    for (const std::string& s : *segments) (again += '/') += percent_encode(s);
    FUZZ_CHECK(split_path(again) == segments);
  }
  const auto match = parse_match_path(target);
  if (!match) return;
  FUZZ_CHECK(segments.has_value());
  // What the server reads from an address is what the game would build from those values.
  const auto reread = parse_match_path(rebuild(*match));
  FUZZ_CHECK(reread && reread->kind == match->kind && reread->room == match->room &&
             reread->nickname == match->nickname && reread->avatar == match->avatar);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input = chidon::fuzz::as_text(data, size);
  check_round_trip(input);
  // Each "%XX" stands for one byte: decoding never lengthens a text.
  if (const auto decoded = percent_decode(input)) FUZZ_CHECK(decoded->size() <= input.size());
  check_paths(input);
  return 0;
}
