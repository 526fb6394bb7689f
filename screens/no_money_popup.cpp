// The no-money popup over the home screen: the message, a video for coins, the way to the coins
// page and a close button; the menu's controls stay off while it is up.
#include "core/globals.h"
#include "core/layout.h"
#include "core/startup.h"
#include "core/ui.h"
#include "engine/app.h"
#include "screens/home_pages.h"
#include "screens/widgets.h"

namespace chidon {

void open_no_money_popup(HomeScreen& home) {
  play_sound("sounds/incorrect.wav");
  home.set_input(false);
  const float W = widthS;
  auto popup = engine::group();
  popup->name = "nomoney";
  black_layer(popup, 0.9f, true);
  auto close = put(popup, engine::image("ui/close.png", layout::back_size(), 0), layout::back_x(),
                   layout::header_y());
  put(popup, engine::image("ui/nomoneytext.png", 0.9f * W, 0), centerX, centerY - 0.15f * W);
  auto video = put(popup, engine::image("ui/watchvideo.png", 0.42f * W, 0), centerX - 0.23f * W,
                   centerY + 0.1f * W);
  auto store = put(popup, engine::image("ui/gotostore.png", 0.42f * W, 0), centerX + 0.23f * W,
                   centerY + 0.1f * W);
  popup->alpha = 0;
  home.top_layer()->insert(popup);
  fade(popup, 1, 300);

  // Every way out fades the popup away first; a second touch during the fade does nothing.
  std::weak_ptr<engine::Node> weak = popup;
  auto leave = [&home, weak](std::function<void()> then) {
    auto p = weak.lock();
    if (!p || p->name != "nomoney") return;
    p->name = "nomoney-closing";
    fade(p, 0, 300, 0, home.guard([&home, weak, then] {
      if (auto q = weak.lock()) q->remove_self();
      then();
    }));
  };
  make_button(store, [&home, leave] { leave([&home] { home.show_page("shop"); }); });
  make_button(video, [&home, leave] {
    offer_video();
    leave([&home] { home.set_input(true); });
  });
  make_button(close, [&home, leave] { leave([&home] { home.set_input(true); }); });
}

}  // namespace chidon
