// The run's program description, read by the parts of the engine that have no App at hand
// (messages of the renderer and the font cache, the clients' User-Agent).
#include "engine/program.h"

#include <iostream>

namespace engine {

namespace {
Program& the_program() {
  static Program p;
  return p;
}
}  // namespace

const Program& program() {
  return the_program();
}

void set_program(Program program) {
  the_program() = std::move(program);
}

void complain(const std::string& line) {
  std::cerr << the_program().name << ": " << line << "\n";
}

}  // namespace engine
