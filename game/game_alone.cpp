// The solo game: the engine's frame and questions, the player's avatar with the running score
// under it, and the score handed on once the tenth question is over.
#include "game/game_alone.h"

#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/player_entry.h"
#include "core/profile.h"
#include "core/ui.h"
#include "engine/random.h"

namespace chidon {

void GameAlone::will_show() {
  QuizHooks hooks;
  hooks.answer = [this](bool, int points) { score_ += points; };
  hooks.time_out = [this] { quiz_->local_time_out(); };
  hooks.question_start = [this](int) {
    if (score_ > shown_) score_count_up(shown_score_, shown_, score_);
    shown_ = score_;
  };
  hooks.end = [this](const std::optional<std::string>&) { end(); };
  quiz_ = std::make_unique<QuizEngine>(*this, QuizOptions::solo(), std::move(hooks));
  quiz_->build_background();
}

void GameAlone::did_show() {
  QuizEngine::start_battle_music();
  quiz_->set_questions(draw_game_questions(questions_lvls_ids, engine::random()));
  quiz_->build_header();
  auto avatar = build_foot();
  quiz_->set_floor(avatar->y - avatar->h / 2 - 0.02f * widthS);
  quiz_->showQuestionObjects();
}

bool GameAlone::preview() {
  QuizEngine quiz(*this, QuizOptions::solo(), {});
  auto avatar = build_foot();
  quiz.set_floor(avatar->y - avatar->h / 2 - 0.02f * widthS);
  quiz.build_preview();
  return true;
}

// The player's avatar with the running score under it, at the foot of the screen; returns the
// avatar.
engine::NodePtr GameAlone::build_foot() {
  const float w = widthS, size = 0.24f * w;
  const float box_h = 0.09f * w, box_y = layout::bottom() - 0.05f * w - box_h / 2;
  auto avatar = put(view(), engine::image(avatar_resource(profile().avatar()), size, size), centerX,
                    box_y - box_h / 2 - size / 2 + 0.02f * w);
  put(view(), engine::rect(0.34f * w, box_h, {0, 0, 0, 150}, 0.02f * w), centerX, box_y);
  shown_score_ = engine::text("0", fonts::regular, 0.055f * w, {255, 255, 255, 255});
  shown_score_->rtl = false;
  shown_score_->name = "score";
  put(view(), shown_score_, centerX, box_y);
  return avatar;
}

void GameAlone::end() {
  // The total includes the last question's points, which the screen never counted up.
  leave_to("gameOver", {{"gametype", "alone"}, {"gamedetails", {{"score", score_}}}});
}

}  // namespace chidon
