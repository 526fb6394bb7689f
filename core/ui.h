// Behaviour that every screen shares: buttons that dim while pressed and act on release with
// the click sound, the pulsing background, and numbers with thousands separators.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/node.h"
#include "engine/tween.h"

namespace chidon {

struct ButtonOptions {
  bool click = true;              // play button_click_sound first (when sound is on)
  std::function<bool()> enabled;  // when set and false, the release does nothing
};

// Dims `node` to half opacity while pressed; on release restores it and acts.
void make_button(const engine::NodePtr& node, std::function<void()> on_release,
                 ButtonOptions options = {});

// ui/bg.png over the whole screen, growing to 1.4 times its size and back every 12000 ms
// without end (tag "bganimation").
engine::NodePtr pulsing_background(const engine::NodePtr& parent);

// 1234567 -> "1,234,567".
std::string with_separators(long long n);
std::string with_separators(const std::string& decimal);

// A tween on `target` in one call, for the common cases.
engine::TweenId fade(const engine::NodePtr& target, float to_alpha, engine::Ms time,
                     engine::Ms delay = 0, std::function<void()> on_complete = {},
                     const std::string& tag = {});

// Stops every running animation, discards hidden scenes and goes to `scene` with a fade.
void leave_to(const std::string& scene, const nlohmann::json& params = {},
              engine::Ms fade_ms = 400);

}  // namespace chidon
