// chidon: parses the command line, makes the application and hands it to the game's start-up.
#include <iostream>

#include "engine/app.h"

#ifdef CHIDON_HAVE_GAME
#include "core/startup.h"
#else
#include "app/demo_scene.h"
#endif

int main(int argc, char** argv) {
  int exit_code = 0;
  auto options = engine::parse_options(argc, argv, exit_code);
  if (!options) return exit_code;
  try {
    engine::App app(*options);
#ifdef CHIDON_HAVE_GAME
    if (!chidon::start_up(app)) return 1;
#else
    chidon::show_demo(app);
#endif
    return app.run();
  } catch (const std::exception& e) {
    std::cerr << "chidon: " << e.what() << "\n";
    return 1;
  }
}
