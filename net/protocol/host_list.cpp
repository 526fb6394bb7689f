// Host lists: split at each comma.
#include "net/protocol/host_list.h"

namespace chidon::protocol {

std::vector<std::string> split_host_list(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    const size_t comma = text.find(',');
    if (const std::string_view item = text.substr(0, comma); !item.empty()) out.emplace_back(item);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

}  // namespace chidon::protocol
