// The help overlay: one tall help image to scroll through, with the way out at its end and a
// close button at the top; and the top of the overlays that have both.
#include "core/globals.h"
#include "core/layout.h"
#include "core/ui.h"
#include "engine/app.h"
#include "screens/overlays.h"
#include "screens/widgets.h"

namespace chidon {

engine::NodePtr overlay_top(const engine::NodePtr& view, float dim, const engine::Liveness& live) {
  black_layer(view, dim);
  home_logo(view);
  auto close = put(view, engine::image("ui/close.png", layout::back_size(), 0), layout::back_x(),
                   layout::header_y());
  make_button(close, live.guard([] { engine::app().scenes.close_overlay(300); }));
  return close;
}

void HelpOverlay::will_show() {
  const float W = widthS, top = layout::top() + topInset;
  overlay_top(view(), 0.9f, liveness());

  const float area_top = top + 0.19f * W;
  auto area = engine::scroll(W, layout::bottom() - area_top);
  area->name = "help";
  put(view(), area, layout::left(), area_top);
  auto help = engine::image("ui/help_text_new.png", 0.99f * W, 0);
  help->anchor_y = 0;
  put(area, help, W / 2, 0);
  auto exit = engine::image("ui/exitbutt.png", 0.5f * W, 0);
  exit->anchor_y = 0;
  put(area, exit, W / 2, help->h + 0.04f * W);
  // Room under the button, so that it can be scrolled clear of the screen's bottom edge.
  auto margin = engine::rect(W, 0.06f * W, {0, 0, 0, 0});
  margin->anchor_y = 0;
  put(area, margin, W / 2, exit->y + exit->h);
  exit->on_tap = guard([] {
    play_sound(button_click_sound);
    engine::app().scenes.close_overlay(300);
  });
}

}  // namespace chidon
