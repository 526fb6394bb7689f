// Shared screen behaviour: buttons, the pulsing background, separators, fades, leaving.
#include "core/ui.h"

#include <cctype>

#include "core/globals.h"
#include "core/layout.h"
#include "engine/app.h"

namespace chidon {

engine::NodePtr put(const engine::NodePtr& parent, engine::NodePtr node, float x, float y) {
  node->x = x;
  node->y = y;
  parent->insert(node);
  return node;
}

void make_button(const engine::NodePtr& node, std::function<void()> on_release,
                 ButtonOptions options) {
  engine::Node* raw = node.get();  // the handler lives in the node; no cycle
  node->on_touch = [raw, on_release = std::move(on_release),
                    options = std::move(options)](const engine::Touch& t) {
    if (t.phase == engine::TouchPhase::Began) {
      raw->alpha = 0.5f;
    } else {
      raw->alpha = 1;
      if (t.phase == engine::TouchPhase::Ended && (!options.enabled || options.enabled())) {
        if (options.click) play_sound(button_click_sound);
        if (on_release) on_release();
      }
    }
    return true;
  };
}

engine::NodePtr back_button(const engine::NodePtr& parent, float y,
                            std::function<void()> on_release, std::function<bool()> enabled) {
  const float size = layout::back_size();
  auto back = put(parent, engine::image("ui/goback.png", size, size), layout::back_x(), y);
  back->name = "back";
  make_button(back, std::move(on_release), {.click = true, .enabled = std::move(enabled)});
  return back;
}

engine::NodePtr back_button(const engine::NodePtr& parent, std::function<void()> on_release,
                            std::function<bool()> enabled) {
  return back_button(parent, layout::header_y(), std::move(on_release), std::move(enabled));
}

engine::NodePtr backdrop(const engine::NodePtr& parent) {
  auto& a = engine::app();
  const float w = a.platform.content_width(), h = a.platform.content_height();
  auto bg = put(parent, engine::image("ui/bg.png", w, h), centerX, centerY);
  // Rescaled in every frame of the pulse, over the whole screen; the backdrop is soft enough
  // that its nearest pixels look like its filtered ones.
  bg->smooth = false;
  return bg;
}

engine::NodePtr pulsing_background(const engine::NodePtr& parent) {
  auto& a = engine::app();
  auto bg = backdrop(parent);
  engine::TweenSpec pulse;
  pulse.target = bg;
  pulse.xscale = 1.4f, pulse.yscale = 1.4f;
  pulse.time = 12000;
  pulse.iterations = 0;
  pulse.easing = engine::Easing::ThereAndBack;
  pulse.tag = "bganimation";
  a.loop.tweens().to(pulse);
  return bg;
}

std::string with_separators(const std::string& decimal) {
  std::string s = decimal;
  std::size_t start = (!s.empty() && s[0] == '-') ? 1 : 0;
  std::size_t end = start;
  while (end < s.size() && std::isdigit(static_cast<unsigned char>(s[end]))) ++end;
  for (std::ptrdiff_t i = std::ptrdiff_t(end) - 3; i > std::ptrdiff_t(start); i -= 3)
    s.insert(std::size_t(i), ",");
  return s;
}

std::string with_separators(long long n) {
  return with_separators(std::to_string(n));
}

engine::TweenId fade(const engine::NodePtr& target, float to_alpha, engine::Ms time,
                     engine::Ms delay, std::function<void()> on_complete, const std::string& tag) {
  engine::TweenSpec s;
  s.target = target;
  s.alpha = to_alpha;
  s.time = time;
  s.delay = delay;
  s.tag = tag;
  s.on_complete = std::move(on_complete);
  return engine::app().loop.tweens().to(std::move(s));
}

void leave_to(const std::string& scene, const nlohmann::json& params, engine::Ms fade_ms) {
  auto& a = engine::app();
  a.loop.tweens().cancel_all();
  a.scenes.remove_hidden();
  a.scenes.go(scene, params, fade_ms);
}

}  // namespace chidon
