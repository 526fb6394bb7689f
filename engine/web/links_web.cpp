// Links in the page: a new tab, with no hold on this one.
#include <emscripten.h>

#include "engine/links.h"

namespace engine {

namespace {
// clang-format off
EM_JS(int, open_tab, (const char* url), {
  var tab = window.open(UTF8ToString(url), "_blank", "noopener");
  return 1;
});
// clang-format on
}  // namespace

bool hand_over_link(const std::string& url) {
  return open_tab(url.c_str()) != 0;
}

}  // namespace engine
