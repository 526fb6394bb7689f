// What both online modes share: the visit's one live connection and how its events are read,
// the connecting screen, the stake, the quiz hooks of online play, emojis, leaving, and the end.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/scene.h"
#include "engine/websocket.h"
#include "game/match_screen.h"
#include "game/online_reading.h"
#include "game/quiz_engine.h"

namespace chidon {

// Tags of the screens shown before the match: their animations stop when they go.
inline const std::string kLoaderTag = "loader";

inline constexpr engine::Ms kStatusStepMs = 500;
inline constexpr engine::Ms kWaitingStepMs = 200;
inline constexpr engine::Ms kWaitingDelayMs = 1700;
inline constexpr engine::Ms kQuickAnswerDelayMs = 1500;
inline constexpr engine::Ms kAnsweredFadeDelayMs = 1500;
inline constexpr engine::Ms kAnsweredFadeMs = 200;
inline constexpr engine::Ms kFinishedFadeMs = 100;
inline constexpr engine::Ms kPreStartFadeMs = 500;

// The handshake headers of a match connection: the account token of `nickname`, when the
// profile holds one for that name.
std::map<std::string, std::string> match_headers(const std::string& nickname);

class OnlineMatch : public engine::Scene {
 public:
  explicit OnlineMatch(OnlineMode mode) : mode_(mode) {}
  ~OnlineMatch() override;

  void will_show() override;
  void did_show() override;

  OnlineMode mode() const { return mode_; }
  bool started() const { return started_; }
  bool ended() const { return ended_; }
  bool checking() const { return checking_; }
  bool points_sent() const { return points_sent_; }
  // Messages read from the live connection so far, ignored ones included.
  std::size_t messages_read() const { return messages_read_; }
  const nlohmann::json& record() const { return record_; }
  const std::string& own_nickname() const { return own_; }
  QuizEngine& quiz() { return *quiz_; }
  MatchScreen& match_screen() { return *match_; }
  bool connected() const { return connection_ != nullptr; }
  const engine::NodePtr& status_text() const { return status_; }
  const engine::NodePtr& waiting_text() const { return waiting_; }
  // The screen shown between the scene's appearance and the match.
  const engine::NodePtr& pre_start_screen() const { return pre_start_; }

 protected:
  // The mode's part.
  virtual std::string gametype() const = 0;
  virtual const TextCycle& waiting_texts() const = 0;
  // Once the connecting screen is up: read the profile, connect.
  virtual void begin() = 0;
  // The open event before the start.
  virtual void opened() = 0;
  // Random match: a failure before the start moves the walk on.
  virtual void next_server() {}
  virtual void match_started() {}
  // The players bar is up, just before question 1.
  virtual void match_built() {}
  virtual void user_exit(const nlohmann::json& message) = 0;
  virtual void users_update(const nlohmann::json& /*message*/) {}
  // Whether an entry is waited for before the question on screen ends.
  virtual bool waited_for(const nlohmann::json& /*entry*/) const { return true; }
  // Called with the Match record's new `players` on every game_update.
  virtual void players_arrived(nlohmann::json& /*players*/) {}

  // The machinery the modes use.
  void read_profile();
  // Drops any connection, then makes a fresh one to ws://<host><path> and listens to it.
  void connect(const std::string& host, const std::string& path);
  void send(const nlohmann::json& message);
  // Stops listening, disconnects and forgets the connection; nothing of it is read again.
  void drop_connection();
  // The one end of the visit: to gameOver with the Match record or a cancellation code.
  void end_visit(const nlohmann::json& details);
  // Leaves for another scene without a result (home, or the simulated opponent).
  void leave_for(const std::string& scene);
  // Puts `screen` in place of the one shown before the match, whose animations stop.
  void show_pre_start(const engine::NodePtr& screen);
  // The back button of the screens before the match, leading home.
  void add_back_button(const engine::NodePtr& screen);
  // The status text, now showing texts[0] and stepping every 500 ms (tag "loader").
  void cycle_status(const TextCycle& texts);

  std::string own_, avatar_;

 private:
  void connection_event(ConnectionEvent event);
  void message_text(const std::string& text);
  // A token that the match server issued for the own nickname (the handshake's answer carries
  // it, or, for a page, the first message).
  void claimed(const std::string& token);
  void start_match(const nlohmann::json& message);
  void build_match();
  void game_update(const nlohmann::json& message);
  void emoji(const nlohmann::json& message);
  QuizHooks online_hooks();
  void question_started(int number);
  void answered(int points);
  void ticked(int clock);
  void timed_out();
  void points_out(int points);
  void step_waiting();

  OnlineMode mode_;
  std::unique_ptr<QuizEngine> quiz_;
  std::unique_ptr<MatchScreen> match_;
  std::unique_ptr<engine::WebSocket> connection_;
  std::uint64_t connection_serial_ = 0;
  engine::NodePtr pre_start_, status_, waiting_;
  nlohmann::json record_;
  std::vector<std::int64_t> question_ids_;
  bool started_ = false, ended_ = false;
  bool checking_ = false, points_sent_ = false;
  engine::Ms send_delay_ = kQuickAnswerDelayMs;
  int waiting_step_ = 0;
  std::size_t messages_read_ = 0;
};

}  // namespace chidon
