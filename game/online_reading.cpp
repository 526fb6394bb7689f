// The decisions of an online visit about its connection's events and messages: what the
// random match and the private room each act on before and after the match has started.
#include "game/online_reading.h"

#include "net/protocol/messages.h"

namespace chidon {

namespace type = protocol::type;

ConnectionReaction read_connection_event(OnlineMode mode, bool started, ConnectionEvent event) {
  using E = ConnectionEvent;
  using R = ConnectionReaction;
  if (started) {
    // A closing handshake after the start is left to the clock watchdog, which gives the
    // stake back; a lost or failed connection cancels at once.
    if (event == E::CloseWithoutCode || event == E::Error) return R::EndCancelled;
    return R::Ignore;
  }
  if (mode == OnlineMode::Random) {
    switch (event) {
      case E::Open:
        return R::ShowSearching;
      case E::CloseWithoutCode:
      case E::Error:
        return R::NextServer;
      case E::CloseWithCode:
        return R::Ignore;  // the walk moves on at the server timer's next mark
    }
  }
  switch (event) {
    case E::Open:
      return R::ShowRoom;
    case E::CloseWithoutCode:
    case E::Error:
      return R::EndNoServer;
    case E::CloseWithCode:
      return R::EndRoomMissing;
  }
  return R::Ignore;
}

MessageReading read_message(OnlineMode mode, bool started, std::string_view text) {
  MessageReading r;
  r.message = nlohmann::json::parse(text, nullptr, false);
  const std::optional<std::string> t = protocol::message_type(r.message);
  if (!t) {
    r.message = nullptr;
    return r;
  }
  r.type = *t;
  const bool room = mode == OnlineMode::Private;
  using A = MessageAction;
  if (!started) {
    if (r.type == type::game_start) r.action = A::Start;
    if (r.type == type::token) r.action = A::Token;
    if (room && r.type == type::users_update) r.action = A::UsersUpdate;
    if (room && r.type == type::user_exit) r.action = A::UserExit;
    return r;
  }
  if (r.type == type::game_start)
    r.action = A::Ignore;  // one start, one stake per match
  else if (r.type == type::game_update)
    r.action = A::Update;
  else if (r.type == type::emoji)
    r.action = A::Emoji;
  else if (r.type == type::user_exit)
    r.action = A::UserExit;
  else if (room && r.type == type::users_update)
    r.action = A::Ignore;  // the room list is over once the match runs
  else
    r.action = A::EndWithType;
  return r;
}

std::string bounded_nickname(std::string name) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const bool starts_char = (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80;
    if (starts_char && ++chars > kMaxNicknameChars) {
      name.resize(i);
      break;
    }
  }
  return name;
}

nlohmann::json bounded_players(const nlohmann::json& players) {
  if (!players.is_array()) return players;
  nlohmann::json out = nlohmann::json::array();
  for (const auto& entry : players) {
    if (out.size() == kMaxMatchPlayers) break;
    out.push_back(entry);
    auto& e = out.back();
    if (auto n = e.is_object() ? e.find("nickname") : e.end(); n != e.end() && n->is_string())
      *n = bounded_nickname(n->get<std::string>());
  }
  return out;
}

std::optional<std::string> member_nickname(const nlohmann::json& entry) {
  if (!entry.is_string()) return std::nullopt;
  const std::string& s = entry.get_ref<const std::string&>();
  return bounded_nickname(s.substr(0, s.find(protocol::kUserFieldSeparator)));
}

}  // namespace chidon
