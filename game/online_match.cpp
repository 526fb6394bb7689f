// The online visit's machinery: a connection whose events are read only while it is the
// visit's live one, the match built on game_start, the online quiz hooks and the single end.
#include "game/online_match.h"

#include "core/account_token.h"
#include "core/colors.h"
#include "core/fonts.h"
#include "core/globals.h"
#include "core/layout.h"
#include "core/match_scheme.h"
#include "core/profile.h"
#include "core/ui.h"
#include "engine/app.h"
#include "net/protocol/account_paths.h"
#include "net/protocol/messages.h"

namespace chidon {

namespace {

// The match's ten questions as the server listed them; nullopt unless the first ten entries
// are all ids of the local bank. Every player must see the same ten questions, so a list that
// names fewer cannot be played.
std::optional<std::vector<std::int64_t>> question_ids(const nlohmann::json& record) {
  std::vector<std::int64_t> ids;
  const auto it = record.find("questions");
  if (it == record.end() || !it->is_array()) return std::nullopt;
  for (const auto& q : *it) {
    // Stops before reading an eleventh entry, so in a list of 12 only the first ten are checked
    // and a bad twelfth does no harm.
    if (ids.size() == std::size_t(kQuestionsPerGame)) break;
    // The type is tested first because get() throws on a string or an object.
    if (!q.is_number_integer() || !questions.contains(q.get<std::int64_t>())) return std::nullopt;
    ids.push_back(q.get<std::int64_t>());
  }
  // A list of nine known ids passes the loop and is turned down here.
  if (ids.size() < std::size_t(kQuestionsPerGame)) return std::nullopt;
  return ids;
}

}  // namespace

std::map<std::string, std::string> match_headers(const std::string& nickname) {
  // A missing or damaged token must not cost the player every match: the handshake goes
  // without it, and the server says whether the name may play.
  const std::string token = token_for(profile(), nickname);
  if (token.empty()) return {};
  return {{std::string(protocol::kAuthorizationHeader), protocol::bearer_authorization(token)}};
}

OnlineMatch::~OnlineMatch() {
  // The listener's callbacks hold a plain `this`, so they are detached before the members go.
  drop_connection();
}

void OnlineMatch::will_show() {
  // quiz() and match_screen() dereference these pointers, so neither may be called before this
  // point.
  quiz_ = std::make_unique<QuizEngine>(*this, QuizOptions::online_match(), online_hooks());
  match_ = std::make_unique<MatchScreen>(*this);
  quiz_->build_background();
}

void OnlineMatch::did_show() {
  auto screen = engine::group();
  add_back_button(screen);
  status_ = engine::text(kConnectingTexts[0], fonts::bold, 0.065f * widthS, colors::white);
  status_->name = "status";
  put(screen, status_, centerX, centerY);
  show_pre_start(screen);
  // Must follow show_pre_start(), which cancels everything tagged kLoaderTag and would stop this
  // cycle too. It also needs status_ set, or it returns without doing anything.
  cycle_status(kConnectingTexts);
  begin();
}

// Has to run before connect(), which looks up the account token under own_.
void OnlineMatch::read_profile() {
  own_ = profile().username();
  avatar_ = profile().avatar();
}

void OnlineMatch::add_back_button(const engine::NodePtr& screen) {
  back_button(screen, guard([this] { leave_for("homeScreen"); }), [this] { return !ended_; });
}

void OnlineMatch::show_pre_start(const engine::NodePtr& screen) {
  engine::app().loop.tweens().cancel_tag(kLoaderTag);
  if (pre_start_) pre_start_->remove_self();
  pre_start_ = screen;
  view()->insert(screen);
}

// `texts` is captured by reference, so it must outlive the timer; the constant cycles in
// online_reading.h do. The step wraps with the array: after index 3 of four texts, (3 + 1) % 4
// shows texts[0] again.
void OnlineMatch::cycle_status(const TextCycle& texts) {
  if (!status_) return;
  status_->set_text(texts[0]);
  auto step = std::make_shared<std::size_t>(0);
  engine::app().loop.timer(kStatusStepMs, guard([this, &texts, step] {
                             *step = (*step + 1) % texts.size();
                             status_->set_text(texts[*step]);
                           }),
                           0, kLoaderTag);
}

void OnlineMatch::connect(const std::string& host, const std::string& path) {
  drop_connection();
  auto& a = engine::app();
  connection_ = std::make_unique<engine::WebSocket>(a.loop);
  // Each connection gets its own number. The first one is 1; a second connect() drops it (2) and
  // takes 3, so a late callback still holding 1 fails live().
  const std::uint64_t serial = ++connection_serial_;
  // Only the visit's live connection is read, and only while the visit is on.
  auto live = [this, serial] { return !ended_ && serial == connection_serial_ && connection_; };
  engine::WebSocket::Listener l;
  l.on_open = guard([this, live] {
    if (!live()) return;
    // The token is kept before the event is handled, because connection_event() passes control to
    // the mode's opened().
    claimed(connection_->response_header(std::string(protocol::kTokenHeader)));
    connection_event(ConnectionEvent::Open);
  });
  l.on_message = guard([this, live](const std::string& text) {
    if (live()) message_text(text);
  });
  l.on_close = guard([this, live](std::optional<int> code, const std::string&) {
    if (live()) connection_event(close_event(code));
  });
  l.on_error = guard([this, live](int, const std::string&) {
    if (live()) connection_event(ConnectionEvent::Error);
  });
  // The listener is in place before connecting, so even the earliest event finds it.
  connection_->listen(std::move(l));
  connection_->connect(match_scheme() + host + path, server_addresses.port, match_headers(own_),
                       std::string(protocol::kBearerSubprotocolPrefix));
}

void OnlineMatch::send(const nlohmann::json& message) {
  // Without a connection the message is silently dropped, so timers and hooks may call this at any
  // moment of the visit.
  if (connection_) connection_->send(message.dump());
}

void OnlineMatch::drop_connection() {
  if (!connection_) return;
  // Moves on before disconnect(), so that a close event raised by it would already count as stale.
  ++connection_serial_;
  connection_->stop_listening();
  connection_->disconnect();
  connection_.reset();
}

void OnlineMatch::end_visit(const nlohmann::json& details) {
  // ended_ is shared with leave_for() and the quiz's leave hook: whichever comes first decides
  // where the visit goes, and later calls to either method do nothing.
  if (ended_) return;
  ended_ = true;
  if (quiz_) quiz_->close();
  drop_connection();
  leave_to("gameOver", {{"gametype", gametype()}, {"gamedetails", details}});
}

void OnlineMatch::leave_for(const std::string& scene) {
  if (ended_) return;
  ended_ = true;
  if (quiz_) quiz_->close();
  drop_connection();
  leave_to(scene);
}

void OnlineMatch::connection_event(ConnectionEvent event) {
  // The same event reads differently over time: in a random match an Error before the start walks
  // on to the next server, while after it the visit ends as cancelled. Both Show reactions lead to
  // opened(), since each mode builds its own screen there.
  switch (read_connection_event(mode_, started_, event)) {
    case ConnectionReaction::Ignore:
      return;
    case ConnectionReaction::ShowSearching:
    case ConnectionReaction::ShowRoom:
      return opened();
    case ConnectionReaction::NextServer:
      return next_server();
    case ConnectionReaction::EndNoServer:
      return end_visit("no_server");
    case ConnectionReaction::EndRoomMissing:
      return end_visit("room_not_exists");
    case ConnectionReaction::EndCancelled:
      return end_visit("game_cancelled");
  }
}

void OnlineMatch::message_text(const std::string& text) {
  ++messages_read_;
  MessageReading r = read_message(mode_, started_, text);
  switch (r.action) {
    case MessageAction::Ignore:
      return;
    case MessageAction::Start:
      return start_match(r.message);
    case MessageAction::Update:
      return game_update(r.message);
    case MessageAction::UsersUpdate:
      return users_update(r.message);
    case MessageAction::Emoji:
      return emoji(r.message);
    case MessageAction::UserExit:
      return user_exit(r.message);
    // The type itself becomes the result code: a game_cancelled message during a match reaches
    // gameOver as that string instead of the Match record.
    case MessageAction::EndWithType:
      return end_visit(r.type);
    case MessageAction::Token: {
      const auto token = r.message.find("token");
      if (token != r.message.end() && token->is_string()) claimed(token->get<std::string>());
      return;
    }
  }
}

void OnlineMatch::claimed(const std::string& token) {
  // The handshake claimed the player's guest name: this token is what proves it from now on.
  if (!token.empty()) keep_claimed_token(profile(), own_, token);
}

void OnlineMatch::start_match(const nlohmann::json& message) {
  // Set before anything else: from here on read_message() ignores another game_start, so the stake
  // below is taken once, and a lost connection counts as a cancellation.
  started_ = true;
  match_started();
  engine::app().loop.tweens().cancel_tag(kLoaderTag);
  record_ = message;
  if (auto it = record_.find("players"); it != record_.end()) *it = bounded_players(*it);
  auto& p = profile();
  // Taken before the questions are checked, so that the cancellation below has a stake to give
  // back.
  p.stake_coins(game_cost);
  // A match this game cannot show ends as a cancellation, which gives the stake back.
  auto ids = question_ids(record_);
  if (!ids) return end_visit(std::string(protocol::type::game_cancelled));
  question_ids_ = std::move(*ids);
  QuizEngine::start_battle_music();
  auto screen = pre_start_;
  if (!screen) return build_match();
  fade(screen, 0, kPreStartFadeMs, 0, guard([this, screen] {
         screen->remove_self();
         // show_pre_start() may have put up another screen during the fade; pre_start_ must then
         // keep pointing to that one.
         if (pre_start_ == screen) pre_start_.reset();
         build_match();
       }));
}

void OnlineMatch::build_match() {
  // The visit can end while the screen before the match is still fading, for example when the
  // connection is lost.
  if (ended_) return;
  quiz_->build_header();
  match_->build(record_["players"], [this](const std::string& name) {
    if (connection_) send(protocol::emoji_message(name));
  });
  waiting_ = engine::text(waiting_texts()[0], fonts::bold, 0.065f * widthS, colors::white);
  waiting_->visible = false;
  waiting_->name = "waiting";
  put(view(), waiting_, centerX, centerY);
  // Comes after match_->build() because the private room looks up avatars here to mark players who
  // have already left.
  match_built();
  // A long question must not push its bars into the players bar.
  quiz_->set_floor(match_->top() - 0.02f * widthS);
  quiz_->set_questions(question_ids_);
  quiz_->showQuestionObjects();
}

void OnlineMatch::game_update(const nlohmann::json& message) {
  const auto players = message.find("players");
  if (players == message.end() || !players->is_array()) return;
  // Stored even while no question is on screen: an update that arrives during the opening fade is
  // what build_match() then shows.
  record_["players"] = bounded_players(*players);
  players_arrived(record_["players"]);
  const int n = quiz_->question_number();
  // An answered question has only faded out, so its group still exists and passes this test.
  if (n < 1 || n > kQuestionsPerGame || !quiz_->question_group()) return;
  // On question 3, states "3", "3", "2" keep everybody waiting until the last entry also shows
  // "3". In a private room, waited_for() leaves out other players who have left.
  if (!question_finished(record_["players"], n,
                         [this](const nlohmann::json& e) { return waited_for(e); }))
    return;
  // The ticker and the waiting text both stop with the question (their shared tag).
  if (quiz_->finish_question(kFinishedFadeMs)) checking_ = false;
}

void OnlineMatch::emoji(const nlohmann::json& message) {
  const auto source = message.find("source");
  const auto msg = message.find("msg");
  if (source == message.end() || msg == message.end() || !source->is_string() || !msg->is_string())
    return;
  // The name is cut just as bounded_players() cut those in the players bar; an overlong one would
  // otherwise match no slot.
  match_->show_emoji(bounded_nickname(source->get<std::string>()), msg->get<std::string>());
}

QuizHooks OnlineMatch::online_hooks() {
  QuizHooks h;
  h.question_start = [this](int number) { question_started(number); };
  h.answer = [this](bool, int points) { answered(points); };
  h.tick = [this](int clock) { ticked(clock); };
  h.time_out = [this] { timed_out(); };
  h.end = [this](const std::optional<std::string>& code) {
    // With no code the visit ends with the whole Match record, as last updated by game_update().
    end_visit(code ? nlohmann::json(*code) : record_);
  };
  h.leave = [this] {
    ended_ = true;
    drop_connection();
  };
  return h;
}

void OnlineMatch::question_started(int number) {
  points_sent_ = false;
  checking_ = false;
  send_delay_ = kQuickAnswerDelayMs;
  if (waiting_) waiting_->visible = false;
  // Scores come from the latest game_update, so points gained in one question appear at the start
  // of the next.
  match_->update(record_["players"], number);
}

void OnlineMatch::points_out(int points) {
  send(protocol::game_update_message(points));
  points_sent_ = true;
  // From now on every tick sends a check, until the question finishes or a new one starts.
  checking_ = true;
}

void OnlineMatch::answered(int points) {
  auto& loop = engine::app().loop;
  const int number = quiz_->question_number();
  // An answer given before the clock falls below 29 is held for 1500 ms; from 28 down, ticked()
  // has set the delay to 0 and the points go out at once.
  if (send_delay_ == 0) {
    points_out(points);
  } else {
    loop.timer(send_delay_, guard([this, number, points] {
                 // The question may have changed during the delay; points for question 3 must not
                 // go out while question 4 is on screen.
                 if (!ended_ && quiz_->question_number() == number) points_out(points);
               }));
  }
  // The answered question stays in place, invisible, until everybody has finished it.
  fade(quiz_->question_group(), 0, kAnsweredFadeMs, kAnsweredFadeDelayMs, {}, kTickerTag);
  engine::TweenSpec steps;
  steps.time = kWaitingStepMs;
  // The 1700 ms equal the question's fade, a 1500 ms delay plus 200 ms, so the waiting text does
  // not appear over a question still fading.
  steps.delay = kWaitingDelayMs;
  steps.iterations = 0;
  steps.tag = kTickerTag;
  steps.on_repeat = guard([this] { step_waiting(); });
  loop.tweens().to(std::move(steps));
}

void OnlineMatch::step_waiting() {
  if (!waiting_) return;
  const TextCycle& texts = waiting_texts();
  // The step carries on from one question to the next. The first call shows index 1, as texts[0]
  // was set when the text was created.
  waiting_step_ = (waiting_step_ + 1) % int(texts.size());
  waiting_->set_text(texts[std::size_t(waiting_step_)]);
  waiting_->visible = true;
  waiting_->alpha = 1;
}

void OnlineMatch::ticked(int clock) {
  if (clock < 29) send_delay_ = 0;
  if (clock < 10) play_sound("sounds/tick.wav");
  if (checking_) send(protocol::game_check_message());
}

void OnlineMatch::timed_out() {
  play_sound("sounds/wrong.wav");
  quiz_->set_answered();
  // Reports zero points without the quick-answer delay and sets checking_; the check that follows
  // goes out directly instead of waiting for a tick.
  points_out(0);
  send(protocol::game_check_message());
}

}  // namespace chidon
