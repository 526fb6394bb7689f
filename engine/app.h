// The application shell: command-line options, the backend (an SDL window or headless), and the
// one object that owns the loop, scenes, platform services, audio, HTTP and ads for the run.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/ads.h"
#include "engine/audio.h"
#include "engine/http.h"
#include "engine/input.h"
#include "engine/loop.h"
#include "engine/platform.h"
#include "engine/program.h"
#include "engine/scene.h"

namespace engine {

struct Options {
  bool headless = false;
  int automation_port = 0;  // 0: no automation bridge
  std::string profile_dir;  // empty: the program's own folder in the user's data
  std::string assets_dir;   // empty: the program's installed or source assets folder
  int width = 1080, height = 1920;
  int safe_top = 0;
  double speed = 1;
  bool draw_always = false;  // draw every frame even when nothing changed (for measuring)
  Program program;           // not a flag: who runs on the engine
};

// A flag of the program's own, parsed after the engine's. `value` names its argument in --help
// (empty for a switch); `parse` gets the argument (empty for a switch) and returns false when it
// is no good, which stops the run with `mistake`.
struct Flag {
  std::string name, value, help, mistake;
  std::function<bool(const std::string&)> parse;
};

// Parses the engine's flags and the program's. On --help prints the usage and returns nullopt
// with exit_code 0; on a bad flag prints one clear line to stderr and returns nullopt with
// exit_code 2.
std::optional<Options> parse_options(int argc, char** argv, const Program& program,
                                     const std::vector<Flag>& flags, int& exit_code);
std::string usage(const Program& program, const std::vector<Flag>& flags);

class Renderer;
class Automation;

// Of a 60 Hz tick, what a frame and the spare-time work after it may take together: the rest is
// margin for presenting and for the one piece of spare-time work that may run past it.
inline constexpr std::chrono::milliseconds work_per_tick{12};

class App {
 public:
  explicit App(Options options);
  ~App();

  Options options;
  Loop loop;
  SceneManager scenes{loop};
  Platform platform;
  Input input{scenes, platform};
  std::unique_ptr<Audio> audio;
  Http http{loop};
  std::unique_ptr<Ads> ads;

  // A resource path ("ui/logo.png") made absolute under the assets folder.
  std::string asset_path(const std::string& resource) const;

  // Runs until quit(): the SDL backend ticks 60 times a second with the clock following real
  // time times the speed factor, drawing and presenting only the frames that show a change;
  // headless serves the automation bridge and the network while the clock moves only when told.
  int run();
  void quit() { quit_ = true; }
  bool quitting() const { return quit_; }

  // Draws the current frame and writes it as a PNG (both backends; headless renders in software).
  bool screenshot(const std::string& path);

  // Draws one frame (the SDL backend's frame; tests and benchmarks call it too).
  void draw_frame();
  // Whether the next frame would differ from the last one drawn (true before the first).
  bool frame_wanted();

  // The pictures `tree` would show (a screen about to open, built by it and never shown), made
  // in the spare time of the frames before it opens, so that its first frames only draw them.
  void prepare(const NodePtr& tree);
  // Spends the time a frame left over, until `until` or until `interrupted` says so, on what
  // prepare() asked for; whether some is left. The SDL backend calls it after every frame (in the
  // browser, where the work is done in the frame itself, after frames that showed no change).
  bool use_spare_time(std::chrono::steady_clock::time_point until,
                      const std::function<bool()>& interrupted = {});
  Renderer* renderer() { return renderer_.get(); }

 private:
  bool make_renderer();

  struct Backend;
  std::unique_ptr<Backend> backend_;
  std::unique_ptr<Renderer> renderer_;
  std::unique_ptr<Automation> automation_;
  bool quit_ = false;
};

// The run's application; exists between App's construction and destruction.
App& app();
bool has_app();

}  // namespace engine
