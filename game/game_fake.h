// gameFake: a match against an opponent made up on the device when matchmaking found nobody,
// played and paid like a random match; the opponent answers by the fixed chances below.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/random.h"
#include "engine/scene.h"
#include "game/match_screen.h"
#include "game/quiz_engine.h"

namespace chidon {

// A name from `names`, every entry equally likely, drawn again while it equals the player's
// own (two entries with one nickname could not be told apart). With no other name to draw,
// a made-up one that still differs from the player's.
std::string draw_opponent_name(const std::vector<std::string>& names, const std::string& own,
                               engine::Random& rng);
// The opponent's avatar: 1 to 130.
int draw_opponent_pic(engine::Random& rng);
// What the opponent gains on question `question_number` once the player has answered it: always
// something on questions 1 and 2, then one time in four; 700 to 980 when it scores, else 0.
int opponent_gain(int question_number, engine::Random& rng);

class GameFake : public engine::Scene {
 public:
  void will_show() override;
  void did_show() override;

  const nlohmann::json& record() const { return record_; }
  const std::string& own_nickname() const { return own_; }
  QuizEngine& quiz() { return *quiz_; }
  MatchScreen& match_screen() { return *match_; }

 private:
  void answered(bool right, int points);
  void end(const std::optional<std::string>& code);

  std::unique_ptr<QuizEngine> quiz_;
  std::unique_ptr<MatchScreen> match_;
  nlohmann::json record_;
  std::string own_;
  bool ended_ = false;
};

}  // namespace chidon
