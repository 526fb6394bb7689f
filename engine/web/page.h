// The browser backend's shell: SDL on the page's canvas, frames from requestAnimationFrame, the
// HTML text field over a focused field, and the clock brought up to date before page events.
#pragma once

#include <functional>

struct SDL_Window;

namespace engine {

class App;

namespace web {

// Hints SDL needs before it starts on a page (the canvas takes the keys, not the whole page, so
// that the HTML text field can have them).
void prepare_sdl();

// The window over the page's canvas, sized by the page's style and drawn at device pixels.
SDL_Window* create_window();

// Runs `frame` once per animation frame until `done` says so; does not return to the caller
// (the page's event loop goes on after main() has unwound).
void run_frames(std::function<void()> frame, std::function<bool()> done);

// What each event from the page (an HTTP answer, a WebSocket message, typed text) does first:
// the app brings its clock up to real time, so a hidden tab, which gets no frames, still sees
// each event at its true time.
void before_events(std::function<void()> catch_up);
void before_event();

// Shows the HTML text field over the focused field (so a phone's own keyboard opens), keeps it
// on the field's rectangle, and hides it when no field has focus. Placing it asks the page for
// the canvas's layout, so it is done again only when the field or the window changed.
void place_text_field(App& app, bool window_changed);

}  // namespace web
}  // namespace engine
