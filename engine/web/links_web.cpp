// Links in the page: a new tab, with no hold on this one.
#include <emscripten.h>

#include "engine/links.h"

namespace engine {

namespace {
// clang-format off
EM_JS(void, open_tab, (const char* url), {
  window.open(UTF8ToString(url), "_blank", "noopener");
});
// clang-format on
}  // namespace

// A tab opened with noopener gives no handle back, so there is nothing to tell a blocked one by.
bool hand_over_link(const std::string& url) {
  open_tab(url.c_str());
  return true;
}

}  // namespace engine
