// The login screen's layout, its local checks, the nickname request and the rejection shake.
#include "screens/login_screen.h"

#include "core/account_token.h"
#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/profile.h"
#include "core/ui.h"
#include "engine/app.h"
#include "screens/text_rules.h"
#include "screens/widgets.h"

namespace chidon {

namespace {
constexpr const char* kMessageTag = "loginmessage";
// How long a local check's message stays: long enough to read its few words, short enough that
// the next try is not kept waiting.
constexpr engine::Ms kLocalMessageMs = 2500;
}  // namespace

void LoginScreen::will_show() {
  pulsing_background(view());
}

void LoginScreen::did_show() {
  const float W = widthS;
  put(view(), engine::image("ui/logo.png", 0.6f * W, 0), centerX, centerY - 0.55f * W);
  put(view(), engine::image("ui/choose_nickname_text.png", 0.76f * W, 0), centerX,
      centerY - 0.24f * W);
  message_ = put(view(), engine::text("", fonts::bold, 0.05f * W, colors::red), centerX,
                 centerY - 0.07f * W);
  message_->visible = false;
  // Red on the blue background reads at barely 1.1:1; on the plate it reads.
  message_plate_ = plate_under(message_);
  put(view(), engine::image("ui/textbox.png", 0.8f * W, 0), centerX, centerY + 0.08f * W);
  field_x_ = centerX;
  field_ = put(view(), engine::field(0.72f * W, 0.1f * W, "כינוי", fonts::regular, 0.055f * W),
               field_x_, centerY + 0.08f * W);
  field_->on_submit = [](const std::string&) {};  // the return key only puts the keyboard away
  auto button =
      put(view(), engine::image("ui/loginbutt.png", 0.5f * W, 0), centerX, centerY + 0.34f * W);
  make_button(button, [this] { confirm(); });
}

void LoginScreen::confirm() {
  if (!live() || !field_) return;
  const std::string candidate = normalise_entry(field_->text);
  if (auto problem = nickname_problem(candidate)) {
    show_message(*problem);
    return;
  }
  // Each answer carries its own candidate: with several checks in flight, the one the service
  // accepted is the one stored.
  account::check_nickname(
      engine::app().http, server_addresses.auth, candidate,
      guard([this, candidate](account::NicknameAnswer a, const std::string& token) {
        answered(a, candidate, token);
      }));
}

void LoginScreen::show_message(const std::string& message) {
  auto& tweens = engine::app().loop.tweens();
  tweens.cancel_tag(kMessageTag);
  set_message(message, true);
  engine::app().loop.timer(kLocalMessageMs, guard([this] { set_message("", true); }), 1,
                           kMessageTag);
}

void LoginScreen::set_message(const std::string& message, bool visible) {
  message_->set_text(message);
  message_->visible = visible;
  fit_plate(message_plate_, *message_);
}

void LoginScreen::answered(account::NicknameAnswer answer, const std::string& candidate,
                           const std::string& token) {
  if (answer == account::NicknameAnswer::Taken) return reject("תפוס");
  if (answer == account::NicknameAnswer::Failed) return reject("שרת לא זמין");
  auto& p = profile();
  p.save("username.txt", candidate);
  // The token proves the name is this player's when wins are reported; it is never shown.
  if (!token.empty()) save_token(p, candidate, token);
  field_->remove_self();
  engine::app().platform.hide_keyboard();
  play_sound("sounds/correct.mp3");
  leave_to("homeScreen", {}, 100);
}

void LoginScreen::reject(const std::string& message) {
  auto& a = engine::app();
  a.loop.tweens().cancel_tag(kMessageTag);  // a local check's clearing would cut this one short
  set_message(message, true);
  field_->color = colors::red;
  const float d = widthS / 10;
  const struct {
    float to;
    engine::Ms delay;
  } steps[] = {{field_x_ + d, 0}, {field_x_ - d, 150}, {field_x_, 300}};
  for (auto s : steps) {
    engine::TweenSpec t;
    t.target = field_;
    t.x = s.to;
    t.time = 200;
    t.delay = s.delay;
    a.loop.tweens().to(t);
  }
  a.loop.timer(1100, guard([this] {
                 field_->color = colors::black;
                 field_->text.clear();
                 set_message(message_->text, false);
                 engine::app().loop.tweens().cancel_all();
                 // A later rejection's shake may have been stopped half-way.
                 field_->x = field_x_;
               }));
}

}  // namespace chidon
