// The cases of the conformance suite against the game's WebSocket client: what the
// hand-written server sends and must hear back, and the events the game must be given.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/reliability/raw_ws.h"

namespace chidon::reliability::client_side {

// What the hand-written server does, in order. Frames go out unmasked unless `masked`.
struct PeerStep {
  enum class Kind { send, chop, pause, text, pong, close } kind;
  Frame frame{};
  std::string payload{};
  std::vector<int> codes{};  // close: codes allowed from the client, 0 for none
  int count = 1;
  bool echo = true;  // close: answer the client's close frame (it began the handshake)
};

inline Frame server(Frame f) {
  f.masked = false;
  return f;
}
struct Event {
  Event(std::string k, std::string t = {}, std::optional<int> c = std::nullopt,
        std::optional<std::string> r = std::nullopt)
      : kind(std::move(k)), text(std::move(t)), code(c), reason(std::move(r)) {}
  std::string kind;  // message, close, error
  std::string text;
  std::optional<int> code;
  std::optional<std::string> reason;  // checked only when the case gives one
};

inline Event message(std::string text) {
  return Event{"message", std::move(text), std::nullopt};
}
inline Event closed(int code, std::optional<std::string> reason = std::nullopt) {
  return Event{"close", {}, code, std::move(reason)};
}

struct Case {
  std::string group;
  std::string name;
  std::vector<PeerStep> peer;
  std::vector<Event> events;              // after open
  std::vector<std::string> game_sends{};  // sent by the game as soon as it is open
  bool game_disconnects = false;          // the game closes after its sends
  const char* known_fault = nullptr;
};

inline void PrintTo(const Case& c, std::ostream* os) {
  *os << c.group << ": " << c.name;
}

// The server ends a case with a close of its own and waits for the client's answer.
std::vector<PeerStep> server_closes(uint16_t code = 1000);

std::vector<Case> cases();

}  // namespace chidon::reliability::client_side
