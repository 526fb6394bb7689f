// A small scene that shows the engine at work (a Hebrew text, an image, a tween, a button)
// for as long as the game's own scenes are not built into the binary.
#pragma once

#include "engine/app.h"

namespace chidon {

class DemoScene : public engine::Scene {
 public:
  void create() override {
    auto& a = engine::app();
    const float w = a.platform.content_width(), h = a.platform.content_height();
    auto title = engine::text("שלום! זה חידון: 1234 abc", engine::fonts::extra_bold, w / 14);
    title->x = w / 2, title->y = h * 0.2f;
    view()->insert(title);
    auto logo = engine::image("ui/logo.png", w * 0.6f, 0);
    logo->x = w / 2, logo->y = h * 0.45f;
    view()->insert(logo);
    engine::TweenSpec pulse;
    pulse.target = logo;
    pulse.xscale = 1.1f, pulse.yscale = 1.1f;
    pulse.time = 2000, pulse.iterations = 0, pulse.easing = engine::Easing::ThereAndBack;
    a.loop.tweens().to(pulse);
    auto button = engine::rect(w * 0.5f, h * 0.07f, {255, 244, 44, 255}, h * 0.02f);
    button->x = w / 2, button->y = h * 0.75f;
    auto label = engine::text("לחץ כאן", engine::fonts::bold, w / 16, {30, 30, 60, 255});
    label->x = button->x, label->y = button->y;
    std::weak_ptr<engine::Node> weak_label = label;
    button->on_touch = [button = button.get()](const engine::Touch& t) {
      button->alpha = t.phase == engine::TouchPhase::Began ? 0.5f : 1.0f;
      return true;
    };
    button->on_tap = [weak_label, count = 0]() mutable {
      if (auto l = weak_label.lock()) l->set_text("נלחץ " + std::to_string(++count) + " פעמים");
    };
    view()->insert(button);
    view()->insert(label);
  }
};

inline void show_demo(engine::App& app) {
  app.scenes.add("demo", [] { return std::make_unique<DemoScene>(); });
  app.scenes.go("demo", {}, 0);
}

}  // namespace chidon
