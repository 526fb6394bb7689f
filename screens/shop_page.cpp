// The coins page: one list entry that offers coins for watching a rewarded video.
#include "core/colors.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/startup.h"
#include "core/ui.h"
#include "engine/app.h"
#include "screens/home_pages.h"

namespace chidon {

void build_shop_page(HomeScreen& home, const engine::NodePtr& page) {
  // Reached from the no-money popup too, which had turned the input flag off.
  home.set_input(true);
  const float W = widthS;
  const float y = page_heading(home, page, "חנות", colors::cyan);
  const float list_top = y + 0.02f * W;
  auto list = engine::scroll(W, layout::bottom() - list_top);
  put(page, list, layout::left(), list_top);
  auto item = engine::image("ui/item1.png", W, 0);
  item->anchor_y = 0;
  put(list, item, W / 2, 0);
  engine::Node* raw = item.get();
  item->on_tap = [raw] {
    engine::TweenSpec blink;
    blink.target = raw->shared();
    blink.alpha = 0;
    blink.time = 300;
    blink.easing = engine::Easing::ThereAndBack;
    engine::app().loop.tweens().to(blink);
    play_sound(button_click_sound);
    offer_video();
  };
}

}  // namespace chidon
