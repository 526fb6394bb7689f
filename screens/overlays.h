// The modal overlays over the home screen: the settings panel with the avatar chooser, the help
// and the rating prompt. Each tells the home screen to show the stored avatar as it closes.
#pragma once

#include "core/liveness.h"
#include "engine/scene.h"

namespace chidon {

class SettingsOverlay : public engine::Scene {
 public:
  void will_show() override;
  void will_hide() override { live_.end(); }
  // The help overlay shown above this one has begun to close.
  void overlay_closing(const std::string& overlay) override;

 private:
  void build_switches(float y);
  Liveness live_;
};

class HelpOverlay : public engine::Scene {
 public:
  void will_show() override;
  void will_hide() override { live_.end(); }

 private:
  Liveness live_;
};

class FivestarOverlay : public engine::Scene {
 public:
  void will_show() override;
  void will_hide() override { live_.end(); }

 private:
  Liveness live_;
};

// The scrolling grid of all the avatars, four to a row, in `area` (x, y: its top left); a tap
// stores the avatar and closes the overlay that holds the grid.
engine::NodePtr avatar_grid(const Liveness& live, float x, float y, float w, float h);

// What the settings and help overlays open with: a black layer at `dim` over the screen, the
// logo at the top and the close button in the top left corner, which closes the overlay.
engine::NodePtr overlay_top(const engine::NodePtr& view, float dim, const Liveness& live);

// The Instagram profile: the app's own link when the device can open it, else the web page.
void open_instagram();

}  // namespace chidon
