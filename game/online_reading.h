// How an online visit reads what its match connection delivers: each connection event and
// each message, by mode and by whether the match has started, as plain decisions to act on.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/protocol/names.h"

namespace chidon {

enum class OnlineMode { Random, Private };

enum class ConnectionEvent { Open, CloseWithoutCode, CloseWithCode, Error };

enum class ConnectionReaction {
  Ignore,
  ShowSearching,   // random match: the searching screen
  ShowRoom,        // private room: the room screen
  NextServer,      // random match: walk on to the next server
  EndNoServer,     // private room: end with no_server
  EndRoomMissing,  // private room: end with room_not_exists
  EndCancelled,    // either mode after the start: end with game_cancelled
};

ConnectionReaction read_connection_event(OnlineMode mode, bool started, ConnectionEvent event);

// The event a WebSocket close stands for: only a closing handshake carries a code.
inline ConnectionEvent close_event(const std::optional<int>& code) {
  return code ? ConnectionEvent::CloseWithCode : ConnectionEvent::CloseWithoutCode;
}

enum class MessageAction {
  Ignore,
  Start,        // game_start
  Update,       // game_update
  UsersUpdate,  // users_update in a private room before the start
  Emoji,
  UserExit,
  EndWithType,  // a started match ends with the message's type as its code
  Token,        // before the start: the token of the name the handshake claimed
};

struct MessageReading {
  MessageAction action = MessageAction::Ignore;
  std::string type;
  nlohmann::json message;  // the whole object
};

// A text frame that is not a JSON object with a string `type` is ignored; so is every type
// that the mode does not act on before the start, and a second game_start of the same match.
MessageReading read_message(OnlineMode mode, bool started, std::string_view text);

// The question on screen is finished once every entry that counts shows it in `state`, as text
// only ("3"; the number 3 never matches). An empty list, or one in which nothing counts,
// finishes nothing.
template <class Counts>
bool question_finished(const nlohmann::json& players, int question_number, Counts counts) {
  if (!players.is_array() || players.empty()) return false;
  const std::string want = std::to_string(question_number);
  bool any = false;
  for (const auto& entry : players) {
    if (!counts(entry)) continue;
    any = true;
    const auto state = entry.is_object() ? entry.find("state") : entry.end();
    if (state == entry.end() || !state->is_string() || state->get<std::string>() != want)
      return false;
  }
  return any;
}

// What a match server's texts may hold, whatever it sends: no longer a nickname than a guest
// name, no more players than a room holds.
inline constexpr std::size_t kMaxNicknameChars = protocol::kLongestName;
using protocol::kMaxMatchPlayers;

// `name` cut after kMaxNicknameChars characters (UTF-8, never inside one).
std::string bounded_nickname(std::string name);
// A server's list of Player entries with at most kMaxMatchPlayers entries, each nickname
// bounded; anything but a list is left as it is.
nlohmann::json bounded_players(const nlohmann::json& players);

// The first field of a users_update entry ("dana~!~12" gives "dana"), bounded; nullopt unless
// a text.
std::optional<std::string> member_nickname(const nlohmann::json& entry);

// The texts the online screens step through, one every few hundred milliseconds.
using TextCycle = std::array<const char*, 4>;
inline constexpr TextCycle kConnectingTexts = {"מתחבר לשרת   ", "מתחבר לשרת.  ", "מתחבר לשרת.. ",
                                               "מתחבר לשרת..."};
inline constexpr TextCycle kSearchingTexts = {"מחפש מתחרה   ", "מחפש מתחרה.  ", "מחפש מתחרה.. ",
                                              "מחפש מתחרה..."};
inline constexpr TextCycle kWaitingOpponentTexts = {"ממתין ליריב   ", "ממתין ליריב.  ",
                                                    "ממתין ליריב.. ", "ממתין ליריב..."};
inline constexpr TextCycle kWaitingPlayersTexts = {"ממתין לכל השחקנים   ", "ממתין לכל השחקנים.  ",
                                                   "ממתין לכל השחקנים.. ", "ממתין לכל השחקנים..."};

}  // namespace chidon
