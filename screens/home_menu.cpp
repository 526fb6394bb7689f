// The menu page: the coins-page button, the nickname and the four mode buttons with the coin
// test of the two staked modes; and the page heading the other pages share.
#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/profile.h"
#include "core/text_fit.h"
#include "core/ui.h"
#include "screens/home_pages.h"

namespace chidon {

// Switches the input flag on before building, so the menu responds whatever state the flag was
// left in. Every control here is tied to that flag.
void build_menu_page(HomeScreen& home, const engine::NodePtr& page) {
  home.set_input(true);
  const float W = widthS, L = layout::left(), top = home.page_top();
  // Reads the flag at the time of the check, not now, so a later set_input(false) also stops
  // buttons already built.
  const ButtonOptions when_input{.enabled = [&home] { return home.input(); }};

  auto store =
      put(page, engine::image("ui/store.png", 0.3f * W, 0), L + 0.835f * W, top + 0.086f * W);
  make_button(
      store, [&home] { home.show_page("shop"); }, when_input);

  auto panel = engine::image("ui/buttons_bg.png", 0.9f * W, 0);
  panel->anchor_y = 0;
  const float panel_top = top + 0.17f * W;
  put(page, panel, centerX, panel_top);
  auto nickname =
      put(page, engine::text(profile().username(), fonts::extra_bold, 0.065f * W, colors::white),
          centerX, panel_top + 0.1f * W);
  fit_text(nickname, 0.8f * W);

  // One menu button: its picture, the wait before its fade-in starts, and what a tap does.
  struct Mode {
    const char* image;
    engine::Ms delay;
    std::function<void()> act;
  };
  // The two staked modes test the balance inside the tap, so coins gained or spent since the page
  // was built count. No stake is deducted here.
  const Mode modes[] = {
      {"ui/private_game.png", 50,
       [&home] { home.can_stake() ? home.show_page("privategame") : open_no_money_popup(home); }},
      {"ui/random_game.png", 100,
       [&home] {
         if (!home.can_stake()) return open_no_money_popup(home);
         play_sound("sounds/money.mp3");
         leave_to("gameRandom");
       }},
      {"ui/hall_of_fame.png", 100, [&home] { home.show_page("leaderboard"); }},
      {"ui/play_alone.png", 150, [] { leave_to("gameAlone"); }},
  };
  // Button centres step down from the panel's top edge: with W = 1000 they lie 280, 490, 700 and
  // 910 below it.
  float y = panel_top + 0.28f * W;
  for (const Mode& m : modes) {
    auto button = put(page, engine::image(m.image, 0.76f * W, 0), centerX, y);
    // Starts transparent for the fade to bring in; the last button, delayed 150 ms, is fully shown
    // after 350 ms.
    button->alpha = 0;
    fade(button, 1, 200, m.delay);
    make_button(button, m.act, when_input);
    y += 0.21f * W;
  }
}

// The caller lays out its content from the returned y: with W = 1000 the title is centred 80 below
// page_top() and the result is 170 below it.
float page_heading(HomeScreen& home, const engine::NodePtr& page, const std::string& title,
                   engine::Color colour) {
  const float W = widthS, y = home.page_top() + 0.08f * W;
  back_button(
      page, y, [&home] { home.show_page("home"); }, [&home] { return home.input(); });
  put(page, engine::text(title, fonts::extra_bold, 0.075f * W, colour), centerX, y);
  return y + 0.09f * W;
}

}  // namespace chidon
