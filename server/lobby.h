// The Match server's state: players waiting for a random opponent, private rooms and
// running matches. Free of any transport: connections appear as Peers, and time is
// passed in, so the rules run the same over sockets and in virtual time.
#pragma once

#include <pthread.h>
#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/protocol/names.h"

namespace chidon::server {

struct ClientMessage;

// The lobby's lock. Every loop takes it for each message, and holds it for a microsecond or
// two: a waiter spins that long before it sleeps, as a sleep and a wake-up cost far more.
class LobbyMutex {
 public:
  LobbyMutex();
  ~LobbyMutex();
  LobbyMutex(const LobbyMutex&) = delete;
  LobbyMutex& operator=(const LobbyMutex&) = delete;
  void lock();
  void unlock();
  bool try_lock();

 private:
  pthread_mutex_t mutex_;
};

using Clock = std::chrono::steady_clock;
using Text = std::shared_ptr<const std::string>;

// One player's connection as the lobby sees it. The lobby calls both with its lock held,
// so neither may call back into the lobby: they queue work for the connection's loop.
class Peer {
 public:
  virtual ~Peer() = default;
  virtual void send(Text message) = 0;
  // Sends a close frame with `code` after everything queued, then ends the connection.
  virtual void close(uint16_t code) = 0;
};

// Close codes the Match server uses; the game only tells "a code" from "no code".
namespace close_code {
inline constexpr uint16_t normal = 1000;
inline constexpr uint16_t going_away = 1001;
inline constexpr uint16_t unsupported_data = 1003;
inline constexpr uint16_t policy_violation = 1008;  // over a per-connection limit
inline constexpr uint16_t too_big = 1009;
inline constexpr uint16_t room_closed = 4000;     // the creator left before the start
inline constexpr uint16_t room_exists = 4001;     // a second create of an open room
inline constexpr uint16_t room_full = 4003;       // after game_full
inline constexpr uint16_t room_not_found = 4004;  // no such room, or it has started
inline constexpr uint16_t name_in_room = 4009;    // the room already holds this nickname
}  // namespace close_code

struct Player {
  std::string nickname;
  int pic = 0;
};

inline constexpr int kQuestionsPerMatch = 10;
inline constexpr std::size_t kRoomSize = protocol::kMaxMatchPlayers;
// A player that has not reported this long after its question began gets 0 for it, a
// second before the other players' own watchdog would give up on the match.
inline constexpr std::chrono::seconds kStuckAfter{32};
// Slack between the server's start of a question and the player's clock: the game's own
// delays (a fade, the 1.5 s hold of a quick answer) and the network.
inline constexpr std::chrono::seconds kClaimGrace{4};

// The most points a report may claim `elapsed` after its question began on the server.
int max_claim(Clock::duration elapsed);

struct LobbyStats {
  size_t waiting = 0;
  size_t rooms = 0;
  size_t matches = 0;
  size_t room_players = 0;  // members of rooms whose match has not started
};

class Lobby {
 public:
  using SessionId = uint64_t;
  using Draw = std::function<std::vector<int64_t>()>;

  // `draw` gives the ten question ids of each new match; it is called with the lock held.
  explicit Lobby(Draw draw);

  // Called with the lock held (so it must only post work) when a deadline comes that is
  // earlier than any the lobby asked to be woken for.
  void set_wake(std::function<void(Clock::time_point)> wake);
  // Called with the lock held (so it must only post work) with the winner of each match that
  // ends, as the results screens of its players show it.
  void set_witness(std::function<void(const std::string& nickname)> witness);

  // Each returns the id by which the connection's messages and departure are reported.
  SessionId enter_random(std::shared_ptr<Peer> peer, Player player, Clock::time_point now);
  SessionId create_room(std::shared_ptr<Peer> peer, Player player, Clock::time_point now);
  SessionId join_room(const std::string& room, std::shared_ptr<Peer> peer, Player player,
                      Clock::time_point now);

  // One text message from the connection.
  void message(SessionId id, std::string_view text, Clock::time_point now);
  // The connection is gone (closed by either side or lost).
  void leave(SessionId id, Clock::time_point now);

  // Applies every deadline up to `now`; returns the next one, to be woken for it.
  std::optional<Clock::time_point> advance(Clock::time_point now);

  // Closes every connection with `code` and forgets them all.
  void close_all(uint16_t code);

  LobbyStats stats() const;

  // While draining, the match server takes no new players: running matches play on.
  void set_draining(bool on) { draining_.store(on, std::memory_order_relaxed); }
  bool draining() const { return draining_.load(std::memory_order_relaxed); }

 private:
  struct Seat {
    SessionId id = 0;
    std::shared_ptr<Peer> peer;
    Player player;
    std::string entry_head;  // its game_update entry up to the score
    int64_t score = 0;
    int done = 0;     // the last question whose points are recorded
    int reports = 0;  // game_update reports received; the n-th is for question n
    bool present = true;
  };
  struct Match {
    uint64_t id = 0;
    bool private_room = false;
    SessionId creator = 0;
    std::vector<Seat> seats;
    std::vector<int64_t> questions;
    int current = 1;
    Clock::time_point began;
    bool over = false;
    // The last game_update's text, shared by every check until a total or state changes.
    mutable Text update_text;
  };
  struct Member {
    SessionId id = 0;
    std::shared_ptr<Peer> peer;
    Player player;
  };
  struct Room {
    SessionId creator = 0;
    std::vector<Member> members;  // in join order, the creator first
  };
  enum class Place { waiting, room, match };
  struct Where {
    Place place = Place::waiting;
    std::string room;
    uint64_t match = 0;
    // The match's entry in matches_ and the player's seat in it, so that a message needs no
    // second lookup; an entry of matches_ stays where it is until it is erased, and it is only
    // erased once no Where points at it.
    Match* in = nullptr;
    size_t seat = 0;
  };

  SessionId next_id();
  void start_match(std::vector<Member> members, bool private_room, SessionId creator,
                   Clock::time_point now);
  void on_match_message(Match& match, Seat& seat, const ClientMessage& msg, Clock::time_point now);
  // The creator's game_creator_game_start.
  void on_room_start(const std::string& room_name, SessionId id, Clock::time_point now);
  void record(Match& match, Seat& seat, int64_t points);
  // Moves the match on when every player still present has reported the current question.
  void maybe_next_question(Match& match, Clock::time_point now);
  void schedule(const Match& match, Clock::time_point at);
  void witness_end(const Match& match);
  void leave_room(const std::string& room_name, SessionId id);
  void leave_match(uint64_t match_id, SessionId id, Clock::time_point now);
  // `{"players":[...]`, every seat's entry as it stands, with room reserved for `more` bytes.
  static std::string players_text(const Match& match, size_t more);
  Text players_update(const Match& match) const;
  static Text game_start(const Match& match);
  Text users_update(const Room& room) const;
  void send_present(const Match& match, const Text& text, SessionId except = 0) const;

  mutable LobbyMutex mutex_;
  std::atomic<bool> draining_{false};
  Draw draw_;
  std::function<void(Clock::time_point)> wake_;
  std::function<void(const std::string&)> witness_;
  std::optional<Clock::time_point> armed_;
  SessionId last_id_ = 0;
  uint64_t last_match_ = 0;
  std::unordered_map<SessionId, Where> where_;
  std::deque<Member> waiting_;
  std::map<std::string, Room> rooms_;
  std::unordered_map<uint64_t, Match> matches_;
  // In the order they were set, which is time order (give or take the moment between
  // reading the clock and taking the lock) since every deadline is "now" plus one delay;
  // entries of a match that has moved on are skipped.
  struct Deadline {
    Clock::time_point at;
    uint64_t match = 0;
    int question = 0;
  };
  std::deque<Deadline> deadlines_;
};

}  // namespace chidon::server
