// The private room: the creator's or the joiner's address, the room screen with its four
// waiting-room slots, the creator's start button, and players who leave the room.
#include "game/private_room.h"

#include <algorithm>

#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/player_entry.h"
#include "core/text_fit.h"
#include "core/ui.h"
#include "engine/app.h"
#include "net/protocol/match_paths.h"
#include "net/protocol/messages.h"

namespace chidon {

namespace {

const engine::Color kSlotBox{0, 0, 0, 110};

constexpr float kSlotFont = 0.05f, kSlotWidth = 0.7f;

// A slot's text at its full size, brought down only as far as a long name needs.
void show_in_slot(const engine::NodePtr& slot, const std::string& t) {
  slot->font_size = kSlotFont * widthS;
  slot->set_text(t);
  fit_text(slot, kSlotWidth * 0.9f * widthS);
}

void heading(const engine::NodePtr& screen, const std::string& t, float y) {
  put(screen, engine::text(t, fonts::extra_bold, 0.06f * widthS, colors::cyan), centerX, y);
}
}  // namespace

std::string GamePrivate::room_name() const {
  const auto it = params().find("gamechannel");
  return it != params().end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::vector<std::string> GamePrivate::slot_texts() const {
  std::vector<std::string> out;
  for (const auto& s : slots_)
    if (s) out.push_back(s->text);
  return out;
}

void GamePrivate::begin() {
  read_profile();
  const std::string path = creator() ? protocol::room_create_path(own_, avatar_)
                                     : protocol::room_join_path(room_name(), own_, avatar_);
  connect(server_addresses.private_rooms, path);
}

void GamePrivate::opened() {
  const float w = widthS;
  auto screen = engine::group();
  add_back_button(screen);
  heading(screen, "שם החדר:", centerY - 0.6f * w);

  auto room = engine::text(room_name(), fonts::bold, 0.075f * w, colors::white);
  room->rtl = false;
  fit_text(room, 0.85f * w);
  room->name = "room";
  put(screen, room, centerX, centerY - 0.48f * w);

  heading(screen, "שחקנים:", centerY - 0.31f * w);
  const float box_w = kSlotWidth * w, box_h = 0.095f * w, pitch = 0.115f * w;
  for (int i = 0; i < kRoomSlots; ++i) {
    const float y = centerY - 0.18f * w + pitch * float(i);
    put(screen, engine::rect(box_w, box_h, kSlotBox, box_h / 2), centerX, y);
    auto slot = engine::text("", fonts::regular, kSlotFont * w, colors::white);
    slot->rtl = false;
    show_in_slot(slot, i == 0 ? own_ : kEmptySlot);
    slot->name = "slot" + std::to_string(i + 1);
    put(screen, slot, centerX, y);
    slots_[std::size_t(i)] = slot;
  }

  const float foot = centerY + 0.5f * w;
  if (creator()) {
    auto start = engine::image("ui/startgame.png", 0.55f * w, 0);
    start->name = "start";
    make_button(start, guard([this] {
                  if (connected()) send(protocol::game_creator_game_start_message());
                }),
                {.click = true, .enabled = [this] { return !ended(); }});
    put(screen, start, centerX, foot);
  } else {
    auto note = engine::text("יש להמתין שמנהל החדר יתחיל את המשחק", fonts::bold, 0.05f * w,
                             colors::white, engine::Align::Center, 0.85f * w);
    note->name = "note";
    put(screen, note, centerX, foot);
  }
  // The connecting text stops here and goes with its screen.
  show_pre_start(screen);
}

void GamePrivate::users_update(const nlohmann::json& message) {
  const auto players = message.find("players");
  if (players == message.end() || !players->is_array()) return;
  // The latest list is who is present: a member who left and joined again is waited for and
  // shown like everyone else, or this game would run ahead of the server.
  for (const auto& entry : *players)
    if (auto name = member_nickname(entry)) std::erase(left_, *name);
  if (!slots_[0]) return;
  const std::size_t n = std::min<std::size_t>(players->size(), kRoomSlots);
  for (std::size_t i = 0; i < n; ++i) {
    if (auto name = member_nickname((*players)[i])) show_in_slot(slots_[i], *name);
  }
}

void GamePrivate::user_exit(const nlohmann::json& message) {
  const auto source = message.find("source");
  if (source == message.end() || !source->is_string()) return;
  const std::string who = bounded_nickname(source->get<std::string>());
  left_.push_back(who);

  mark_left(who);
  for (const auto& slot : slots_)
    if (slot && slot->text == who) show_in_slot(slot, kEmptySlot);
}

void GamePrivate::mark_left(const std::string& who) {
  auto avatar = match_screen().avatar_of(who);
  if (!avatar || !avatar->parent) return;
  // The nickname sits in the same column as the avatar, on the bar.
  for (const auto& n : avatar->parent->children) {
    if (n->kind == engine::NodeKind::Text && n->text == who && n->x == avatar->x) {
      n->set_text(kLeftMark);
      avatar->alpha = 0.5f;
    }
  }
}

void GamePrivate::match_built() {
  // Someone who left while the room screen faded out is marked as the bar appears.
  for (const auto& who : left_) mark_left(who);
}

bool GamePrivate::waited_for(const nlohmann::json& entry) const {
  const std::string name = entry_nickname(entry);
  return name == own_nickname() || std::find(left_.begin(), left_.end(), name) == left_.end();
}

}  // namespace chidon
