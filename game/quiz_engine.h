// The question cycle that every game mode runs: the draw of ten questions, the game frame, the
// clock, the answer and its reveal, the points, and the hooks through which a mode takes part.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/bank/question_bank.h"
#include "core/colors.h"
#include "engine/node.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "engine/tween.h"

namespace chidon {

inline constexpr int kQuestionsPerGame = 10;
inline constexpr int kClockStart = 30;
inline constexpr engine::Ms kClockStep = 1000;
// Every clock step and every timer that belongs to the current question run under this tag.
inline const std::string kTickerTag = "timer_transition";

// Reveal and pacing.
inline constexpr engine::Ms kBarSwapMs = 250;
inline constexpr engine::Ms kBlinkMs = 500;
inline constexpr engine::Ms kHoldMs = 750;
inline constexpr engine::Ms kFadeOutMs = 500;
inline constexpr engine::Ms kFadeInMs = 500;

// The option keys of a question record, in the order the option draw inserts them.
inline constexpr std::array<const char*, 4> kOptionKeys = {"option1", "option2", "option3",
                                                           "rightoption"};

// The ten questions of a game: five of level 1, three of level 2, two of level 3, no id twice.
// A level with too few distinct ids repeats some, and an empty level borrows from the others,
// so a thin question bank still gives a game; an empty bank gives no questions at all.
std::vector<std::int64_t> draw_game_questions(const bank::LevelLists& levels, engine::Random& rng);

// The options from top to bottom: each key inserted at a uniformly drawn place, so each of the
// 24 orders is equally likely.
std::array<std::string, 4> draw_option_order(engine::Random& rng);

// A record's field by option key ("option2", "rightoption"...).
const std::string& option_text(const bank::QuestionRecord& q, const std::string& key);

// Runs a shown score up to `to`: 50 steps of +10, 5 ms apart, then the exact value.
void score_count_up(const engine::NodePtr& score_text, long long from, long long to);

// Local advance: the engine moves to the next question itself. External advance: the mode ends
// each question with finish_question().
enum class Advance { Local, External };

struct QuizOptions {
  Advance advance = Advance::Local;
  int ticker_steps = 32;
  bool watchdog = false;  // the ticker's completion ends the game with "user_exit"

  static QuizOptions solo() { return {Advance::Local, 32, false}; }
  static QuizOptions local_match() { return {Advance::Local, 33, true}; }
  static QuizOptions online_match() { return {Advance::External, 33, true}; }
};

// The mode's part; every hook may be left empty.
struct QuizHooks {
  std::function<void(bool right, int points)> answer;
  std::function<void(int clock)> tick;
  std::function<void()> time_out;  // the question is already marked answered
  std::function<void(int question_number)> question_start;
  std::function<void(const std::optional<std::string>& code)> end;  // code: "user_exit"
  std::function<void()> leave;
};

class QuizEngine {
 public:
  // Lives as long as `scene`, whose view it draws in; its callbacks end when the scene leaves.
  QuizEngine(const engine::Scene& scene, QuizOptions options, QuizHooks hooks);

  // The game frame: the pulsing background when the mode's screen begins to appear, and the
  // header (back button, clock face with the clock, logo) once it has fully appeared.
  void build_background();
  void build_header();
  // What a mode's preview shows of the game: the background at rest, the header, and the bars
  // where the first question puts them.
  void build_preview();
  // One of the four battle tracks on the music channel, when music is on.
  static void start_battle_music();

  void set_questions(std::vector<std::int64_t> ids) { ids_ = std::move(ids); }
  const std::vector<std::int64_t>& question_ids() const { return ids_; }

  // Shows the next question, or calls the end hook once all have been shown.
  void showQuestionObjects();
  // The time-out of the modes that advance locally: the question goes at once, unrevealed.
  void local_time_out();
  // External advance: stops the clock, fades the question out over `fade_ms`, removes it and
  // shows the next. A question ends once: later calls for it return false.
  bool finish_question(engine::Ms fade_ms);
  void stop_ticker();
  // From now on taps, clock steps and reveals do nothing and no hook is called: the mode has
  // ended its visit.
  void close() { closed_ = true; }
  bool closed() const { return closed_; }

  int question_number() const { return number_; }
  bool answered() const { return answered_; }
  void set_answered() { answered_ = true; }
  int clock() const { return clock_; }
  const std::array<std::string, 4>& shuffled_options() const { return shuffled_options_; }

  // What is on screen: the current question's group (text, counter, bars), the clock text and
  // the back button.
  const engine::NodePtr& question_group() const { return question_; }
  const engine::NodePtr& clock_text() const { return clock_text_; }
  const engine::NodePtr& back_button() const { return back_; }
  float header_bottom() const;
  // The lowest point the bars may reach; a question too long for the room above comes down in
  // size. Modes set it above what they show at the foot of the screen.
  void set_floor(float y) { floor_ = y; }

 private:
  struct Bar {
    engine::NodePtr image, text;
    std::string key;
  };

  void build_question(const bank::QuestionRecord& q);
  void start_ticker();
  void clock_step();
  void on_bar_tap(int index);
  void reveal(int index, const std::string& replace_bg_to);
  void blink_right_option();
  void leave();

  const engine::Scene& scene_;
  engine::NodePtr parent_;
  QuizOptions options_;
  QuizHooks hooks_;
  engine::NodePtr layer_;  // the questions live here, above the background
  engine::NodePtr question_, clock_text_, back_;
  std::array<Bar, 4> bars_;
  std::array<std::string, 4> shuffled_options_;
  std::vector<std::int64_t> ids_;
  int number_ = 0;
  float floor_ = 0;  // 0: the foot of the screen
  int clock_ = kClockStart;
  bool answered_ = false;
  bool finishing_ = false;
  bool closed_ = false;
  engine::TweenId fade_in_ = 0;
};

}  // namespace chidon
