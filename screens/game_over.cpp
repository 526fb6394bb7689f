// The results screen: settles the Game result once the screen has fully appeared, then lays out
// the cancellation notice, the solo result, the two cards of a random match or a private room's
// ranked rows, under the logo and the back button.
#include "screens/game_over.h"

#include "core/account_token.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/player_entry.h"
#include "core/profile.h"
#include "core/text_fit.h"
#include "core/ui.h"
#include "engine/app.h"
#include "net/account.h"
#include "screens/widgets.h"

namespace chidon {

namespace {

const engine::Color kDarkBox{0, 0, 0, 150};

engine::NodePtr plain_text(const std::string& t, const char* font, float size, engine::Color c) {
  auto n = engine::text(t, font, size, c);
  n->rtl = false;  // numbers, signs and nicknames: left to right
  return n;
}

std::string signed_amount(char sign, long long amount) {
  return std::string(1, sign) + std::to_string(amount);
}

}  // namespace

void GameOver::will_show() {
  pulsing_background(view());
}

void GameOver::did_show() {
  const std::string gametype = params().contains("gametype") && params()["gametype"].is_string()
                                   ? params()["gametype"].get<std::string>()
                                   : std::string();
  const nlohmann::json details =
      params().contains("gamedetails") ? params()["gamedetails"] : nlohmann::json();
  auto& p = profile();
  // The solo layout needs no nickname, so it never makes a guest name.
  const bool solo = details.is_object() && gametype == "alone";
  const std::string self = solo ? std::string() : p.username();
  const long long best = solo ? p.number("highscore.txt", 0, true) : 0;
  settlement_ = settle(gametype, details, self, best, game_cost);
  const std::string best_text = settle_profile(self);

  switch (settlement_.layout) {
    case ResultLayout::Cancelled:
      build_cancelled(self);
      break;
    case ResultLayout::Solo:
      build_solo(best_text);
      break;
    case ResultLayout::TwoPlayer:
      build_two_player();
      break;
    case ResultLayout::Ranked:
      build_ranked();
      break;
  }
  build_top();
}

std::string GameOver::settle_profile(const std::string& self) {
  auto& p = profile();
  const auto& s = settlement_;
  engine::app().audio->stop(music_channel);
  if (s.coins != 0) p.credit_coins(s.coins);
  std::string best_text;
  if (s.layout == ResultLayout::Solo) {
    if (s.new_record) p.save("highscore.txt", s.score);
    best_text = p.load("highscore.txt");
  }
  if (s.wins > 0) {
    p.save("wins.txt", p.number("wins.txt", 0, false) + s.wins);
    // The reply is not awaited; a token it carries (a guest's first report) is kept for the
    // next reports, and only the profile is touched, so leaving the screen early is harmless.
    account::report_win(
        engine::app().http, server_addresses.auth, self, p.load("wins.txt"), token_for(p, self),
        [self](const std::string& fresh) { keep_claimed_token(profile(), self, fresh); });
  }
  play_sound(s.sound);
  return best_text;
}

engine::NodePtr GameOver::own_avatar(float y, engine::NodePtr caption) {
  const float w = widthS, size = 0.38f * w;
  put(view(), engine::image("ui/userimagebg.png", size, size), centerX, y);
  put(view(), engine::image(avatar_resource(profile().avatar()), size * 0.8f, size * 0.8f), centerX,
      y);
  const float box_y = y + size / 2 + 0.075f * w;
  put(view(), engine::rect(0.5f * w, 0.11f * w, kDarkBox, 0.02f * w), centerX, box_y);
  fit_text(caption, 0.46f * w);
  return put(view(), caption, centerX, box_y);
}

engine::NodePtr GameOver::badge(const std::string& resource, const std::string& amount,
                                engine::Color color, float x, float y, float width) {
  put(view(), engine::image(resource, width, 0), x, y);
  // The icon fills the left end of the badge; the amount sits in the band to its right.
  auto t = plain_text(amount, fonts::bold, width * 0.17f, color);
  fit_text(t, width * 0.5f);
  t->name = "badge";
  put(view(), t, x + width * 0.185f, y);
  // The losses' red on the navy badge reads at under 3:1.
  if (color == colors::red) plate_under(t);
  return t;
}

engine::NodePtr GameOver::pulsing_headline(const std::string& resource, float y, float from_width,
                                           float to_width, engine::Ms cycle) {
  auto img = put(view(), engine::image(resource, from_width, 0), centerX, y);
  engine::TweenSpec pulse;
  pulse.target = img;
  pulse.xscale = pulse.yscale = to_width / from_width;
  pulse.time = cycle;
  pulse.iterations = 0;
  pulse.easing = engine::Easing::ThereAndBack;
  engine::app().loop.tweens().to(std::move(pulse));
  return img;
}

void GameOver::build_cancelled(const std::string& self) {
  const float w = widthS;
  auto name = own_avatar(layout::header_y() + 0.45f * w,
                         plain_text(self, fonts::regular, 0.05f * w, colors::white));
  const float box_y = name->y;

  auto heading =
      put(view(), engine::text("המשחק התבטל", fonts::extra_bold, 0.075f * w, colors::white),
          centerX, box_y + 0.17f * w);
  auto reason = put(view(),
                    engine::text(settlement_.cancellation.text, fonts::regular, 0.055f * w,
                                 colors::white, engine::Align::Center, 0.9f * w),
                    centerX, heading->y + 0.1f * w);
  if (settlement_.cancellation.refund)
    badge("ui/moneyrewardbg.png", signed_amount('+', game_cost), colors::gold, centerX,
          reason->y + 0.16f * w, 0.34f * w);
}

void GameOver::build_solo(const std::string& best_text) {
  const float w = widthS, y0 = layout::header_y();
  const auto& s = settlement_;
  if (s.new_record) pulsing_headline("ui/newrecordtext.png", y0 + 0.28f * w, w * 2 / 3, w, 3000);
  auto score =
      own_avatar(y0 + 0.7f * w, plain_text(std::to_string(s.score), fonts::bold, 0.065f * w,
                                           s.new_record ? colors::gold : colors::white));
  score->name = "score";
  const float box_y = score->y;
  if (s.new_record)
    badge("ui/moneyrewardbg.png", signed_amount('+', game_cost), colors::gold, centerX,
          box_y + 0.16f * w, 0.34f * w);
  auto label = engine::text("שיא: " + best_text, fonts::regular, 0.055f * w, colors::white);
  label->name = "best";
  put(view(), label, centerX, box_y + 0.31f * w);
}

void GameOver::build_two_player() {
  const float w = widthS, y0 = layout::header_y();
  const auto& s = settlement_;
  pulsing_headline(s.headline, y0 + 0.26f * w, 0.7f * w, 0.9f * w, 5000);
  const std::size_t n = std::max<std::size_t>(s.players.size(), 1);
  const float card_w = std::min(0.44f * w, 0.96f * w / float(n) - 0.02f * w);
  const float pitch = card_w + 0.04f * w;
  const float card_top = y0 + 0.52f * w;
  for (std::size_t i = 0; i < s.players.size(); ++i) {
    const auto& entry = s.players[i];
    const bool winner = s.winner == i;
    const float x = centerX + (float(i) - float(n - 1) / 2) * pitch;
    auto card = engine::image(winner ? "ui/winnerbg.png" : "ui/loserbg.png", card_w, 0);
    const float card_h = card->h;
    put(view(), card, x, card_top + card_h / 2);
    const float avatar_size = card_w * 0.58f;
    auto avatar = put(view(), engine::image(entry_avatar(entry), avatar_size, avatar_size), x,
                      card_top + 0.26f * card_h);
    const float box_y = card_top + 0.56f * card_h, box_w = card_w * 0.86f, box_h = 0.19f * card_h;
    put(view(), engine::rect(box_w, box_h, kDarkBox, 0.02f * w), x, box_y);
    auto name = plain_text(entry_nickname(entry), fonts::regular, 0.042f * w, colors::white);
    fit_text(name, box_w * 0.92f);
    put(view(), name, x, box_y - box_h * 0.22f);
    put(view(),
        plain_text(std::to_string(entry_score(entry)), fonts::bold, 0.045f * w, colors::white), x,
        box_y + box_h * 0.24f);
    const float badge_w = card_w * 0.5f;
    if (winner) {
      put(view(), engine::image("ui/crown.png", 0.16f * w, 0), x,
          avatar->y - avatar_size / 2 - 0.01f * w);
      badge("ui/moneyrewardbg.png", signed_amount('+', game_cost), colors::gold, x,
            card_top + 0.74f * card_h, badge_w);
      badge("ui/winsrewardbg.png", "+1", colors::green, x, card_top + 0.88f * card_h, badge_w);
    } else {
      badge("ui/moneyrewardbg.png", signed_amount('-', game_cost), colors::red, x,
            card_top + 0.74f * card_h, badge_w);
    }
  }
}

void GameOver::build_ranked() {
  const float w = widthS;
  const auto& s = settlement_;
  pulsing_headline(s.headline, layout::header_y() + 0.26f * w, 0.7f * w, 0.9f * w, 5000);
  const float row_w = 0.94f * w, row_h = 0.15f * w, gap = 0.025f * w;
  const float list_h = float(s.order.size()) * (row_h + gap) - gap;
  const float right = centerX + row_w / 2, left = centerX - row_w / 2;
  const engine::Color place_colors[] = {colors::gold, colors::silver, colors::bronze};
  const long long pot = game_cost * (long long)s.players.size();
  for (std::size_t place = 0; place < s.order.size(); ++place) {
    const auto& entry = s.players[s.order[place]];
    const float y = centerY - list_h / 2 + row_h / 2 + float(place) * (row_h + gap);
    const engine::Color ink = place < 3 ? place_colors[place] : colors::white;
    const char* face = place == 0 ? fonts::bold : fonts::regular;
    auto row = engine::group();
    row->alpha = 0;
    row->name = "row";
    view()->insert(row);

    auto bar = engine::rect(row_w, row_h, colors::row_blue, 0.02f * w);
    bar->wipe = engine::Node::Wipe::ToLeft;
    put(row, bar, centerX, y);
    // On the blue bar the bronze, the red and the coloured texts where the bar fades out read
    // under 4.5:1: every coloured text of a row stands on a plate.
    plate_under(put(row, plain_text("#" + std::to_string(place + 1), face, 0.05f * w, ink),
                    right - 0.06f * w, y));
    put(row, engine::image(entry_avatar(entry), 0.11f * w, 0.11f * w), right - 0.17f * w, y);
    auto name = plain_text(entry_nickname(entry), face, 0.042f * w, ink);
    fit_text(name, 0.27f * w);
    name->anchor_x = 1;
    plate_under(put(row, name, right - 0.25f * w, y - 0.03f * w));
    auto score = plain_text(std::to_string(entry_score(entry)), face, 0.038f * w, colors::white);
    score->anchor_x = 1;
    put(row, score, name->x, y + 0.035f * w);

    const float icon = 0.07f * w;
    auto coin = put(row, engine::image("ui/coin.png", icon, icon), left + 0.06f * w, y);
    const bool first = place == 0;
    auto amount = plain_text(first ? signed_amount('+', pot) : signed_amount('-', game_cost),
                             fonts::bold, 0.042f * w, first ? colors::gold : colors::red);
    amount->anchor_x = 0;
    plate_under(put(row, amount, coin->x + icon * 0.65f, y));
    if (first) {
      auto wins = put(row, engine::image("ui/wins.png", icon, icon), left + 0.27f * w, y);
      auto plus = plain_text("+1", fonts::bold, 0.042f * w, colors::green);
      plus->anchor_x = 0;
      plate_under(put(row, plus, wins->x + icon * 0.65f, y));
    }
    fade(row, 1, 100, engine::Ms(place) * 50);
  }
}

void GameOver::build_top() {
  put(view(), engine::image("ui/logo.png", layout::logo_width(), 0), centerX, layout::header_y());
  // Off once it has acted, so that a second release during the fade out neither clicks nor
  // leaves again.
  back_button(
      view(),
      [this] {
        leaving_ = true;
        leave_to("homeScreen");
      },
      [this] { return !leaving_; });
}

}  // namespace chidon
