// The game's reading of Account service bodies on arbitrary text: /getservers gives a usable
// host list or nothing, /gettop gives entries or nothing, and neither may crash or leak.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "net/account.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string body(chidon::fuzz::as_text(data, size));
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  const auto listed = [&](const char* member) {
    return parsed.is_object() && parsed.contains(member) && parsed[member].is_array();
  };

  // The random match walks this list host by host: an empty host would be a wasted step.
  if (const auto servers = chidon::account::parse_servers(body)) {
    FUZZ_CHECK(listed("servers") && !servers->empty() &&
               servers->size() == parsed["servers"].size());
    for (const std::string& host : *servers) FUZZ_CHECK(!host.empty());
  }

  // Entries that are not objects are skipped, never invented.
  if (const auto top = chidon::account::parse_top(body)) {
    FUZZ_CHECK(listed("users") && top->size() <= parsed["users"].size());
  } else {
    FUZZ_CHECK(!listed("users"));
  }
  return 0;
}
