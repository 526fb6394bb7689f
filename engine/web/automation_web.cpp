// The automation bridge in the page: with ?automation in its address the page has
// window.chidonAutomation(line), which takes one request line and returns its reply line. The
// clock then moves only through `advance`, as headless.
#include <emscripten.h>

#include <string>

#include "engine/app.h"
#include "engine/automation.h"
#include "engine/automation_commands.h"
#include "engine/web/page.h"

namespace engine {

namespace {

Automation* bridge = nullptr;  // the run's one bridge
std::string last_reply;

// clang-format off
EM_JS(void, install_bridge, (), {
  window.chidonAutomation = function(line) {
    var text = String(line);
    var n = lengthBytesUTF8(text) + 1;
    var p = _malloc(n);
    stringToUTF8(text, p, n);
    var reply = UTF8ToString(_chidon_automation(p));
    _free(p);
    return reply;
  };
});

EM_JS(void, remove_bridge, (), {
  delete window.chidonAutomation;
});
// clang-format on

}  // namespace

struct Automation::Impl {
  App& app;
};

Automation::Automation(App& app, int) : impl_(std::make_unique<Impl>(Impl{app})) {
  bridge = this;
  install_bridge();
}

Automation::~Automation() {
  remove_bridge();
  bridge = nullptr;
}

int Automation::port() const {
  return 0;
}

nlohmann::json Automation::handle(const std::string& line) {
  bool quit = false;
  auto answer = run_automation_command(impl_->app, line, true, quit);
  if (quit) impl_->app.quit();
  return answer;
}

}  // namespace engine

extern "C" EMSCRIPTEN_KEEPALIVE const char* chidon_automation(const char* line) {
  using nlohmann::json;
  engine::web::before_event();
  const json answer = engine::bridge ? engine::bridge->handle(line)
                                     : engine::automation_failure("the game has stopped");
  engine::last_reply = answer.dump(-1, ' ', false, json::error_handler_t::replace);
  return engine::last_reply.c_str();
}
