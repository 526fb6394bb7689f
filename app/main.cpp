// chidon: parses the command line, makes the application, registers the game's scenes and
// hands over to start-up.
#include <iostream>

#include "core/startup.h"
#include "engine/app.h"
#include "game/register.h"
#include "screens/register.h"

int main(int argc, char** argv) {
  int exit_code = 0;
  chidon::Overrides overrides;
  auto options =
      engine::parse_options(argc, argv, chidon::program(), chidon::flags(overrides), exit_code);
  if (!options) return exit_code;
  try {
    engine::App app(*options);
    chidon::register_screens(app.scenes);
    chidon::register_game(app.scenes);
    if (!chidon::start_up(app, overrides)) return 1;
    return app.run();
  } catch (const std::exception& e) {
    std::cerr << "chidon: " << e.what() << "\n";
    return 1;
  }
}
