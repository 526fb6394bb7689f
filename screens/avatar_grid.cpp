// The avatar chooser: rows of four square cells of widthS / 4.5, centred, all made at once.
#include "core/globals.h"
#include "core/player_entry.h"
#include "core/profile.h"
#include "core/ui.h"
#include "engine/app.h"
#include "net/protocol/avatars.h"
#include "screens/overlays.h"

namespace chidon {

engine::NodePtr avatar_grid(const engine::Liveness& live, float x, float y, float w, float h) {
  auto grid = engine::scroll(w, h);
  grid->name = "avatars";
  grid->x = x, grid->y = y;
  const float cell = widthS / 4.5f;
  const float left = (w - 4 * cell) / 2;
  for (int n = 1; n <= protocol::kAvatarCount; ++n) {
    const int row = (n - 1) / 4, col = (n - 1) % 4;
    auto avatar = engine::image(avatar_image(n), cell, cell);
    put(grid, avatar, left + (col + 0.5f) * cell, (row + 0.5f) * cell);
    avatar->on_tap = live.guard([n] {
      play_sound(button_click_sound);
      profile().save("theuserimage.txt", n);
      engine::app().scenes.close_overlay(300);
    });
  }
  return grid;
}

}  // namespace chidon
