// Every resource file the game asks for, in one list, so start-up can refuse to go on without
// one of them and a test can check that each file exists and loads.
#pragma once

#include <string>
#include <vector>

namespace chidon {

std::vector<std::string> all_resources();

// The first resource of the list that is missing under `assets_dir`, if any.
std::string first_missing_resource(const std::string& assets_dir);

}  // namespace chidon
