// The random match: the walk through the random-match servers, the searching screen, the
// hand-over to the simulated opponent, and an opponent who leaves but whose total goes on.
#include "game/random_match.h"

#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/player_entry.h"
#include "core/text_fit.h"
#include "core/ui.h"
#include "engine/app.h"
#include "net/protocol/avatars.h"
#include "net/protocol/match_paths.h"

namespace chidon {

namespace {}

int departed_opponent_gain(engine::Random& rng) {
  return rng.range(1, 3) == 2 ? rng.range(600, 950) : 0;
}

void add_departed_bonus(nlohmann::json& players, const std::string& own, long long& bonus,
                        engine::Random& rng) {
  if (!players.is_array()) return;
  for (auto& entry : players) {
    if (!entry.is_object() || entry_nickname(entry) == own) continue;
    bonus += departed_opponent_gain(rng);
    entry["score"] = entry_score(entry) + bonus;
  }
}

void GameRandom::begin() {
  read_profile();
  const std::size_t servers = server_addresses.random_rooms.size();
  if (servers == 0) return leave_for("gameFake");
  connect_current();
  // A failure moves on early without restarting this rhythm; one firing more than there
  // were servers is always enough to walk past the end of the list.
  engine::app().loop.timer(kServerTimerMs, guard([this] { next_server(); }), int(servers) + 1,
                           kServerTimerTag);
}

void GameRandom::connect_current() {
  const auto& hosts = server_addresses.random_rooms;
  connect(hosts[std::size_t(index_ - 1)], protocol::random_path(own_, avatar_));
}

void GameRandom::next_server() {
  if (ended() || started()) return;
  drop_connection();
  ++index_;
  // The list may have been replaced since the last move: it is read afresh.
  if (std::size_t(index_) <= server_addresses.random_rooms.size()) return connect_current();
  leave_for("gameFake");
}

void GameRandom::opened() {
  const float w = widthS;
  auto& loop = engine::app().loop;
  auto screen = engine::group();
  add_back_button(screen);

  auto name = engine::text(own_, fonts::bold, 0.06f * w, colors::white);
  name->rtl = false;
  fit_text(name, 0.8f * w);
  put(screen, name, centerX, centerY - 0.54f * w);

  const float avatar = 0.3f * w;
  put(screen, engine::image(avatar_resource(avatar_), avatar, avatar), centerX,
      centerY - 0.32f * w);
  put(screen, engine::text("נגד", fonts::extra_bold, 0.07f * w, {111, 239, 242, 255}), centerX,
      centerY - 0.09f * w);

  // Shown at over three times the sheet's 90 px frames: each avatar's own image, not the sheet.
  auto other = engine::image(avatar_image(1), avatar, avatar);
  other->name = "opponent";
  put(screen, other, centerX, centerY + 0.16f * w);

  auto glass = engine::image("ui/search.png", 0.2f * w, 0);
  const float sway = 0.09f * w;
  glass->rotation = -25;
  glass->name = "magnifier";
  put(screen, glass, other->x - sway, other->y + 0.02f * w);

  if (const auto& status = status_text()) put(screen, status, status->x, centerY + 0.5f * w);
  // The earlier screen's animations stop here; this one's start after.
  show_pre_start(screen);
  cycle_status(kSearchingTexts);

  const engine::Ms since = loop.now();
  std::weak_ptr<engine::Node> weak = other;
  loop.timer(
      20,
      [weak, since] {
        const engine::Ms into_run = (engine::app().loop.now() - since) % kAvatarRunMs;
        if (auto n = weak.lock())
          n->resource = avatar_image(into_run * protocol::kAvatarCount / kAvatarRunMs + 1);
      },
      0, kLoaderTag);

  engine::TweenSpec s;
  s.target = glass;
  s.x = other->x + sway;
  s.time = kSwayMs;
  s.iterations = 0;
  s.easing = engine::Easing::ThereAndBack;
  s.tag = kLoaderTag;
  s.on_repeat = [] { play_sound("sounds/searching.wav"); };
  loop.tweens().to(std::move(s));
}

void GameRandom::match_started() {
  engine::app().loop.tweens().cancel_tag(kServerTimerTag);
}

void GameRandom::user_exit(const nlohmann::json&) {
  if (started()) opponent_present_ = false;
}

bool GameRandom::waited_for(const nlohmann::json& entry) const {
  return opponent_present_ || entry_nickname(entry) == own_nickname();
}

void GameRandom::players_arrived(nlohmann::json& players) {
  if (!opponent_present_) add_departed_bonus(players, own_nickname(), bonus_, engine::random());
}

}  // namespace chidon
