// Behaviour that every screen shares: placing an object, buttons that dim while pressed and act
// on release with the click sound, the back button, the pulsing background, and numbers with
// thousands separators.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/node.h"
#include "engine/tween.h"

namespace chidon {

// `node` inserted into `parent` with its anchor at (x, y); returns the node.
engine::NodePtr put(const engine::NodePtr& parent, engine::NodePtr node, float x, float y);

struct ButtonOptions {
  bool click = true;              // play button_click_sound first (when sound is on)
  std::function<bool()> enabled;  // when set and false, the release does nothing
};

// Dims `node` to half opacity while pressed; on release restores it and acts.
void make_button(const engine::NodePtr& node, std::function<void()> on_release,
                 ButtonOptions options = {});

// The back button ("back"): ui/goback.png in the left corner of the header row, or of a page's
// heading at `y`; a button with the click sound.
engine::NodePtr back_button(const engine::NodePtr& parent, float y,
                            std::function<void()> on_release, std::function<bool()> enabled = {});
engine::NodePtr back_button(const engine::NodePtr& parent, std::function<void()> on_release,
                            std::function<bool()> enabled = {});

// ui/bg.png over the whole screen, growing to 1.4 times its size and back every 12000 ms
// without end (tag "bganimation"); backdrop() is the picture alone, at rest.
engine::NodePtr pulsing_background(const engine::NodePtr& parent);
engine::NodePtr backdrop(const engine::NodePtr& parent);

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
