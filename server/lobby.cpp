// Pairing, rooms and the run of a match: the server keeps every total and decides when a
// question is over; a player can only report its own points, within what time allows.
#include "server/lobby.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <iterator>

#include "net/protocol/messages.h"
#include "net/protocol/winner.h"
#include "server/client_message.h"
#include "server/metrics.h"

namespace chidon::server {
namespace {

namespace type = protocol::type;

// The text is shared and const, so one serialized message can be handed to several peers without
// building it again for each.
Text dump(const nlohmann::json& message) {
  return std::make_shared<const std::string>(message.dump());
}

// 24 characters hold the longest int64_t, 20 with its minus sign, so to_chars cannot run out of
// room here. It writes no terminating zero, so the returned end pointer sets the length.
void append_number(std::string& out, int64_t value) {
  char digits[24];
  const auto end = std::to_chars(std::begin(digits), std::end(digits), value).ptr;
  out.append(digits, end);
}

// A player's entry in game_update up to its score, which never changes during a match.
std::string entry_head(const Player& player) {
  // The nickname goes through the JSON library so that quotes and control characters in it are
  // escaped; pic is an int and needs none of that. The text stops right after the score's colon,
  // where players_text() goes on.
  return R"({"nickname":)" + nlohmann::json(player.nickname).dump() + R"(,"pic":)" +
         std::to_string(player.pic) + R"(,"score":)";
}

}  // namespace

// An adaptive mutex, a glibc extension, spins for a bounded time before it sleeps. It is not
// recursive: a thread that locks it twice waits for itself, which is why peers and callbacks
// called under the lock must not call back into the lobby.
LobbyMutex::LobbyMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

LobbyMutex::~LobbyMutex() {
  pthread_mutex_destroy(&mutex_);
}

void LobbyMutex::lock() {
  pthread_mutex_lock(&mutex_);
}

void LobbyMutex::unlock() {
  pthread_mutex_unlock(&mutex_);
}

bool LobbyMutex::try_lock() {
  return pthread_mutex_trylock(&mutex_) == 0;
}

// Works back from elapsed time to the highest value the player's 30-second clock can still show.
// With the 4 s grace, 4.9 s gives late 0 and clock 30; 10.2 s gives late 6 and clock 24; from 34 s
// on the clock is 0 and so is the claim. Capping late at 30 before the cast keeps the result
// within an int.
int max_claim(Clock::duration elapsed) {
  const auto late = std::chrono::floor<std::chrono::seconds>(elapsed - kClaimGrace);
  const int clock =
      late.count() <= 0 ? 30 : 30 - static_cast<int>(std::min<int64_t>(late.count(), 30));
  return clock >= 1 ? protocol::points_for_clock(clock) : 0;
}

Lobby::Lobby(Draw draw) : draw_(std::move(draw)) {}

// Set this before the first match: schedule() arms a deadline even when no wake function is there,
// and does not announce that deadline again later.
void Lobby::set_wake(std::function<void(Clock::time_point)> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

void Lobby::set_witness(std::function<void(const std::string&)> witness) {
  std::lock_guard lock(mutex_);
  witness_ = std::move(witness);
}

// Needs the lock. Ids start at 1, so 0 is free to mean "no creator" in a random match and "except
// nobody" in send_present().
Lobby::SessionId Lobby::next_id() {
  return ++last_id_;
}

Lobby::SessionId Lobby::enter_random(std::shared_ptr<Peer> peer, Player player,
                                     Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const SessionId id = next_id();
  // The earliest waiting player of another nickname: a match never holds one name twice.
  const auto opponent = std::find_if(waiting_.begin(), waiting_.end(), [&](const Member& m) {
    return m.player.nickname != player.nickname;
  });
  // Whoever can be paired is paired at once, so all players in waiting_ share one nickname. With A
  // and A waiting, another A joins the queue, while a B takes the first A and leaves the second
  // waiting.
  if (opponent == waiting_.end()) {
    where_[id] = Where{Place::waiting, {}, 0};
    waiting_.push_back(Member{id, std::move(peer), std::move(player)});
    return id;
  }
  // The waiting player takes seat 0 and the newcomer seat 1. The opponent is moved out before its
  // emptied entry is erased, since erasing ends the iterator.
  std::vector<Member> pair{std::move(*opponent), Member{id, std::move(peer), std::move(player)}};
  waiting_.erase(opponent);
  start_match(std::move(pair), false, 0, now);
  return id;
}

Lobby::SessionId Lobby::create_room(std::shared_ptr<Peer> peer, Player player, Clock::time_point) {
  std::lock_guard lock(mutex_);
  const SessionId id = next_id();
  // The room is keyed by its creator's nickname, copied here because player is moved from below.
  const std::string name = player.nickname;
  if (rooms_.contains(name)) {
    peer->close(close_code::room_exists);
    // A refused connection still gets an id, but no entry in where_, so message() and leave() find
    // nothing for it and return.
    return id;
  }
  Room& room = rooms_[name];
  room.creator = id;
  room.members.push_back(Member{id, std::move(peer), std::move(player)});
  where_[id] = Where{Place::room, name, 0};
  room.members.front().peer->send(users_update(room));
  return id;
}

Lobby::SessionId Lobby::join_room(const std::string& name, std::shared_ptr<Peer> peer,
                                  Player player, Clock::time_point) {
  std::lock_guard lock(mutex_);
  const SessionId id = next_id();
  const auto it = rooms_.find(name);
  if (it == rooms_.end()) {
    peer->close(close_code::room_not_found);
    return id;
  }
  Room& room = it->second;
  if (room.members.size() >= kRoomSize) {
    peer->send(dump({{"type", type::game_full}}));
    peer->close(close_code::room_full);
    return id;
  }
  const bool taken = std::any_of(room.members.begin(), room.members.end(), [&](const Member& m) {
    return m.player.nickname == player.nickname;
  });
  if (taken) {
    peer->close(close_code::name_in_room);
    return id;
  }
  room.members.push_back(Member{id, std::move(peer), std::move(player)});
  where_[id] = Where{Place::room, name, 0};
  // Built after the newcomer is added, so that everybody, the newcomer included, gets the same
  // full list.
  const Text update = users_update(room);
  for (const Member& m : room.members) m.peer->send(update);
  return id;
}

// Needs the lock. The Match is filled in as a local, then moved into matches_, and only after that
// are pointers to it stored, because the local's address would not last.
void Lobby::start_match(std::vector<Member> members, bool private_room, SessionId creator,
                        Clock::time_point now) {
  Match match;
  match.id = ++last_match_;
  match.private_room = private_room;
  match.creator = creator;
  match.questions = draw_();
  match.began = now;
  for (Member& m : members) {
    // Must come before the next line, which moves the player away.
    std::string head = entry_head(m.player);
    match.seats.push_back(Seat{m.id, std::move(m.peer), std::move(m.player), std::move(head)});
  }
  const Text start = game_start(match);
  for (const Seat& s : match.seats) s.peer->send(start);
  schedule(match, now + kStuckAfter);
  Match& placed = matches_.emplace(match.id, std::move(match)).first->second;
  for (size_t i = 0; i < placed.seats.size(); ++i) {
    // Replaces the waiting or room entry a player had, and creates one for a newcomer who was
    // paired on arrival.
    where_[placed.seats[i].id] = Where{Place::match, {}, placed.id, &placed, i};
  }
}

// Deadlines are not cancelled when a question ends early; they carry the question's number
// instead. If question 1 starts at 0 s and all report by 10 s, question 2 gets a deadline at 42 s,
// and the one at 32 s is skipped by advance() because current is already 2.
void Lobby::schedule(const Match& match, Clock::time_point at) {
  deadlines_.push_back(Deadline{at, match.id, match.current});
  if (!armed_ || at < *armed_) {
    armed_ = at;
    if (wake_) wake_(at);
  }
}

void Lobby::message(SessionId id, std::string_view text, Clock::time_point now) {
  // Parsing happens before the lock is taken, so that long or meaningless texts do not hold up the
  // other loops.
  const ClientMessage msg = read_client_message(text);
  if (msg.kind == ClientMessage::Kind::none) return;

  std::lock_guard lock(mutex_);
  const auto where = where_.find(id);
  if (where == where_.end()) return;
  if (where->second.place == Place::room) {
    if (msg.kind == ClientMessage::Kind::game_creator_game_start)
      on_room_start(where->second.room, id, now);
    return;
  }
  if (where->second.place != Place::match) return;
  Match& match = *where->second.in;
  on_match_message(match, match.seats[where->second.seat], msg, now);
}

void Lobby::on_room_start(const std::string& room_name, SessionId id, Clock::time_point now) {
  // A Where with Place::room implies that the room exists, so at() finds it; whatever erases a
  // room must also erase or replace its members' entries in where_.
  Room& room = rooms_.at(room_name);
  if (room.creator != id) return;
  if (room.members.size() < 2) {
    room.members.front().peer->send(dump({{"type", type::game_not_start}}));
    return;
  }
  // room_name refers to the string inside the creator's where_ entry, which start_match()
  // overwrites, and room dangles after the erase. Neither may be used once the match has started.
  std::vector<Member> members = std::move(room.members);
  // The name is free again from here: the creator may open a new room after this match.
  rooms_.erase(room_name);
  start_match(std::move(members), true, id, now);
}

void Lobby::on_match_message(Match& match, Seat& seat, const ClientMessage& msg,
                             Clock::time_point now) {
  using Kind = ClientMessage::Kind;
  if (msg.kind == Kind::game_update) {
    const std::optional<int64_t> points = msg.points;
    // A report without points returns before the count goes up, so it does not use up a question's
    // turn.
    if (!points) return;
    // The game reports each question exactly once and in order, so the n-th report is
    // for question n even when it arrives after the match has moved on without it.
    const int question = ++seat.reports;
    // If a player was given 0 for question 3 at its deadline and the match is at 4, the late third
    // report raises reports to 3 and is dropped here; the next one counts for question 4.
    if (match.over || question != match.current || seat.done >= question) return;
    const int64_t allowed = max_claim(now - match.began);
    record(match, seat, std::min(*points, allowed));
    // Sent before the match moves on; maybe_next_question() itself sends nothing.
    send_present(match, players_update(match));
    maybe_next_question(match, now);
  } else if (msg.kind == Kind::game_check) {
    seat.peer->send(players_update(match));
  } else if (msg.kind == Kind::emoji) {
    if (!msg.emoji || !protocol::is_emoji_name(*msg.emoji)) return;
    send_present(
        match,
        dump({{"type", type::emoji}, {"msg", *msg.emoji}, {"source", seat.player.nickname}}));
  }
}

// Score and done both appear in the cached game_update, so a change to either has to drop that
// text. A departure need not, as present is not part of it.
void Lobby::record(Match& match, Seat& seat, int64_t points) {
  seat.score += points;
  seat.done = match.current;
  match.update_text.reset();
}

// Callers check match.over first, since a second call on a finished match would count it and
// report its winner again. A finished match stays in matches_ until its last player leaves.
void Lobby::maybe_next_question(Match& match, Clock::time_point now) {
  const bool all_done = std::all_of(match.seats.begin(), match.seats.end(), [&](const Seat& s) {
    return !s.present || s.done >= match.current;
  });
  if (!all_done) return;
  if (match.current >= kQuestionsPerMatch) {
    match.over = true;
    metrics().matches_finished.add();
    witness_end(match);
    return;
  }
  ++match.current;
  match.began = now;
  schedule(match, now + kStuckAfter);
}

void Lobby::witness_end(const Match& match) {
  if (!witness_) return;
  std::vector<int64_t> scores;
  // Departed seats are included, so that the winner's index is also its seat number.
  for (const Seat& s : match.seats) scores.push_back(s.score);
  std::optional<size_t> winner;
  if (match.private_room) {
    winner = protocol::ranked_winner(scores);
  } else {
    // Once the opponent has left, the game adds points of its own to the departed player's
    // total, so only its own report can say who won.
    const bool all_stayed = std::all_of(match.seats.begin(), match.seats.end(),
                                        [](const Seat& s) { return s.present; });
    if (all_stayed) winner = protocol::two_player_winner(scores);
  }
  // A winner who left before the end saw no results screen and counts no win.
  if (winner && match.seats[*winner].present) witness_(match.seats[*winner].player.nickname);
}

std::optional<Clock::time_point> Lobby::advance(Clock::time_point now) {
  std::lock_guard lock(mutex_);
  while (!deadlines_.empty() && deadlines_.front().at <= now) {
    // Copied, because the entry is popped next and maybe_next_question() may add to the queue.
    const Deadline due = deadlines_.front();
    deadlines_.pop_front();
    const uint64_t match_id = due.match;
    const int question = due.question;
    // Looked up by id, not by pointer: the match may have been erased since the deadline was set.
    const auto it = matches_.find(match_id);
    if (it == matches_.end()) continue;
    Match& match = it->second;
    if (match.over || match.current != question) continue;
    for (Seat& s : match.seats) {
      if (s.present && s.done < question) record(match, s, 0);
    }
    send_present(match, players_update(match));
    maybe_next_question(match, now);
  }
  // During the loop armed_ still holds a time already past, so schedule() does not call wake_ for
  // the deadlines added there; the caller learns the next time from the return value. With an
  // empty queue armed_ stays unset, and the next schedule() wakes again.
  armed_.reset();
  if (!deadlines_.empty()) armed_ = deadlines_.front().at;
  return armed_;
}

void Lobby::leave(SessionId id, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  const auto it = where_.find(id);
  if (it == where_.end()) return;
  // A copy, since the entry is erased at once and leave_room() takes the room's name by reference.
  // Erasing first also means no Where is left pointing at a match that leave_match() removes.
  const Where where = it->second;
  where_.erase(it);
  switch (where.place) {
    case Place::waiting:
      std::erase_if(waiting_, [&](const Member& m) { return m.id == id; });
      break;
    case Place::room:
      leave_room(where.room, id);
      break;
    case Place::match:
      leave_match(where.match, id, now);
      break;
  }
}

void Lobby::leave_room(const std::string& room_name, SessionId id) {
  Room& room = rooms_.at(room_name);
  if (room.creator == id) {
    const Text notice = dump({{"type", type::main_user_exit}});
    for (const Member& m : room.members) {
      if (m.id == id) continue;
      m.peer->send(notice);
      m.peer->close(close_code::room_closed);
      // The later leave() of this member then finds no entry and does nothing.
      where_.erase(m.id);
    }
    rooms_.erase(room_name);
    return;
  }
  const auto member = std::find_if(room.members.begin(), room.members.end(),
                                   [&](const Member& m) { return m.id == id; });
  // Built before the erase, which ends the iterator holding the nickname.
  const Text exit = dump({{"type", type::user_exit}, {"source", member->player.nickname}});
  room.members.erase(member);
  const Text update = users_update(room);
  for (const Member& m : room.members) {
    m.peer->send(exit);
    m.peer->send(update);
  }
}

void Lobby::leave_match(uint64_t match_id, SessionId id, Clock::time_point now) {
  Match& match = matches_.at(match_id);
  Seat& seat = *std::find_if(match.seats.begin(), match.seats.end(),
                             [&](const Seat& s) { return s.id == id; });
  // The seat stays in the vector: the seat numbers in where_ remain right and the player's total
  // stays in the updates. Its peer is null from here on, so code that sends must check present.
  seat.present = false;
  seat.peer.reset();
  const bool anyone_left =
      std::any_of(match.seats.begin(), match.seats.end(), [](const Seat& s) { return s.present; });
  if (!anyone_left) {
    matches_.erase(match_id);
    return;
  }
  if (match.over) return;
  if (match.private_room && id == match.creator) {
    // Without its manager the room's match ends; the game gives the stake back.
    const Text notice = dump({{"type", type::main_user_exit}});
    for (const Seat& s : match.seats) {
      if (!s.present) continue;
      s.peer->send(notice);
      s.peer->close(close_code::room_closed);
      where_.erase(s.id);
    }
    matches_.erase(match_id);
    return;
  }
  send_present(match, dump({{"type", type::user_exit}, {"source", seat.player.nickname}}));
  // The one who left may have been the last the question waited for.
  if (match.current > seat.done) {
    const int before = match.current;
    maybe_next_question(match, now);
    if (match.current != before) send_present(match, players_update(match));
  }
}

void Lobby::close_all(uint16_t code) {
  std::lock_guard lock(mutex_);
  for (const Member& m : waiting_) m.peer->close(code);
  for (const auto& [name, room] : rooms_) {
    for (const Member& m : room.members) m.peer->close(code);
  }
  for (const auto& [id, match] : matches_) {
    for (const Seat& s : match.seats) {
      if (s.present) s.peer->close(code);
    }
  }
  // Everything is forgotten at once, so the departures reported afterwards find no entry. The id
  // counters are not reset, so an old session's id cannot match a new one.
  waiting_.clear();
  rooms_.clear();
  matches_.clear();
  where_.clear();
  deadlines_.clear();
  armed_.reset();
}

LobbyStats Lobby::stats() const {
  std::lock_guard lock(mutex_);
  size_t room_players = 0;
  for (const auto& [name, room] : rooms_) room_players += room.members.size();
  // The match count includes finished matches that some player has not left yet.
  return LobbyStats{waiting_.size(), rooms_.size(), matches_.size(), room_players};
}

// The match's messages are written by hand, byte for byte what the JSON library would write
// for the same objects (keys in order): a game_update is built for every report of every match.
std::string Lobby::players_text(const Match& match, size_t more) {
  std::string text;
  // Only a size estimate to avoid regrowing the string; a low one costs time, not correctness. 40
  // covers a 20-character score, the state and the punctuation.
  size_t size = 32 + more;
  for (const Seat& s : match.seats) size += s.entry_head.size() + 40;
  text.reserve(size);
  text += R"({"players":[)";
  for (const Seat& s : match.seats) {
    // Comparing addresses finds the first seat, which works only while the loop variable is a
    // reference.
    if (&s != &match.seats.front()) text += ',';
    text += s.entry_head;
    append_number(text, s.score);
    text += R"(,"state":")";
    // The state is a string: empty until a first question is recorded, then its number, as in
    // "score":50,"state":"3".
    if (s.done > 0) append_number(text, s.done);
    text += R"("})";
  }
  text += ']';
  return text;
}

Text Lobby::players_update(const Match& match) const {
  // The cache is written from a const method, so this needs the lock like any change.
  if (match.update_text) return match.update_text;
  std::string text = players_text(match, 24);
  text += R"(,"type":"game_update"})";
  match.update_text = std::make_shared<const std::string>(std::move(text));
  return match.update_text;
}

Text Lobby::game_start(const Match& match) {
  std::string text = players_text(match, 40 + 8 * match.questions.size());
  text += R"(,"questions":[)";
  for (const int64_t& id : match.questions) {
    if (&id != &match.questions.front()) text += ',';
    append_number(text, id);
  }
  text += R"(],"type":"game_start"})";
  return std::make_shared<const std::string>(std::move(text));
}

// Each player is one string, nickname, separator and pic, in join order.
Text Lobby::users_update(const Room& room) const {
  nlohmann::json players = nlohmann::json::array();
  for (const Member& m : room.members) {
    players.push_back(m.player.nickname + std::string(protocol::kUserFieldSeparator) +
                      std::to_string(m.player.pic));
  }
  return dump({{"type", type::users_update}, {"players", players}});
}

void Lobby::send_present(const Match& match, const Text& text, SessionId except) const {
  for (const Seat& s : match.seats) {
    if (s.present && s.id != except) s.peer->send(text);
  }
}

}  // namespace chidon::server
