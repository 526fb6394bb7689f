// The home screen's visit: lobby music, the help or rating rule, the header with the avatar and
// the balances, and the page switch.
#include "screens/home_screen.h"

#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/player_entry.h"
#include "core/profile.h"
#include "core/text_fit.h"
#include "core/ui.h"
#include "engine/app.h"
#include "screens/home_pages.h"
#include "screens/widgets.h"

namespace chidon {

namespace {

// The top colour of ui/top_bar.png, filling the strip above it under a tall top inset.
constexpr engine::Color kBarTop{70, 90, 235, 255};

}  // namespace

HomeScreen* current_home() {
  return dynamic_cast<HomeScreen*>(engine::app().scenes.current());
}

HomeScreen::~HomeScreen() {
  drop_coins_figure();
}

void HomeScreen::will_show() {
  play_music(lobby_music);
  pages_ = engine::group();
  top_ = engine::group();
  apply_visit_rule();
  build_header();
  view()->insert(pages_);
  view()->insert(top_);
  input_ = true;
  show_page("home");
}

void HomeScreen::did_show() {
  // The screens opened from here most, made ready while the menu waits for the player's choice:
  // the settings overlay's avatars and the quiz's background are too many or too large to read
  // in the frame that opens them.
  auto& a = engine::app();
  for (const char* next : {"gameAlone", "settingsOverlay"}) a.prepare(a.scenes.preview(next));
}

void HomeScreen::will_hide() {
  input_ = false;
  drop_coins_figure();
}

void HomeScreen::drop_coins_figure() {
  if (coins_ && global_text_object.lock() == coins_) global_text_object.reset();
}

void HomeScreen::overlay_closing(const std::string&) {
  if (live()) updateAvatar();
}

void HomeScreen::apply_visit_rule() {
  auto& scenes = engine::app().scenes;
  auto& p = profile();
  ++user_in_game_counter;
  if (first_load) {
    const std::string fivestars = p.load("fivestars.txt");
    if (p.load("first_time_in.txt") != "no") {
      p.save("first_time_in.txt", "no");
      scenes.show_overlay("helpOverlay", 300);
    } else if (fivestars != "yes") {
      scenes.show_overlay("fivestartOverlay", 300);
    }
    first_load = false;
  } else if (user_in_game_counter > 5) {
    user_in_game_counter = 0;
    scenes.show_overlay("fivestartOverlay", 300);
  }
}

void HomeScreen::build_header() {
  const float W = widthS, L = layout::left();
  auto& p = profile();
  auto header = engine::group();
  view()->insert(header);

  auto bar = engine::image("ui/top_bar.png", W, 0);
  bar->anchor_y = 0;
  const float bar_top = layout::top() + topInset - 0.02f * W;
  put(header, bar, centerX, bar_top);
  if (bar_top > layout::top()) {
    auto strip = engine::rect(W, bar_top - layout::top() + 1, kBarTop);
    strip->anchor_y = 0;
    put(header, strip, centerX, layout::top());
  }
  page_top_ = bar_top + bar->h + 0.01f * W;
  const float hy = home_header_y();

  auto settings = put(header, engine::image("ui/settings.png", 0.12f * W, 0), L + 0.085f * W, hy);
  make_button(settings, [] { engine::app().scenes.show_overlay("settingsOverlay", 300); },
              {.enabled = [this] { return input_; }});
  home_logo(header);

  // The balances, each in its box with its icon at the box's right end.
  const float box_x = L + 0.61f * W, box_w = 0.28f * W;
  struct Box {
    const char* bg;
    const char* icon;
    long long value;
    engine::Color colour;
    float y;
  };
  const Box boxes[] = {
      {"ui/money_bg.png", "ui/coin.png", p.coins(), colors::gold, hy - 0.05f * W},
      {"ui/wins_bg.png", "ui/wins.png", p.number("wins.txt", 0, true), colors::green,
       hy + 0.05f * W},
  };
  for (const Box& b : boxes) {
    put(header, engine::image(b.bg, box_w, 0), box_x, b.y);
    put(header, engine::image(b.icon, 0.08f * W, 0), box_x + box_w / 2 - 0.03f * W, b.y);
    auto figure =
        put(header, engine::text(with_separators(b.value), fonts::bold, 0.045f * W, b.colour),
            box_x - 0.03f * W, b.y);
    fit_text(figure, 0.18f * W);
    if (b.colour == colors::gold) coins_ = figure;
  }
  global_text_object = coins_;

  put(header, engine::image("ui/image_bg.png", 0.19f * W, 0), L + 0.885f * W, hy);
  // Drawn at about twice the sheet's 90 px frames: the avatar's own, larger image stays sharp.
  const float side = 0.16f * W;
  avatar_ = put(header, engine::image(avatar_resource(profile().avatar()), side, side),
                L + 0.885f * W, hy);
  avatar_->name = "useravatar";
}

void HomeScreen::updateAvatar() {
  if (avatar_) avatar_->resource = avatar_resource(profile().avatar());
}

bool HomeScreen::can_stake() const {
  return profile().coins() >= game_cost;
}

void HomeScreen::show_page(const std::string& page) {
  const int serial = ++switch_serial_;
  auto build = [this, page, serial] {
    if (serial == switch_serial_) build_page(page);
  };
  if (!page_) return build();
  fade(page_, 0, 100, 0, guard(build));
}

void HomeScreen::build_page(const std::string& page) {
  if (page_) page_->remove_self();
  page_ = engine::group();
  page_->name = page;
  pages_->insert(page_);
  page_name_ = page;
  if (page == "leaderboard")
    build_leaderboard_page(*this, page_);
  else if (page == "shop")
    build_shop_page(*this, page_);
  else if (page == "privategame")
    build_private_page(*this, page_);
  else
    build_menu_page(*this, page_);
}

}  // namespace chidon
