// A list of match hosts as the settings and command lines write it: "H1,H2,...".
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace chidon::protocol {

// The hosts of `text` in order; empty items (",," or a trailing comma) are dropped.
std::vector<std::string> split_host_list(std::string_view text);

}  // namespace chidon::protocol
