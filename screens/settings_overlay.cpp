// The settings overlay: the sound and music switches, the help, the Instagram link and the
// avatar chooser under the logo and the close button.
#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/profile.h"
#include "core/ui.h"
#include "engine/app.h"
#include "screens/home_screen.h"
#include "screens/overlays.h"

namespace chidon {

namespace {

// A switch: two images at one place, the one that matches the flag visible. Held weakly, since
// the images' own handlers keep it.
struct Switch {
  std::weak_ptr<engine::Node> on, off;
  void show(bool state) const {
    if (auto n = on.lock()) n->visible = state;
    if (auto n = off.lock()) n->visible = !state;
  }
};

void flip_sound() {
  makeSound = !makeSound;
  profile().save("makesound.txt", makeSound ? "true" : "false");
}

void flip_music() {
  auto& audio = *engine::app().audio;
  if (makeMusic) {
    makeMusic = false;
    audio.stop(music_channel);
  } else {
    makeMusic = true;
    play_music(lobby_music);
  }
  profile().save("makemusic.txt", makeMusic ? "true" : "false");
}

}  // namespace

void open_instagram() {
  auto& platform = engine::app().platform;
  const std::string app_link = "instagram://user?username=" + instagram_user;
  if (platform.can_open_url(app_link))
    platform.open_url(app_link);
  else
    platform.open_url("https://www.instagram.com/" + instagram_user);
}

void SettingsOverlay::will_show() {
  build(true);
}

bool SettingsOverlay::preview() {
  build(false);
  return true;
}

void SettingsOverlay::build(bool fade_in) {
  const float W = widthS, top = layout::top() + topInset;
  auto close = overlay_top(view(), 0.8f, liveness());
  if (fade_in) appear(close);

  build_switches(top + 0.29f * W, fade_in);

  const float heading_y = top + 0.44f * W, cell = W / 4.5f;
  auto heading = engine::text("בחירת תמונה:", fonts::bold, 0.055f * W, colors::white);
  heading->anchor_x = 1;  // right-aligned over the grid's right edge
  put(view(), heading, centerX + 2 * cell, heading_y);

  const float grid_top = heading_y + 0.06f * W;
  view()->insert(avatar_grid(liveness(), layout::left(), grid_top, W, layout::bottom() - grid_top));
}

void SettingsOverlay::appear(const engine::NodePtr& node) {
  node->alpha = 0;
  fade(node, 1, 500);
}

void SettingsOverlay::build_switches(float y, bool fade_in) {
  const float W = widthS, L = layout::left(), side = 0.17f * W;
  // Read from the right: sound, music, help, Instagram.
  const float xs[] = {L + 0.8f * W, L + 0.6f * W, L + 0.4f * W, L + 0.2f * W};
  auto at = [&](const char* res, int i) {
    auto n = put(view(), engine::image(res, side, 0), xs[i], y);
    if (fade_in) appear(n);
    return n;
  };
  const Switch sound{at("ui/soundon.png", 0), at("ui/soundoff.png", 0)};
  const Switch music{at("ui/musicon.png", 1), at("ui/musicoff.png", 1)};
  sound.show(makeSound);
  music.show(makeMusic);
  for (const auto& n : {sound.on.lock(), sound.off.lock()}) {
    n->on_tap = guard([sound] {
      flip_sound();
      sound.show(makeSound);
      play_sound(button_click_sound);
    });
  }
  for (const auto& n : {music.on.lock(), music.off.lock()}) {
    n->on_tap = guard([music] {
      flip_music();
      music.show(makeMusic);
      play_sound(button_click_sound);
    });
  }
  make_button(at("ui/help.png", 2),
              guard([] { engine::app().scenes.show_overlay("helpOverlay", 300); }));
  make_button(at("ui/instagram.png", 3), guard([] { open_instagram(); }));
}

void SettingsOverlay::overlay_closing(const std::string&) {
  if (auto* home = current_home()) home->updateAvatar();
}

}  // namespace chidon
