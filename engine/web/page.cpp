// The browser backend's shell: SDL on the page's canvas, frames from requestAnimationFrame, the
// HTML field over a focused field, later assets begun after the first frame, the clock kept true.
#include "engine/web/page.h"

#include <SDL2/SDL.h>
#include <emscripten.h>

#include <optional>
#include <string>

#include "engine/app.h"
#include "engine/late_assets.h"

extern "C" void chidon_keep_sdl_helpers();  // engine/web/library.js

namespace engine::web {

namespace {

std::function<void()> frame_fn;
std::function<bool()> done_fn;
std::function<void()> catch_up_fn;
std::string field_text_seen;  // what the HTML field last held, as the engine was told

// Where the HTML field was last put.
struct FieldPlace {
  float x, y, w, h, font;
  bool rtl;
  std::string placeholder;
  bool operator==(const FieldPlace&) const = default;
};
std::optional<FieldPlace> field_placed;
bool first_frame_drawn = false;

// clang-format off
EM_JS(double, canvas_css_width, (), {
  return Module.canvas.getBoundingClientRect().width || window.innerWidth;
});
EM_JS(double, canvas_css_height, (), {
  return Module.canvas.getBoundingClientRect().height || window.innerHeight;
});

// The page sets Module.chidonLateArrived when its later assets are all in the file system.
EM_JS(int, late_assets_in, (), {
  if (!Module.chidonLateArrived) return 0;
  Module.chidonLateArrived = false;
  return 1;
});

// Once the first frame is drawn the page may start on the later assets (Module.chidonStartLate).
EM_JS(void, start_late_assets, (), {
  if (Module.chidonStartLate) setTimeout(Module.chidonStartLate, 0);
});

// The field as an <input> over the canvas, at the field's rectangle in content units: the canvas
// shows the content letterboxed at `scale` CSS pixels a unit. Its own text is transparent: the
// engine draws the field as on the desktop; the input only brings the keyboard.
EM_JS(void, show_field, (double x, double y, double w, double h, double font, int rtl,
                         const char* placeholder, double content_w, double content_h), {
  var canvas = Module.canvas;
  var r = canvas.getBoundingClientRect();
  var scale = Math.min(r.width / content_w, r.height / content_h);
  var left = r.left + (r.width - content_w * scale) / 2 + x * scale;
  var top = r.top + (r.height - content_h * scale) / 2 + y * scale;
  var input = document.getElementById("chidon-field");
  var fresh = !input;
  if (fresh) {
    input = document.createElement("input");
    input.id = "chidon-field";
    input.type = "text";
    input.autocomplete = "off";
    input.setAttribute("autocapitalize", "off");
    input.setAttribute("autocorrect", "off");
    input.spellcheck = false;
    input.setAttribute("enterkeyhint", "done");
    var s = input.style;
    s.position = "fixed"; s.margin = "0"; s.padding = "0"; s.border = "none"; s.outline = "none";
    s.background = "transparent"; s.color = "transparent"; s.caretColor = "transparent";
    s.zIndex = "10";
    input.addEventListener("input", function() {
      var text = input.value;
      var n = lengthBytesUTF8(text) + 1;
      var p = _malloc(n);
      stringToUTF8(text, p, n);
      _chidon_field_text(p);
      _free(p);
    });
    input.addEventListener("keydown", function(e) {
      if (e.key === "Enter") { e.preventDefault(); _chidon_field_submit(); }
    });
    document.body.appendChild(input);
  }
  var s = input.style;
  s.left = left + "px"; s.top = top + "px";
  s.width = Math.max(1, w * scale) + "px"; s.height = Math.max(1, h * scale) + "px";
  s.fontSize = Math.max(1, font * scale) + "px";
  input.dir = rtl ? "rtl" : "ltr";
  input.placeholder = UTF8ToString(placeholder);
  input.style.display = "block";
  if (fresh || document.activeElement !== input) {
    if (!input.dataset.shown) input.focus({preventScroll: true});
    input.dataset.shown = "1";
  }
});

EM_JS(void, set_field_value, (const char* text), {
  var input = document.getElementById("chidon-field");
  if (input) input.value = UTF8ToString(text);
});

EM_JS(void, hide_field, (), {
  var input = document.getElementById("chidon-field");
  if (!input || input.style.display === "none") return;
  input.blur();
  input.style.display = "none";
  input.value = "";
  delete input.dataset.shown;
});
// clang-format on

void one_frame() {
  if (done_fn && done_fn()) {
    emscripten_cancel_main_loop();
    return;
  }
  if (late_assets_in()) assets_arrived();
  if (frame_fn) frame_fn();
  if (!first_frame_drawn) {
    first_frame_drawn = true;
    start_late_assets();
  }
}

}  // namespace

void prepare_sdl() {
  chidon_keep_sdl_helpers();
  SDL_SetHint(SDL_HINT_EMSCRIPTEN_KEYBOARD_ELEMENT, "#canvas");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "opengles2");
}

SDL_Window* create_window() {
  const int w = int(canvas_css_width()), h = int(canvas_css_height());
  return SDL_CreateWindow("", 0, 0, w > 0 ? w : 1, h > 0 ? h : 1,
                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
}

void run_frames(std::function<void()> frame, std::function<bool()> done) {
  frame_fn = std::move(frame);
  done_fn = std::move(done);
  emscripten_set_main_loop(one_frame, 0, 1);
}

void before_events(std::function<void()> catch_up) {
  catch_up_fn = std::move(catch_up);
}

void before_event() {
  if (catch_up_fn) catch_up_fn();
}

void place_text_field(App& app, bool window_changed) {
  auto field = app.platform.focused_field();
  if (!field || !field->effectively_visible()) {
    field_text_seen.clear();
    field_placed.reset();
    hide_field();
    return;
  }
  const auto b = field->bounds();
  FieldPlace place{b.x, b.y, b.w, b.h, field->font_size, field->rtl, field->placeholder};
  if (window_changed || place != field_placed) {
    show_field(b.x, b.y, b.w, b.h, field->font_size, field->rtl ? 1 : 0, field->placeholder.c_str(),
               app.platform.content_width(), app.platform.content_height());
    field_placed = std::move(place);
  }
  // The game (or the automation bridge) may have changed the text itself.
  if (field->text != field_text_seen) {
    field_text_seen = field->text;
    set_field_value(field->text.c_str());
  }
}

}  // namespace engine::web

// Called by the page's HTML field.
extern "C" {

EMSCRIPTEN_KEEPALIVE void chidon_field_text(const char* text) {
  if (!engine::has_app()) return;
  engine::web::before_event();
  if (auto field = engine::app().platform.focused_field()) {
    field->text = text;
    engine::web::field_text_seen = field->text;
  }
}

EMSCRIPTEN_KEEPALIVE void chidon_field_submit() {
  if (!engine::has_app()) return;
  engine::web::before_event();
  engine::app().input.submit();
}
}
