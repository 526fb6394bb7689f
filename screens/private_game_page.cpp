// The private game dialog: join a friend's room by its name, or open a room named after the
// player; both leave for the private room match.
#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/profile.h"
#include "core/ui.h"
#include "engine/app.h"
#include "screens/home_pages.h"
#include "screens/text_rules.h"

namespace chidon {

void build_private_page(HomeScreen& home, const engine::NodePtr& page) {
  const float W = widthS, L = layout::left();
  page->alpha = 0;
  fade(page, 1, 300);
  const float y = page_heading(home, page, "משחק פרטי", colors::cyan);

  auto panel = engine::image("ui/buttons_bg.png", 0.9f * W, 0);
  panel->anchor_y = 0;
  const float top = y + 0.02f * W;
  put(page, panel, centerX, top);
  put(page, engine::text("הצטרפות לחדר קיים", fonts::bold, 0.055f * W, colors::white), centerX,
      top + 0.27f * W);
  const float row_y = top + 0.4f * W;
  put(page, engine::image("ui/textbox.png", 0.5f * W, 0), L + 0.65f * W, row_y);
  auto field =
      put(page, engine::field(0.44f * W, 0.075f * W, "שם החדר", fonts::regular, 0.045f * W),
          L + 0.65f * W, row_y);
  field->on_submit = [](const std::string&) {};  // the return key only puts the keyboard away
  auto join = put(page, engine::image("ui/joinbutt.png", 0.26f * W, 0), L + 0.23f * W, row_y);
  put(page, engine::text("או", fonts::bold, 0.06f * W, colors::white), centerX, top + 0.58f * W);
  auto create =
      put(page, engine::image("ui/createbutt.png", 0.46f * W, 0), centerX, top + 0.75f * W);

  const ButtonOptions when_input{.enabled = [&home] { return home.input(); }};
  std::weak_ptr<engine::Node> weak_field = field;
  make_button(
      join,
      [weak_field] {
        auto f = weak_field.lock();
        const std::string room = f ? normalise_entry(f->text) : std::string();
        if (f) f->remove_self();
        engine::app().platform.hide_keyboard();
        leave_to("gamePrivate", {{"gamechannel", room}, {"clienttype", "slave"}});
      },
      when_input);
  make_button(
      create,
      [weak_field] {
        if (auto f = weak_field.lock()) f->remove_self();
        engine::app().platform.hide_keyboard();
        leave_to("gamePrivate", {{"gamechannel", normalise_entry(profile().username())},
                                 {"clienttype", "creator"}});
      },
      when_input);
}

}  // namespace chidon
