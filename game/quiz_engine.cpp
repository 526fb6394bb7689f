// The question cycle: the draws, the frame, the question on screen, the clock that drives it,
// the one answer per question with its reveal, and the hand-over to the next question.
#include "game/quiz_engine.h"

#include <algorithm>

#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/question_layout.h"
#include "core/text_fit.h"
#include "core/ui.h"
#include "engine/app.h"
#include "net/protocol/messages.h"

namespace chidon {

namespace {

// Draws a game's question ids and runs them one at a time, from build-up through clock and answer
// to removal. showQuestionObjects() is the hub: it clears the old question, advances number_,
// shuffles the options, builds the bars and restarts the ticker, and both ways of advancing come
// back to it. The ticker drives clock_step(), while a tap goes through on_bar_tap() to the reveal
// and the answer hook. The flags answered_, finishing_ and closed_ keep taps, clock steps and
// delayed fades from acting twice or after the end. The ids must be set before the first
// showQuestionObjects(), since an empty list ends the game at once.
const std::vector<std::int64_t>& level_for_slot(const bank::LevelLists& levels, int slot) {
  if (slot < 5) return levels.a1;
  if (slot < 8) return levels.a2;
  return levels.a3;
}

// Tells the draw whether a fresh id still exists; an empty level has none, so it gives false.
bool has_unused(const std::vector<std::int64_t>& level, const std::vector<std::int64_t>& taken) {
  return std::any_of(level.begin(), level.end(), [&](std::int64_t id) {
    return std::find(taken.begin(), taken.end(), id) == taken.end();
  });
}

const engine::Color kOptionInk{38, 40, 92, 255};

}  // namespace

// Slots 0 to 4 draw from a1, 5 to 7 from a2, 8 and 9 from a3, so the ids come out in level order.
// Uniqueness is checked against the whole list so far, not just the slot's own level.
std::vector<std::int64_t> draw_game_questions(const bank::LevelLists& levels, engine::Random& rng) {
  std::vector<std::int64_t> ids;
  for (int slot = 0; slot < kQuestionsPerGame; ++slot) {
    const std::vector<std::int64_t>* level = &level_for_slot(levels, slot);
    if (level->empty()) {
      // The first non-empty list in the order a1, a2, a3 stands in, so an empty a3 is replaced by
      // a1 whenever a1 has ids.
      for (auto* other : {&levels.a1, &levels.a2, &levels.a3})
        if (!other->empty()) {
          level = other;
          break;
        }
      if (level->empty()) return ids;
    }
    // Without this the loop below would never end once the level's ids are used up. With three ids
    // in a1, slots 0 to 2 take them all, and slots 3 and 4 accept whatever is drawn.
    const bool repeat = !has_unused(*level, ids);
    for (;;) {
      const std::int64_t id = (*level)[std::size_t(rng.range(0, int(level->size()) - 1))];
      if (repeat || std::find(ids.begin(), ids.end(), id) == ids.end()) {
        ids.push_back(id);
        break;
      }
    }
  }
  return ids;
}

std::array<std::string, 4> draw_option_order(engine::Random& rng) {
  std::vector<std::string> order;
  for (const char* key : kOptionKeys) {
    // The place counts from 1 and may be one past the end. With two keys already placed it is 1 to
    // 3, where 2 puts option3 between them and 3 appends it.
    const int place = rng.range(1, int(order.size()) + 1);
    order.insert(order.begin() + (place - 1), key);
  }
  return {order[0], order[1], order[2], order[3]};
}

const std::string& option_text(const bank::QuestionRecord& q, const std::string& key) {
  if (key == "option1") return q.option1;
  if (key == "option2") return q.option2;
  if (key == "option3") return q.option3;
  // Whatever key isn't one of the three above ends up here, so an unknown key reads as the right
  // answer.
  return q.rightoption;
}

void score_count_up(const engine::NodePtr& score_text, long long from, long long to) {
  if (!score_text || from >= to) return;
  // The tween outlives this call, so it holds the node weakly and the count goes on harmlessly if
  // the text is removed. The running value is shared because the callback needs it to survive from
  // step to step.
  std::weak_ptr<engine::Node> weak = score_text;
  auto shown = std::make_shared<long long>(from);
  engine::TweenSpec s;
  s.time = 5;
  s.iterations = 50;
  s.on_repeat = [weak, shown] {
    *shown += 10;
    if (auto t = weak.lock()) t->set_text(std::to_string(*shown));
  };
  s.on_complete = [weak, to] {
    if (auto t = weak.lock()) t->set_text(std::to_string(to));
  };
  engine::app().loop.tweens().to(std::move(s));
}

QuizEngine::QuizEngine(const engine::Scene& scene, QuizOptions options, QuizHooks hooks)
    : scene_(scene),
      parent_(scene.view()),
      options_(options),
      hooks_(std::move(hooks)),
      layer_(engine::group()) {}

void QuizEngine::build_background() {
  pulsing_background(parent_);
}

void QuizEngine::build_header() {
  const float w = widthS;
  back_ =
      chidon::back_button(parent_, scene_.guard([this] { leave(); }), [this] { return !closed_; });

  auto face = put(parent_, engine::image("ui/clockbg.png", 0.17f * w, 0.17f * w),
                  layout::right() - 0.11f * w, layout::header_y());
  // The dial's centre sits a little below the middle of the image, under the two bells.
  clock_text_ = engine::text(std::to_string(clock_), fonts::bold, 0.06f * w, colors::white);
  clock_text_->rtl = false;
  put(parent_, clock_text_, face->x, face->y + 0.012f * w);

  put(parent_, engine::image("ui/logo.png", layout::logo_width(), 0), centerX, layout::header_y());

  parent_->insert(layer_);
}

void QuizEngine::build_preview() {
  backdrop(parent_);
  build_header();
  build_question({});
}

float QuizEngine::header_bottom() const {
  return layout::header_y() + 0.09f * widthS;
}

void QuizEngine::start_battle_music() {
  if (!makeMusic) return;
  play_music("sounds/battle" + std::to_string(engine::random().range(1, 4)) + ".mp3");
}

// Entry point for the first question and for each one after it. number_ starts at 0 and is raised
// before use, so the first call shows question 1, which is ids_[0].
void QuizEngine::showQuestionObjects() {
  if (closed_) return;
  answered_ = false;
  finishing_ = false;
  engine::random().seed_now();
  ++number_;
  if (question_) {
    question_->remove_self();
    question_.reset();
  }
  // A short list ends the game early: with 7 ids the eighth call reaches the end. A longer list is
  // cut at kQuestionsPerGame.
  const int total = std::min<int>(kQuestionsPerGame, int(ids_.size()));
  if (number_ > total) {
    stop_ticker();
    // Closed before the hook runs, so nothing the hook sets off can end the game a second time.
    // The empty code marks a normal finish, as opposed to "user_exit".
    closed_ = true;
    if (hooks_.end) hooks_.end(std::nullopt);
    return;
  }
  // A question the bank lacks (an online match may name one) still runs, with empty texts.
  bank::QuestionRecord record;
  if (auto it = questions.find(ids_[std::size_t(number_ - 1)]); it != questions.end())
    record = it->second;
  // Must come before build_question(), which reads the order to give each bar its key.
  shuffled_options_ = draw_option_order(engine::random());
  build_question(record);

  clock_ = kClockStart;
  if (clock_text_) {
    clock_text_->color = colors::white;
    clock_text_->set_text(std::to_string(clock_));
  }
  start_ticker();
  fade_in_ = fade(question_, 1, kFadeInMs);
  if (hooks_.question_start) hooks_.question_start(number_);
}

void QuizEngine::build_question(const bank::QuestionRecord& q) {
  const float w = widthS;
  if (!layer_->parent) parent_->insert(layer_);
  question_ = engine::group();
  question_->alpha = 0;
  layer_->insert(question_);

  // The bars sit under the counter; whatever room is left above them is the question's, and a
  // question too long for it comes down in size rather than push the bars into the foot.
  const float bar_w = question_layout::bar_width(w), gap = 0.02f * w,
              pad = question_layout::bar_padding(w);
  const auto native = engine::image_size("ui/option1.png");
  // Bar height follows the image's proportions; the fixed ratio is used when the image reports no
  // width.
  const float bar_h = native.w > 0 ? bar_w * native.h / native.w : 0.15f * bar_w;
  auto counter = engine::text(std::to_string(number_) + "/" + std::to_string(kQuestionsPerGame),
                              fonts::regular, 0.038f * w, colors::white);
  counter->rtl = false;
  const float top = header_bottom() + 0.02f * w, between = 0.01f * w, above_bars = 0.025f * w;
  const float floor = floor_ > 0 ? floor_ : layout::bottom() - 0.02f * w;
  // What remains for the question after the counter, four bars, the three gaps between them and
  // the spacing above.
  const float room = floor - top - between - counter->h - above_bars - 4 * bar_h - 3 * gap;
  auto text =
      engine::text(q.question, fonts::extra_bold, question_layout::question_font_size(w),
                   colors::white, engine::Align::Center, question_layout::question_wrap_width(w));
  const float smallest = text->font_size * 0.5f;
  // Each pass takes 5% off the size and sets the text again so that its height can be checked
  // anew. The loop stops at half the starting size or just under it, after at most 14 passes, even
  // if the text is still too tall.
  while (text->h > room && text->font_size > smallest) {
    text->font_size *= 0.95f;
    text->set_text(text->text);
  }
  text->anchor_y = 0;
  text->name = "question";
  put(question_, text, centerX, top);

  counter->anchor_y = 0;
  counter->name = "counter";
  put(question_, counter, centerX, text->y + text->h + between);

  float y = counter->y + counter->h + above_bars;
  for (int i = 0; i < 4; ++i) {
    auto& bar = bars_[std::size_t(i)];
    // The key follows the shuffle while the image number follows the position, so the picture says
    // nothing about which answer is right.
    bar.key = shuffled_options_[std::size_t(i)];
    bar.image = engine::image("ui/option" + std::to_string(i + 1) + ".png", bar_w, 0);
    bar.image->tag = bar.key;
    put(question_, bar.image, centerX, y + bar.image->h / 2);
    bar.text =
        engine::text(question_layout::option_display_text(option_text(q, bar.key)), fonts::regular,
                     question_layout::option_font_size(w), kOptionInk, engine::Align::Right);
    fit_text(bar.text, question_layout::option_text_width(w), bar.image->h * 0.8f);
    bar.text->anchor_x = 1;
    bar.text->tag = bar.key;
    put(question_, bar.text, centerX + bar_w / 2 - pad, bar.image->y);
    auto tap = scene_.guard([this, i] { on_bar_tap(i); });
    bar.image->on_tap = tap;
    bar.text->on_tap = tap;
    y += bar.image->h + gap;
  }
}

void QuizEngine::start_ticker() {
  // Cancels by tag first, so two tickers never count the same clock down together.
  stop_ticker();
  engine::TweenSpec s;
  s.time = kClockStep;
  // The steps outnumber the 30 seconds of the clock. With 33 steps the clock reaches 0 at step 30,
  // and the watchdog fires only if three more pass without the ticker being stopped or restarted.
  s.iterations = options_.ticker_steps;
  s.tag = kTickerTag;
  s.on_repeat = scene_.guard([this] { clock_step(); });
  if (options_.watchdog)
    s.on_complete = scene_.guard([this] {
      // No next question within the ticker's steps: the others are gone.
      if (closed_) return;
      closed_ = true;
      if (hooks_.end) hooks_.end(std::string("user_exit"));
    });
  engine::app().loop.tweens().to(std::move(s));
}

void QuizEngine::stop_ticker() {
  engine::app().loop.tweens().cancel_tag(kTickerTag);
}

void QuizEngine::clock_step() {
  if (closed_) return;
  // Holds at 0 for the ticker's extra steps, which still call the tick hook.
  if (clock_ > 0) --clock_;
  if (clock_text_) {
    clock_text_->set_text(std::to_string(clock_));
    if (clock_ < 10) clock_text_->color = colors::clock_red;
  }
  if (hooks_.tick) hooks_.tick(clock_);
  // The tick hook may have closed the engine, in which case no time-out may follow.
  if (closed_) return;
  if (clock_ == 0 && !answered_) {
    // Set before the hook, so a late tap is refused and the remaining steps at 0 don't report the
    // time-out again.
    answered_ = true;
    if (hooks_.time_out) hooks_.time_out();
  }
}

void QuizEngine::local_time_out() {
  if (closed_) return;
  if (question_) {
    question_->remove_self();
    question_.reset();
  }
  showQuestionObjects();
}

bool QuizEngine::finish_question(engine::Ms fade_ms) {
  if (closed_ || finishing_ || !question_) return false;
  finishing_ = true;
  stop_ticker();
  // A fade-in still running would pull the alpha up against the fade-out.
  engine::app().loop.tweens().cancel(fade_in_);
  auto q = question_;
  fade(q, 0, fade_ms, 0, scene_.guard([this, q] {
    q->remove_self();
    if (question_ == q) question_.reset();
    showQuestionObjects();
  }));
  return true;
}

// Only the first tap on a question counts. The clock keeps running after it; points come from its
// value at the tap.
void QuizEngine::on_bar_tap(int index) {
  if (closed_ || answered_ || !question_) return;
  answered_ = true;
  const bool right = bars_[std::size_t(index)].key == "rightoption";
  int points = 0;
  if (right) {
    play_sound("sounds/correct.wav");
    points = protocol::points_for_clock(clock_);
    reveal(index, "rightoption");
  } else {
    play_sound("sounds/wrong.wav");
    blink_right_option();
    reveal(index, "optionfalse");
  }
  if (hooks_.answer) hooks_.answer(right, points);
  // The answer hook may have closed the engine, and under external advance the mode calls
  // finish_question() itself.
  if (closed_ || options_.advance != Advance::Local) return;
  // The fade-in (500 ms at most) has ended before the hold (750 ms) lets the fade-out begin.
  auto q = question_;
  fade(q, 0, kFadeOutMs, kHoldMs, scene_.guard([this, q] {
    // The question may have been replaced during the hold and fade; going on would skip one.
    if (question_ != q) return;
    q->remove_self();
    question_.reset();
    showQuestionObjects();
  }));
}

// `resource` over `bar`, at its size, above everything before it in `parent`.
static engine::NodePtr lay_over(const engine::NodePtr& parent, const engine::NodePtr& bar,
                                const std::string& resource) {
  return put(parent, engine::image(resource, bar->w, bar->h), bar->x, bar->y);
}

void QuizEngine::reveal(int index, const std::string& replace_bg_to) {
  auto& bar = bars_[std::size_t(index)];
  fade(bar.image, 0, kBarSwapMs);
  auto over = lay_over(question_, bar.image, "ui/" + replace_bg_to + ".png");
  over->alpha = 0;
  std::weak_ptr<engine::Node> text = bar.text;
  // The overlay was added after the text and covers it, so the text is raised once the fade ends.
  // The weak reference allows for the question being removed meanwhile.
  fade(over, 1, kBarSwapMs, 0, [text] {
    if (auto t = text.lock()) {
      t->color = colors::white;
      t->to_front();
    }
  });
}

// Shows the right answer after a wrong tap, found by key since the shuffle may have put it in any
// bar. The overlay starts visible, fades out and returns, so it stays on show at the end.
void QuizEngine::blink_right_option() {
  auto it =
      std::find_if(bars_.begin(), bars_.end(), [](const Bar& b) { return b.key == "rightoption"; });
  if (it == bars_.end()) return;
  fade(it->image, 0, kBarSwapMs);
  auto over = lay_over(question_, it->image, "ui/rightoption.png");
  engine::TweenSpec blink;
  blink.target = over;
  blink.alpha = 0;
  blink.time = kBlinkMs;
  blink.easing = engine::Easing::ThereAndBack;
  engine::app().loop.tweens().to(std::move(blink));
  it->text->color = colors::white;
  it->text->to_front();
}

void QuizEngine::leave() {
  if (closed_) return;
  // Closed before the hook and the scene change, so a second press or a pending callback does
  // nothing.
  closed_ = true;
  if (hooks_.leave) hooks_.leave();
  leave_to("homeScreen");
}

}  // namespace chidon
