// The application shell: parses the command line, opens the SDL window or runs headless, and
// owns every engine service for the length of the run.
#include "engine/app.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <SDL2/SDL_ttf.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>

#include "engine/automation.h"
#include "engine/frame_clock.h"
#include "engine/render.h"
#include "engine/screenshot.h"
#include "engine/text.h"
#ifdef __EMSCRIPTEN__
#include "engine/web/page.h"
#endif

namespace engine {

namespace {
App* the_app = nullptr;

// Far more than a whole game plays, so a test or a bridge that reads now and then misses none.
constexpr std::size_t audio_log_limit = 4096;

bool parse_int(const std::string& s, int& out) {
  try {
    std::size_t used = 0;
    out = std::stoi(s, &used);
    return used == s.size();
  } catch (...) {
    return false;
  }
}

// One SDL event, as the desktop window and the page's canvas deliver them.
void handle_event(App& app, const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      app.quit();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT) app.input.press(float(e.button.x), float(e.button.y));
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.state & SDL_BUTTON_LMASK) app.input.move(float(e.motion.x), float(e.motion.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT)
        app.input.release(float(e.button.x), float(e.button.y));
      break;
    case SDL_TEXTINPUT:
      app.input.type(e.text.text);
      break;
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) app.input.submit();
      if (e.key.keysym.sym == SDLK_BACKSPACE) app.input.backspace();
      break;
    default:
      break;
  }
}

std::string default_assets_dir(const Program& program) {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !program.installed_assets.empty()) {
    auto installed = exe.parent_path().parent_path() / program.installed_assets;
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return program.source_assets;
}

// The engine's own flags, in the order --help lists them, each parsed into `o`.
std::vector<Flag> engine_flags(Options& o) {
  auto set = [](auto fn) { return std::function<bool(const std::string&)>(fn); };
  return {
      {"--headless", "", "run without a window or audio device", "",
       set([&o](const std::string&) { return o.headless = true; })},
      {"--automation", "PORT", "serve the automation bridge on 127.0.0.1:PORT",
       "--automation needs a port number", set([&o](const std::string& v) {
         return parse_int(v, o.automation_port) && o.automation_port >= 0 &&
                o.automation_port <= 65535;
       })},
      {"--profile-dir", "DIR", "where the player's profile files live",
       "--profile-dir needs a folder", set([&o](const std::string& v) {
         o.profile_dir = v;
         return true;
       })},
      {"--assets", "DIR", "the game's resource folder", "--assets needs a folder",
       set([&o](const std::string& v) {
         o.assets_dir = v;
         return true;
       })},
      {"--size", "WxH", "content size (default 1080x1920)", "--size needs WxH, e.g. 1080x1920",
       set([&o](const std::string& v) {
         int w = 0, h = 0;
         const auto x = v.find('x');
         if (x == v.npos || !parse_int(v.substr(0, x), w) || !parse_int(v.substr(x + 1), h) ||
             w < 100 || h < 100 || w > 8000 || h > 8000)
           return false;
         o.width = w, o.height = h;
         return true;
       })},
      {"--safe-top", "N", "top safe-area inset", "--safe-top needs a number",
       set([&o](const std::string& v) { return parse_int(v, o.safe_top) && o.safe_top >= 0; })},
      {"--draw-always", "", "draw every frame, changed or not (to measure what idling saves)", "",
       set([&o](const std::string&) { return o.draw_always = true; })},
      {"--speed", "F", "clock speed factor of the window backend (default 1)",
       "--speed needs a positive number", set([&o](const std::string& v) {
         try {
           o.speed = std::stod(v);
           return o.speed > 0 && o.speed <= 1000;
         } catch (...) {
           return false;
         }
       })},
  };
}

std::string help_line(const std::string& flag, const std::string& text) {
  std::string line = "  " + flag;
  line.append(line.size() < 24 ? 24 - line.size() : 1, ' ');
  return line + text + "\n";
}
}  // namespace

std::string usage(const Program& program, const std::vector<Flag>& flags) {
  Options unused;
  const auto own = engine_flags(unused);
  std::string out = "usage: " + program.name + " [options]\n";
  for (const auto* table : {&own, &flags})
    for (const auto& f : *table)
      out += help_line(f.value.empty() ? f.name : f.name + " " + f.value, f.help);
  return out + help_line("--help", "this text");
}

std::optional<Options> parse_options(int argc, char** argv, const Program& program,
                                     const std::vector<Flag>& flags, int& exit_code) {
  Options o;
  o.program = program;
  exit_code = 0;
  auto fail = [&](const std::string& msg) -> std::optional<Options> {
    std::cerr << program.name << ": " << msg << " (see --help)\n";
    exit_code = 2;
    return std::nullopt;
  };
  const auto own = engine_flags(o);
  auto find = [&](const std::string& name) -> const Flag* {
    for (const auto* table : {&own, &flags})
      for (const auto& f : *table)
        if (f.name == name) return &f;
    return nullptr;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--help" || a == "-h") {
      std::cout << usage(program, flags);
      return std::nullopt;
    }
    const Flag* f = find(a);
    if (!f) return fail("unknown option " + a);
    if (!f->value.empty() && i + 1 >= argc) return fail(f->mistake);
    if (!f->parse(f->value.empty() ? std::string() : std::string(argv[++i])))
      return fail(f->mistake);
  }
  return o;
}

struct App::Backend {
  SDL_Window* window = nullptr;
  SDL_Renderer* sdl = nullptr;
  SDL_Surface* surface = nullptr;  // headless: the software renderer draws here
  FrameClock clock;
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
  bool manual_clock = false;  // the page under automation: only `advance` moves the clock
  // The window lost or changed what it showed (exposed, resized): the next frame is drawn
  // whatever the tree says.
  bool window_stale = true;

  // Brings the loop's clock up to real time (the frame clock's rule), or only polls.
  void catch_up(Loop& loop) {
    const auto now = std::chrono::steady_clock::now();
    const double real = std::chrono::duration<double, std::milli>(now - last).count();
    last = now;
    loop.advance(manual_clock ? 0 : clock.step(real));
  }
  ~Backend() {
    if (sdl) SDL_DestroyRenderer(sdl);
    if (surface) SDL_FreeSurface(surface);
    if (window) SDL_DestroyWindow(window);
  }
};

App::App(Options opts) : options(std::move(opts)), backend_(std::make_unique<Backend>()) {
  the_app = this;
  backend_->clock = FrameClock(options.speed);
  set_program(options.program);
  set_assets_dir(options.assets_dir.empty() ? default_assets_dir(options.program)
                                            : options.assets_dir);
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
#ifdef __EMSCRIPTEN__
  web::prepare_sdl();
#endif
  if (!options.headless) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
      complain(std::string("no display (") + SDL_GetError() + "); try --headless");
      throw std::runtime_error("no display");
    }
  } else {
    SDL_Init(0);
  }
  IMG_Init(IMG_INIT_PNG);
  if (!TTF_WasInit()) TTF_Init();
#ifdef __EMSCRIPTEN__
  const char* system = "Web";
#else
  const char* system = "Linux";
#endif
  platform.configure(float(options.width), float(options.height), float(options.safe_top), system,
                     !options.headless);
  platform.set_alert_layer(scenes.top_layer());
  audio = options.headless ? make_null_audio() : make_sdl_audio();
  ads = make_local_ads(loop, scenes, platform);

  if (!options.headless) {
#ifdef __EMSCRIPTEN__
    backend_->window = web::create_window();
#else
    SDL_DisplayMode dm{};
    int win_h = 960;
    if (SDL_GetDesktopDisplayMode(0, &dm) == 0 && dm.h > 0) win_h = int(dm.h * 0.88);
    win_h = std::min(win_h, options.height);
    int win_w = int(std::lround(win_h * double(options.width) / options.height));
    const auto& p = options.program;
    backend_->window =
        SDL_CreateWindow((p.title.empty() ? p.name : p.title).c_str(), SDL_WINDOWPOS_CENTERED,
                         SDL_WINDOWPOS_CENTERED, win_w, win_h, SDL_WINDOW_RESIZABLE);
#endif
    if (!backend_->window) throw std::runtime_error(SDL_GetError());
    backend_->sdl = SDL_CreateRenderer(backend_->window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!backend_->sdl) backend_->sdl = SDL_CreateRenderer(backend_->window, -1, 0);
    if (!backend_->sdl) throw std::runtime_error(SDL_GetError());
    // Letterbox: the whole content stays visible; bars fill any difference in aspect.
    SDL_RenderSetLogicalSize(backend_->sdl, options.width, options.height);
    renderer_ = std::make_unique<Renderer>(backend_->sdl);
    renderer_->set_viewport(float(options.width), float(options.height));
#ifndef __EMSCRIPTEN__
    // Files are read on other cores while this one draws; the browser build has no threads.
    renderer_->decode_elsewhere(true);
#endif
  }
  if (options.automation_port > 0)
    automation_ = std::make_unique<Automation>(*this, options.automation_port);
  // What was played is read by tests and through the bridge; a player's game keeps none of it.
  if (options.headless || automation_) audio->keep_log(audio_log_limit);
#ifdef __EMSCRIPTEN__
  backend_->manual_clock = automation_ != nullptr;
  web::before_events([this] { backend_->catch_up(loop); });
#endif
}

App::~App() {
  automation_.reset();
  renderer_.reset();
  backend_.reset();
  the_app = nullptr;
}

std::string App::asset_path(const std::string& resource) const {
  return assets_dir() + "/" + resource;
}

bool App::make_renderer() {
  if (renderer_) return true;
  backend_->sdl = make_software_renderer(options.width, options.height, &backend_->surface);
  if (!backend_->sdl) return false;
  renderer_ = std::make_unique<Renderer>(backend_->sdl);
  renderer_->set_viewport(float(options.width), float(options.height));
  return true;
}

void App::draw_frame() {
  if (make_renderer()) renderer_->draw(scenes.root());
}

void App::prepare(const NodePtr& tree) {
  if (make_renderer()) renderer_->prepare(tree);
}

bool App::use_spare_time(std::chrono::steady_clock::time_point until,
                         const std::function<bool()>& interrupted) {
  return renderer_ && renderer_->prepare_some(until, interrupted);
}

bool App::frame_wanted() {
  return !renderer_ || renderer_->frame_wanted(scenes.root());
}

bool App::screenshot(const std::string& path) {
  draw_frame();
  if (!backend_->sdl) return false;
  return write_png(backend_->sdl, options.width, options.height, path);
}

int App::run() {
  if (options.headless) {
    auto guard = boost::asio::make_work_guard(loop.io());
    while (!quit_) {
      loop.io().run_for(std::chrono::milliseconds(10));
      loop.advance(0);
    }
    return 0;
  }
  bool text_input = false;  // the desktop's SDL text input is on
  using clock = std::chrono::steady_clock;
  auto draw_if_changed = [&]() -> bool {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      if (e.type == SDL_WINDOWEVENT) backend_->window_stale = true;
      handle_event(*this, e);
    }
#ifdef __EMSCRIPTEN__
    (void)text_input;
    web::place_text_field(*this, backend_->window_stale);
#else
    const bool want_text = bool(platform.focused_field());
    if (want_text != text_input) {
      text_input = want_text;
      if (want_text)
        SDL_StartTextInput();
      else
        SDL_StopTextInput();
    }
#endif
    backend_->catch_up(loop);
    // An unchanged picture is not drawn again: an idle screen costs the loop's tick and no more.
    if (!options.draw_always && !backend_->window_stale && !frame_wanted()) return false;
    backend_->window_stale = false;
    draw_frame();
    SDL_RenderPresent(backend_->sdl);
    return true;
  };
  // A copy of what it calls: in the browser the frames run after run() has gone (below).
  auto frame = [this, draw_if_changed] {
    const auto start = clock::now();
    const bool drew = draw_if_changed();
#ifdef __EMSCRIPTEN__
    // Here a picture is read and scaled in the frame itself, a large one for longer than a tick:
    // only frames that show no change lend their time, so that no animation stutters for it. The
    // page's events come between frames: only the time can end the spare time.
    if (!drew) use_spare_time(start + work_per_tick);
#else
    (void)drew;
    use_spare_time(start + work_per_tick, [] {
      SDL_PumpEvents();
      return SDL_HasEvents(SDL_KEYDOWN, SDL_MULTIGESTURE) == SDL_TRUE;
    });
#endif
  };
#ifdef __EMSCRIPTEN__
  // The page's frames (requestAnimationFrame); this call does not come back.
  web::run_frames(frame, [this] { return quit_; });
#else
  backend_->last = clock::now();
  while (!quit_) {
    auto start = clock::now();
    frame();
    // 60 frames a second when vsync does not pace us.
    auto spent = std::chrono::duration<double, std::milli>(clock::now() - start).count();
    if (spent < 16.6) SDL_Delay(Uint32(16.6 - spent));
  }
#endif
  return 0;
}

App& app() {
  return *the_app;
}
bool has_app() {
  return the_app != nullptr;
}

}  // namespace engine
