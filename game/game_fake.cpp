// The simulated match: the opponent and the Match record made on the device, the stake, the
// opponent's answers after each of the player's, and the result handed on once.
#include "game/game_fake.h"

#include <algorithm>

#include "core/globals.h"
#include "core/player_entry.h"
#include "core/profile.h"
#include "core/ui.h"

namespace chidon {

std::string draw_opponent_name(const std::vector<std::string>& names, const std::string& own,
                               engine::Random& rng) {
  const bool other_exists =
      std::any_of(names.begin(), names.end(), [&](const std::string& n) { return n != own; });
  if (!other_exists) return own == "player" ? "player1" : "player";
  for (;;) {
    const std::string& name = names[std::size_t(rng.range(0, int(names.size()) - 1))];
    if (name != own) return name;
  }
}

int draw_opponent_pic(engine::Random& rng) {
  return rng.range(1, 130);
}

int opponent_gain(int question_number, engine::Random& rng) {
  const bool scores = question_number <= 2 || rng.range(1, 4) == 3;
  return scores ? rng.range(700, 980) : 0;
}

void GameFake::will_show() {
  QuizHooks hooks;
  hooks.answer = [this](bool right, int points) { answered(right, points); };
  hooks.time_out = [this] { quiz_->local_time_out(); };
  hooks.question_start = [this](int number) { match_->update(record_["players"], number); };
  hooks.end = [this](const std::optional<std::string>& code) { end(code); };
  quiz_ = std::make_unique<QuizEngine>(*this, QuizOptions::local_match(), std::move(hooks));
  match_ = std::make_unique<MatchScreen>(*this);
  quiz_->build_background();
}

void GameFake::did_show() {
  auto& p = profile();
  auto& rng = engine::random();
  own_ = p.username();
  const std::string opponent = draw_opponent_name(fake_names_list, own_, rng);
  const int opponent_pic = draw_opponent_pic(rng);
  const long long own_pic = parse_number(p.avatar()).value_or(kDefaultAvatar);
  record_ = {{"questions", draw_game_questions(questions_lvls_ids, rng)},
             {"players",
              nlohmann::json::array({{{"nickname", opponent}, {"score", 0}, {"pic", opponent_pic}},
                                     {{"nickname", own_}, {"score", 0}, {"pic", own_pic}}})}};
  p.stake_coins(game_cost);
  QuizEngine::start_battle_music();
  quiz_->build_header();
  match_->build(record_["players"],
                [this](const std::string& emoji) { match_->show_emoji(own_, emoji); });
  quiz_->set_floor(match_->top() - 0.02f * widthS);
  quiz_->set_questions(record_["questions"].get<std::vector<std::int64_t>>());
  quiz_->showQuestionObjects();
}

void GameFake::answered(bool right, int points) {
  auto& players = record_["players"];
  if (right)
    for (auto& e : players)
      if (entry_nickname(e) == own_) e["score"] = entry_score(e) + points;
  // The opponent plays every question the player answers, right or wrong.
  const int gain = opponent_gain(quiz_->question_number(), engine::random());
  if (gain > 0)
    for (auto& e : players)
      if (entry_nickname(e) != own_) e["score"] = entry_score(e) + gain;
}

void GameFake::end(const std::optional<std::string>& code) {
  if (ended_) return;
  ended_ = true;
  leave_to("gameOver",
           {{"gametype", "random"}, {"gamedetails", code ? nlohmann::json(*code) : record_}});
}

}  // namespace chidon
