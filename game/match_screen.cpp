// The players bar and its crown, the chat button's open and closed states with the emoji bar's
// timed fades, and the emoji bubbles that each live out their own hold and fade.
#include "game/match_screen.h"

#include <algorithm>

#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/player_entry.h"
#include "core/profile.h"
#include "core/text_fit.h"
#include "core/ui.h"
#include "engine/app.h"
#include "engine/text.h"
#include "game/quiz_engine.h"
#include "net/protocol/messages.h"
#include "net/protocol/names.h"

namespace chidon {

namespace {
const std::string kEmojiTag = "emoji";
const engine::Color kNameBox{0, 0, 0, 150};
}  // namespace

namespace {

// The widest names a match can show: a guest name of the most digits, and a typed nickname of
// the most characters, all of the widest letter or digit.
std::vector<std::string> widest_names(const char* font, float size) {
  auto width = [&](const std::string& t) { return engine::layout_text(t, font, size, 0, false).w; };
  char widest = '0', widest_digit = '0';
  for (char c = '0'; c <= 'z'; c = c == '9' ? 'a' : char(c + 1)) {
    if (width(std::string(1, c)) > width(std::string(1, widest))) widest = c;
    if (c <= '9' && width(std::string(1, c)) > width(std::string(1, widest_digit)))
      widest_digit = c;
  }
  return {std::string(protocol::kGuestPrefix) +
              std::string(protocol::kLongestName - protocol::kGuestPrefix.size(), widest_digit),
          std::string(protocol::kMaxNicknameBytes, widest)};
}

}  // namespace

NameStyle players_bar_names(float name_w, float base_size) {
  const auto names = widest_names(fonts::regular, base_size);
  NameStyle style;
  for (float size = base_size;; size *= 0.95f) {
    int lines = 1;
    bool fits = true;
    for (const auto& name : names) {
      const auto l = engine::layout_text(name, fonts::regular, size, name_w, false);
      lines = std::max(lines, int(l.lines.size()));
      fits = fits && l.lines.size() <= 2 && l.w <= name_w;
      style.line_h = l.line_h;
    }
    style.size = size, style.lines = lines;
    if (fits || size < base_size * 0.3f) return style;
  }
}

void MatchScreen::build(const nlohmann::json& players, EmojiChosen emoji_chosen) {
  emoji_chosen_ = std::move(emoji_chosen);
  const float w = widthS;
  const std::size_t n = players.is_array() ? std::max<std::size_t>(players.size(), 1) : 1;
  const float span = 0.98f * w;
  slot_w_ = span / float(n);
  const float slot_w = slot_w_;
  avatar_size_ = std::min(0.22f * w, slot_w * 0.85f);
  const float box_w = std::min(0.4f * w, slot_w * 0.92f), name_w = box_w * 0.92f;
  // One size for every name of the bar, the largest at which the widest name there can be fits
  // on at most two lines; the box holds that many lines above the score.
  const NameStyle names = players_bar_names(name_w, 0.04f * w);
  const float score_h = 0.065f * w, pad = 0.012f * w;
  const float names_h = float(names.lines) * names.line_h;
  const float box_h = std::max(0.13f * w, pad + names_h + score_h);
  const float box_bottom = layout::bottom() - 0.035f * w, box_top = box_bottom - box_h;
  const float box_y = (box_top + box_bottom) / 2;
  box_top_ = box_top;
  // The box crosses only the avatar's lower edge, so the face stays in view.
  const float avatar_y = box_top + 0.0325f * w - avatar_size_ / 2;
  const float names_y = box_top + pad / 2 + names_h / 2, score_y = box_bottom - score_h / 2;

  auto bar = engine::group();
  parent_->insert(bar);
  for (std::size_t i = 0; players.is_array() && i < players.size(); ++i) {
    const auto& entry = players[i];
    const float x = centerX - span / 2 + slot_w * (float(i) + 0.5f);
    Slot slot;
    slot.nickname = entry_nickname(entry);
    slot.avatar =
        put(bar, engine::image(entry_avatar(entry), avatar_size_, avatar_size_), x, avatar_y);
    put(bar, engine::rect(box_w, box_h, kNameBox, 0.02f * w), x, box_y);
    auto name = engine::text(slot.nickname, fonts::regular, names.size, colors::white,
                             engine::Align::Center, name_w);
    name->rtl = false;
    name->name = "nickname";
    // Only a name of a form no server sends could need more room.
    if (name->h > names_h + 0.5f) fit_text(name, name_w, names_h);
    put(bar, name, x, names_y);
    slot.score_text = engine::text("0", fonts::regular, 0.045f * w, colors::white);
    slot.score_text->rtl = false;
    slot.score_text->name = "score";
    put(bar, slot.score_text, x, score_y);
    slots_.push_back(std::move(slot));
  }

  // Before anyone has points the crown waits, unseen, between the avatars.
  crown_ = engine::image("ui/crown.png", 0.15f * w, 0);
  const float avatar_top = avatar_y - avatar_size_ / 2;
  crown_->alpha = 0;
  put(parent_, crown_, centerX, avatar_top - crown_->h * 0.25f);

  const float chat_y = crown_->y - crown_->h / 2 - 0.07f * w;
  chat_ = engine::image("ui/chat.png", 0.12f * w, 0.12f * w);
  chat_->name = "chat";
  make_button(chat_, scene_.guard([this] { toggle_chat(); }));
  put(parent_, chat_, layout::left() + 0.08f * w, chat_y);
  build_emoji_bar(chat_y);

  bubbles_ = engine::group();
  parent_->insert(bubbles_);
}

void MatchScreen::build_emoji_bar(float y) {
  const float w = widthS;
  const float x0 = layout::left() + 0.16f * w, x1 = layout::right() - 0.02f * w;
  const float strip_w = x1 - x0, strip_h = 0.12f * w;
  emoji_bar_ = engine::group();
  emoji_bar_->alpha = 0;
  put(emoji_bar_, engine::rect(strip_w, strip_h, {0, 0, 0, 140}, strip_h / 2), (x0 + x1) / 2, y);
  const float pitch = strip_w / float(protocol::kEmojiNames.size());
  for (std::size_t i = 0; i < protocol::kEmojiNames.size(); ++i) {
    const std::string name(protocol::kEmojiNames[i]);
    auto button = engine::image("emojis/" + name + ".png", 0.095f * w, 0.095f * w);
    button->tag = name;
    make_button(button, scene_.guard([this, name] {
      if (emoji_chosen_) emoji_chosen_(name);
    }),
                {.click = false, .enabled = {}});
    put(emoji_bar_, button, x0 + pitch * (float(i) + 0.5f), y);
  }
  parent_->insert(emoji_bar_);
}

void MatchScreen::toggle_chat() {
  auto& tweens = engine::app().loop.tweens();
  tweens.cancel_tag(kEmojiTag);
  if (chat_open_) {
    chat_open_ = false;
    fade(emoji_bar_, 0, kEmojiBarFadeMs, 0, {}, kEmojiTag);
    return;
  }
  chat_open_ = true;
  fade(emoji_bar_, 1, kEmojiBarFadeMs, 0, {}, kEmojiTag);
  engine::TweenSpec later;
  later.time = 0;
  later.delay = kEmojiBarHoldMs;
  later.tag = kEmojiTag;
  later.on_complete = scene_.guard([this] {
    chat_open_ = false;
    fade(emoji_bar_, 0, kEmojiBarFadeMs, 0, {}, kEmojiTag);
  });
  tweens.to(std::move(later));
}

MatchScreen::Slot* MatchScreen::slot_of(const std::string& nickname) {
  auto it = std::find_if(slots_.begin(), slots_.end(),
                         [&](const Slot& s) { return s.nickname == nickname; });
  return it == slots_.end() ? nullptr : &*it;
}

const MatchScreen::Slot* MatchScreen::slot_of(const std::string& nickname) const {
  return const_cast<MatchScreen*>(this)->slot_of(nickname);
}

engine::NodePtr MatchScreen::avatar_of(const std::string& nickname) const {
  const Slot* s = slot_of(nickname);
  return s ? s->avatar : nullptr;
}

engine::NodePtr MatchScreen::score_text_of(const std::string& nickname) const {
  const Slot* s = slot_of(nickname);
  return s ? s->score_text : nullptr;
}

void MatchScreen::update(const nlohmann::json& players, int question_number) {
  if (!players.is_array() || question_number > kQuestionsPerGame) return;
  for (const auto& entry : players) {
    Slot* slot = slot_of(entry_nickname(entry));
    if (!slot) continue;
    const long long score = entry_score(entry);
    if (score > slot->shown) {
      score_count_up(slot->score_text, slot->shown, score);
      slot->shown = score;
    }
  }
  const auto leader = leading_entry(players);
  if (!leader) return;
  const Slot* target = slot_of(entry_nickname(players[*leader]));
  if (!target) return;
  const int index = int(target - slots_.data());
  if (crown_slot_ != index && question_number > 2) play_sound("sounds/swipe.wav");
  crown_slot_ = index;
  crown_->alpha = 1;
  engine::TweenSpec slide;
  slide.target = crown_;
  slide.x = target->avatar->x;
  slide.time = kCrownSlideMs;
  engine::app().loop.tweens().to(std::move(slide));
}

void MatchScreen::show_emoji(const std::string& nickname, const std::string& emoji) {
  const Slot* slot = slot_of(nickname);
  if (!slot || !protocol::is_emoji_name(emoji)) return;
  play_sound("sounds/emojis/vemo_" + emoji + ".mp3");
  // Above the avatar the crown's row and the open emoji bar leave no room: the bubble sits on the
  // face, between the crown's row and the name box, shifted right as far as its own slot allows
  // and never past the screen's edge.
  const float w = widthS, margin = 0.005f * w;
  const float crown_bottom = crown_->y + crown_->h / 2 + margin;
  const engine::Size native = engine::image_size("emojis/b" + emoji + ".png");
  const float aspect = native.w > 0 ? native.h / native.w : 1;
  const float room_h = std::max(box_top_ - crown_bottom - margin, 0.05f * w);
  const float bubble_w = std::min({0.2f * w, slot_w_ * 0.9f, room_h / aspect});
  auto bubble = engine::image("emojis/b" + emoji + ".png", bubble_w, bubble_w * aspect);
  bubble->name = "bubble";
  const float shift = std::min(avatar_size_ / 2, (slot_w_ - bubble_w) / 2);
  const float x = std::clamp(slot->avatar->x + shift, layout::left() + bubble_w / 2,
                             layout::right() - bubble_w / 2);
  put(bubbles_, bubble, x, crown_bottom + bubble->h / 2);
  std::weak_ptr<engine::Node> weak = bubble;
  fade(bubble, 0, kBubbleFadeMs, kBubbleHoldMs, [weak] {
    if (auto b = weak.lock()) b->remove_self();
  });
}

}  // namespace chidon
