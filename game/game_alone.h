// gameAlone: the solo game, ten questions against the clock and nothing else; its total score
// goes to the results screen, which keeps the best.
#pragma once

#include <memory>

#include "engine/scene.h"
#include "game/quiz_engine.h"

namespace chidon {

class GameAlone : public engine::Scene {
 public:
  void will_show() override;
  void did_show() override;
  bool preview() override;

  long long score() const { return score_; }
  QuizEngine& quiz() { return *quiz_; }

 private:
  void end();
  engine::NodePtr build_foot();

  std::unique_ptr<QuizEngine> quiz_;
  engine::NodePtr shown_score_;
  long long score_ = 0;
  long long shown_ = 0;
};

}  // namespace chidon
