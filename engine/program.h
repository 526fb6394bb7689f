// What the program running on the engine tells it about itself: its name in messages and on the
// command line, its window's title, where its resources are, and how the engine's own widgets look.
#pragma once

#include <string>

namespace engine {

struct Program {
  std::string name = "app";  // the usage line, the User-Agent, the first word of every message
  std::string title;         // the window's title
  // Resources: <prefix>/<installed_assets> when the binary runs from <prefix>/bin and that folder
  // exists, else source_assets (the build's own folder).
  std::string installed_assets;
  std::string source_assets = "assets";
  // Resource paths of the fonts of what the engine draws itself (alerts, the stand-in video).
  std::string font, bold_font, heavy_font;
  std::string video_title;  // the caption of the stand-in rewarded video
};

// The run's program: the defaults above until the App (or a test) sets it.
const Program& program();
void set_program(Program program);

// Writes "<name>: <line>" to stderr.
void complain(const std::string& line);

}  // namespace engine
