// Wire players: engine::WebSocket connections whose messages go through read_message and whose
// questions end by question_finished, exactly the calls the match scene makes, with the answer
// that the scene sends once its send delay has passed sent at once (virtual time at full speed).
#include "bench/online/wire_players.h"

#include "engine/websocket.h"
#include "game/online_reading.h"
#include "game/quiz_engine.h"
#include "net/protocol/match_paths.h"
#include "net/protocol/messages.h"

namespace chidon::bench {

struct WirePlayers::Player {
  Player(engine::Loop& loop, int port, const std::string& nickname) : ws(loop) {
    engine::WebSocket::Listener l;
    l.on_message = [this](const std::string& text) { read(text); };
    l.on_close = [this](std::optional<int>, const std::string&) { lost(); };
    l.on_error = [this](int, const std::string&) { lost(); };
    ws.listen(std::move(l));
    ws.connect("ws://127.0.0.1" + protocol::random_path(nickname, "7"), port);
  }

  void read(const std::string& text) {
    const MessageReading r = read_message(OnlineMode::Random, started, text);
    if (r.action == MessageAction::Start) started = true;
    if (r.action == MessageAction::EndWithType) failed = true;
    if (r.action != MessageAction::Update || question == 0 || finished) return;
    const auto players = r.message.find("players");
    if (players == r.message.end() ||
        !question_finished(*players, question, [](const nlohmann::json&) { return true; }))
      return;
    if (question == kQuestionsPerGame) {
      finished = true;
      ws.stop_listening();
      ws.disconnect();
      return;
    }
    answer(question + 1);
  }

  void answer(int n) {
    question = n;
    ws.send(protocol::game_update_message(protocol::points_for_clock(kClockStart)).dump());
  }

  void lost() {
    if (!finished) failed = true;
  }

  engine::WebSocket ws;
  bool started = false, finished = false, failed = false;
  int question = 0;  // the question answered last
};

WirePlayers::WirePlayers(engine::Loop& loop, int ws_port, int count, const std::string& prefix) {
  for (int i = 1; i <= count; ++i)
    players_.push_back(std::make_unique<Player>(loop, ws_port, prefix + std::to_string(i)));
}

WirePlayers::~WirePlayers() = default;

int WirePlayers::started() const {
  int n = 0;
  for (const auto& p : players_) n += p->started;
  return n;
}

int WirePlayers::finished() const {
  int n = 0;
  for (const auto& p : players_) n += p->finished;
  return n;
}

int WirePlayers::failed() const {
  int n = 0;
  for (const auto& p : players_) n += p->failed;
  return n;
}

void WirePlayers::go() {
  for (auto& p : players_) p->answer(1);
}

}  // namespace chidon::bench
