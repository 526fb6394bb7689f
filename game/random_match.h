// gameRandom: a match against one opponent that a random-match server finds, trying the servers
// in list order on a 40-second rhythm and handing over to the simulated opponent when none does.
#pragma once

#include <nlohmann/json.hpp>

#include "engine/random.h"
#include "game/online_match.h"

namespace chidon {

inline const std::string kServerTimerTag = "try_reconnect";
inline constexpr engine::Ms kServerTimerMs = 40000;
inline constexpr engine::Ms kAvatarRunMs = 10000;  // one run through all the avatars
inline constexpr engine::Ms kSwayMs = 2000;

// What a departed opponent gains on one game_update: one time in three, 600 to 950.
int departed_opponent_gain(engine::Random& rng);

// Once the opponent has left, every entry but the player's own shows the score the server
// gave it plus the bonus, which may first grow by a draw for that entry.
void add_departed_bonus(nlohmann::json& players, const std::string& own, long long& bonus,
                        engine::Random& rng);

class GameRandom : public OnlineMatch {
 public:
  GameRandom() : OnlineMatch(OnlineMode::Random) {}

  // 1 for the first server of the list.
  int server_index() const { return index_; }
  bool opponent_present() const { return opponent_present_; }
  long long simulated_bonus() const { return bonus_; }

 protected:
  std::string gametype() const override { return "random"; }
  const TextCycle& waiting_texts() const override { return kWaitingOpponentTexts; }
  void begin() override;
  void opened() override;
  void next_server() override;
  void match_started() override;
  void user_exit(const nlohmann::json& message) override;
  bool waited_for(const nlohmann::json& entry) const override;
  void players_arrived(nlohmann::json& players) override;

 private:
  void connect_current();

  int index_ = 1;
  bool opponent_present_ = true;
  long long bonus_ = 0;
};

}  // namespace chidon
