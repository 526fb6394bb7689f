// Match message texts on arbitrary input: the type reading agrees with a full parse, and a
// parse that cuts values below a depth keeps to it and survives being written and read again.
#include <cstdint>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/protocol/messages.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using nlohmann::json;

// Deeper than any message of the protocol (a game_start is three levels deep).
constexpr int kMaxDepth = 16;

int depth(const json& value) {
  int deepest = 0;
  if (value.is_structured()) {
    for (const json& item : value) deepest = std::max(deepest, depth(item));
    return deepest + 1;
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text = chidon::fuzz::as_text(data, size);

  const json full = json::parse(text, nullptr, false);
  const std::optional<std::string> type = chidon::protocol::message_type(text);
  FUZZ_CHECK(type == chidon::protocol::message_type(full));
  if (type) FUZZ_CHECK(full.is_object() && full["type"] == *type);

  // Values nested deeper than the limit are dropped while reading, never built and walked.
  const json limited = json::parse(
      text, [](int level, json::parse_event_t, json&) { return level <= kMaxDepth; }, false);
  FUZZ_CHECK(full.is_discarded() == limited.is_discarded());
  if (!limited.is_discarded()) {
    FUZZ_CHECK(depth(limited) <= kMaxDepth + 1);
    FUZZ_CHECK(json::parse(limited.dump()) == limited);
  }
  return 0;
}
