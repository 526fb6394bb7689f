// Playing the game scenes from a test: open a scene at once, find the bars of the question on
// screen by their option keys, and answer through real taps.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/scene.h"
#include "tests/support/harness.h"

namespace chidon::test {

// A stand-in for the home screen while a test runs without it; the game only goes there by name.
inline void ensure_home(Game& g) {
  if (!g.app().scenes.has("homeScreen"))
    g.app().scenes.add("homeScreen", [] { return std::make_unique<engine::Scene>(); });
}

// Opens `scene` without a fade, so that its first question appears at the current time.
template <class SceneType>
SceneType& open(Game& g, const std::string& scene, const engine::Params& params = {}) {
  ensure_home(g);
  g.app().scenes.go(scene, params, 0);
  auto* s = dynamic_cast<SceneType*>(g.app().scenes.current());
  EXPECT_NE(s, nullptr) << scene;
  return *s;
}

// The bar image of the question on screen that shows the option `key`.
inline engine::NodePtr bar(Game& g, const std::string& key) {
  auto found = g.all([&](const engine::Node& n) {
    return n.kind == engine::NodeKind::Image && n.tag == key &&
           n.resource.rfind("ui/option", 0) == 0;
  });
  return found.empty() ? nullptr : found.back();
}

inline engine::NodePtr a_wrong_bar(Game& g) {
  return bar(g, "option2");
}

// Whether a visible text node shows `text`.
inline bool shows(Game& g, const std::string& text) {
  auto n = g.find_text(text);
  return n && n->effectively_visible() && n->effective_alpha() > 0;
}

inline int count_sound(Game& g, const std::string& resource) {
  int n = 0;
  for (auto& s : g.sounds_played()) n += s == resource;
  return n;
}

}  // namespace chidon::test
