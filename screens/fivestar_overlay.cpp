// The rating prompt: agreeing stores "yes" and opens the store page when the device can;
// declining only closes.
#include "core/globals.h"
#include "core/profile.h"
#include "core/ui.h"
#include "engine/app.h"
#include "screens/overlays.h"
#include "screens/widgets.h"

namespace chidon {

void FivestarOverlay::will_show() {
  const float W = widthS;
  black_layer(view(), 0.9f);
  put(view(), engine::image("ui/fivestarpopup.png", 0.87f * W, 0), centerX, centerY - 0.12f * W);
  const float y = centerY + 0.27f * W;
  auto agree = put(view(), engine::image("ui/yallabutt.png", 0.37f * W, 0), centerX + 0.21f * W, y);
  auto decline =
      put(view(), engine::image("ui/nothanksbutt.png", 0.37f * W, 0), centerX - 0.21f * W, y);
  make_button(agree, guard([] {
                profile().save("fivestars.txt", "yes");
                auto& platform = engine::app().platform;
                if (platform.can_open_url(store_url)) platform.open_url(store_url);
                engine::app().scenes.close_overlay(300);
              }));
  make_button(decline, guard([] { engine::app().scenes.close_overlay(300); }));
}

}  // namespace chidon
