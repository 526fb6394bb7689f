// chidon-server's Account service routing and Match server rules driven by a script of
// requests, handshakes, messages, departures and clock steps, in virtual time without sockets.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/protocol/account_paths.h"
#include "net/protocol/match_paths.h"
#include "server/accounts.h"
#include "server/lobby.h"
#include "server/log.h"
#include "server/names.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace chidon::server;
using chidon::fuzz::Command;
using nlohmann::json;

constexpr size_t kMaxCommands = 256;
constexpr int64_t kMostPoints = 10 * 1000;  // ten answers at a full clock

// Accounts in memory; `failing` makes every call fail as a lost database would.
class MemoryStore : public AccountStore {
 public:
  std::optional<int64_t> insert(std::string_view nickname, std::string_view token_hash,
                                int64_t wins, int64_t raised_at) override {
    fail_if_down();
    const auto [it, added] = accounts_.try_emplace(std::string(nickname));
    if (!added) return std::nullopt;
    it->second =
        Account{std::string(nickname), std::string(token_hash), wins, ++reached_, raised_at};
    return reached_;
  }
  std::optional<Account> find(std::string_view nickname) override {
    fail_if_down();
    const auto it = accounts_.find(std::string(nickname));
    if (it == accounts_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<int64_t> raise_wins(std::string_view nickname, int64_t from, int64_t to,
                                    int64_t raised_at) override {
    fail_if_down();
    const auto it = accounts_.find(std::string(nickname));
    if (it == accounts_.end() || it->second.wins != from) return std::nullopt;
    it->second.wins = to;
    it->second.raised_at = raised_at;
    it->second.reached = ++reached_;
    return reached_;
  }
  std::vector<Account> top(int) override { return {}; }
  void flush() override {}
  bool shared() const override { return false; }

  bool failing = false;

 private:
  void fail_if_down() const {
    if (failing) throw StoreError("store down");
  }
  std::map<std::string, Account> accounts_;
  int64_t reached_ = 0;
};

// One connection as the lobby sees it; checks every text it is sent.
class ScriptPeer : public Peer {
 public:
  void send(Text message) override {
    const json m = json::parse(*message);
    FUZZ_CHECK(m.is_object() && m.contains("type") && m.at("type").is_string());
    if (m.at("type") == "game_update") check_totals(m.at("players"));
  }
  void close(uint16_t code) override {
    FUZZ_CHECK(code >= 1000);
    closed = true;
  }
  bool closed = false;

 private:
  // Totals and progress only ever rise, and never past what ten answers can earn.
  void check_totals(const json& players) {
    FUZZ_CHECK(players.is_array());
    for (const json& p : players) {
      const int64_t score = p.at("score").get<int64_t>();
      const std::string state = p.at("state").get<std::string>();
      const int done = state.empty() ? 0 : std::stoi(state);
      FUZZ_CHECK(score >= 0 && score <= kMostPoints && done >= 0 && done <= kQuestionsPerMatch);
      auto& [last_score, last_done] = seen_[p.at("nickname").get<std::string>()];
      FUZZ_CHECK(score >= last_score && done >= last_done);
      last_score = score;
      last_done = done;
    }
  }
  std::map<std::string, std::pair<int64_t, int>> seen_;
};

struct Session {
  Lobby::SessionId id = 0;
  std::shared_ptr<ScriptPeer> peer;
  bool gone = false;
};

class Script {
 public:
  // The service's wall clock is the script's own, moved by WAIT.
  Script()
      : accounts_(store_, {"127.0.0.1:8081"},
                  ReportBound{kSimulatedMatchFloor, [this] { return elapsed_ms() + kWallStart; }}) {
  }

  void run(const Command& c) {
    if (c.word == "GET") return get(c.rest);
    if (c.word == "AUTH") {
      // "$" stands for the last token the service handed out, which no input could guess.
      authorization_ = c.rest == "$" ? "Bearer " + last_token_ : std::string(c.rest);
      return;
    }
    if (c.word == "WS") return handshake(c.rest);
    if (c.word == "FAIL") {
      store_.failing = !store_.failing;
      return;
    }
    if (c.word == "WAIT") {
      now_ += std::chrono::milliseconds(chidon::fuzz::read_number(c.rest, 60'000));
      lobby_.advance(now_);
      return;
    }
    if (sessions_.empty()) return;
    const Command target = chidon::fuzz::split_word(c.rest);
    Session& s = sessions_[chidon::fuzz::read_number(target.word, 1000) % sessions_.size()];
    if (s.gone) return;
    if (c.word == "MSG" && !s.peer->closed) lobby_.message(s.id, target.rest, now_);
    if (c.word == "LEAVE") depart(s);
  }

  // The transport ends a connection once the lobby has closed it.
  void settle() {
    for (Session& s : sessions_) {
      if (!s.gone && s.peer->closed) depart(s);
    }
  }

  void finish() {
    lobby_.close_all(close_code::going_away);
    FUZZ_CHECK(lobby_.stats().matches == 0 && lobby_.stats().waiting == 0);
  }

 private:
  void get(std::string_view target) {
    const HttpAnswer a = accounts_.get(target, authorization_);
    FUZZ_CHECK(a.body != nullptr);
    FUZZ_CHECK(a.status == 200 || a.status == 400 || a.status == 403 || a.status == 404 ||
               a.status == 409 || a.status == 503);
    if (!a.token.empty()) {
      FUZZ_CHECK(a.status == 200 && a.token.size() == 32);
      last_token_ = a.token;
    }
    const auto segments = chidon::protocol::split_path(target);
    if (a.status != 200 || !segments) return;
    if (*segments == std::vector<std::string>{"gettop"}) return check_top(*a.body);
    if (segments->size() != 3 || (*segments)[0] != "update") return;
    // A report never lowers a total, and all of them together add no more than a guest's first
    // win and one per simulated match that fits into the time the script has waited.
    const int64_t total = std::stoll(*a.body);
    auto [it, first] = wins_.try_emplace((*segments)[1], total);
    FUZZ_CHECK(first || total >= it->second);
    const int64_t per_match =
        std::chrono::duration_cast<std::chrono::milliseconds>(kSimulatedMatchFloor).count();
    FUZZ_CHECK(total <= 1 + elapsed_ms() / per_match);
    it->second = total;
  }

  // The list the game shows: at most a hundred, most wins first, none without a win.
  static void check_top(const std::string& body) {
    const json users = json::parse(body)["users"];
    FUZZ_CHECK(users.is_array() && users.size() <= static_cast<size_t>(kTopSize));
    int64_t above = INT64_MAX;
    for (const json& u : users) {
      const int64_t wins = u.at("wins").get<int64_t>();
      FUZZ_CHECK(wins >= 1 && wins <= above);
      above = wins;
    }
  }

  // The Match server's checks of a handshake, in the order its listener makes them.
  void handshake(std::string_view target) {
    const auto match = chidon::protocol::parse_match_path(target);
    if (!match) return;
    const std::optional<int> pic = parse_avatar(match->avatar);
    if (!is_player_name(match->nickname) || !pic) return;
    if (accounts_.may_play(match->nickname, chidon::protocol::bearer_token(authorization_))
            .verdict != PlayVerdict::allowed)
      return;
    Session s{0, std::make_shared<ScriptPeer>()};
    const Player player{match->nickname, *pic};
    using Kind = chidon::protocol::MatchTarget::Kind;
    if (match->kind == Kind::random) s.id = lobby_.enter_random(s.peer, player, now_);
    if (match->kind == Kind::room_create) s.id = lobby_.create_room(s.peer, player, now_);
    if (match->kind == Kind::room_join) s.id = lobby_.join_room(match->room, s.peer, player, now_);
    sessions_.push_back(std::move(s));
  }

  void depart(Session& s) {
    s.gone = true;
    lobby_.leave(s.id, now_);
  }

  static constexpr int64_t kWallStart = 1'700'000'000'000;
  int64_t elapsed_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - kStart).count();
  }

  MemoryStore store_;
  AccountService accounts_;
  Lobby lobby_{[] { return std::vector<int64_t>{1, 2, 3, 4, 5, 11, 12, 13, 21, 22}; }};
  static constexpr Clock::time_point kStart = Clock::time_point{} + std::chrono::hours(1000);
  Clock::time_point now_ = kStart;
  std::string authorization_, last_token_;
  std::map<std::string, int64_t> wins_;
  std::vector<Session> sessions_;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_logging(false);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<Command> commands =
      chidon::fuzz::read_script(chidon::fuzz::as_text(data, size));
  if (commands.size() > kMaxCommands) return -1;
  Script script;
  for (const Command& c : commands) {
    script.run(c);
    script.settle();
  }
  script.finish();
  return 0;
}
