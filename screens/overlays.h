// The modal overlays over the home screen: the settings panel with the avatar chooser, the help
// and the rating prompt. Each tells the home screen to show the stored avatar as it closes.
#pragma once

#include "engine/scene.h"

namespace chidon {

class SettingsOverlay : public engine::Scene {
 public:
  void will_show() override;
  bool preview() override;
  // The help overlay shown above this one has begun to close.
  void overlay_closing(const std::string& overlay) override;

 private:
  void build(bool fade_in);
  void build_switches(float y, bool fade_in);
  static void appear(const engine::NodePtr& node);
};

class HelpOverlay : public engine::Scene {
 public:
  void will_show() override;
};

class FivestarOverlay : public engine::Scene {
 public:
  void will_show() override;
};

// The scrolling grid of all the avatars, four to a row, in `area` (x, y: its top left); a tap
// stores the avatar and closes the overlay that holds the grid.
engine::NodePtr avatar_grid(const engine::Liveness& live, float x, float y, float w, float h);

// What the settings and help overlays open with: a black layer at `dim` over the screen, the
// logo at the top and the close button in the top left corner, which closes the overlay.
engine::NodePtr overlay_top(const engine::NodePtr& view, float dim, const engine::Liveness& live);

// The Instagram profile: the app's own link when the device can open it, else the web page.
void open_instagram();

}  // namespace chidon
