// gameOver: the results screen that ends every game. It settles the Game result in the profile
// (best score, coins, wins), reports a match win, and shows one of its four layouts.
#pragma once

#include <string>

#include "core/colors.h"
#include "engine/scene.h"
#include "screens/game_over_rules.h"

namespace chidon {

class GameOver : public engine::Scene {
 public:
  void will_show() override;
  void did_show() override;

  const Settlement& settlement() const { return settlement_; }

 private:
  // Profile writes and the win report; returns the best score as stored, for the solo label.
  std::string settle_profile(const std::string& self);
  void build_cancelled(const std::string& self);
  void build_solo(const std::string& best_text);
  void build_two_player();
  void build_ranked();
  void build_top();
  // The own avatar on its frame at `y`, and under it a dark box holding `caption`.
  engine::NodePtr own_avatar(float y, engine::NodePtr caption);
  engine::NodePtr badge(const std::string& resource, const std::string& amount, engine::Color color,
                        float x, float y, float width);
  engine::NodePtr pulsing_headline(const std::string& resource, float y, float from_width,
                                   float to_width, engine::Ms cycle);

  Settlement settlement_;
  bool leaving_ = false;
};

}  // namespace chidon
