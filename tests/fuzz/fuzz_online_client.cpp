// The game's reading of its match connection on arbitrary sequences of opens, closes with and
// without a code, errors and messages, in either mode, before and after the match starts.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "game/online_reading.h"
#include "net/protocol/messages.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace chidon;
using R = ConnectionReaction;
using A = MessageAction;

struct Visit {
  OnlineMode mode = OnlineMode::Random;
  bool started = false;
  bool ended = false;

  void event(ConnectionEvent e) {
    const R r = read_connection_event(mode, started, e);
    if (started) {
      // Nothing takes a running match back to the screens before it.
      FUZZ_CHECK(r == R::Ignore || r == R::EndCancelled);
      FUZZ_CHECK(r == R::EndCancelled || e == ConnectionEvent::Open ||
                 e == ConnectionEvent::CloseWithCode);
    } else if (mode == OnlineMode::Random) {
      FUZZ_CHECK(r == R::Ignore || r == R::ShowSearching || r == R::NextServer);
    } else {
      FUZZ_CHECK(r == R::ShowRoom || r == R::EndNoServer || r == R::EndRoomMissing);
    }
    ended = r == R::EndCancelled || r == R::EndNoServer || r == R::EndRoomMissing;
  }

  void message(std::string_view text) {
    const MessageReading m = read_message(mode, started, text);
    // Only an object with a string type is kept, and its type is the one read.
    if (m.message.is_null())
      FUZZ_CHECK(m.action == A::Ignore && m.type.empty());
    else
      FUZZ_CHECK(protocol::message_type(m.message) == m.type);
    const bool room = mode == OnlineMode::Private;
    if (!started) {
      FUZZ_CHECK(m.action == A::Ignore || m.action == A::Start || m.action == A::Token ||
                 (room && (m.action == A::UsersUpdate || m.action == A::UserExit)));
    } else {
      FUZZ_CHECK(m.action != A::Start && m.action != A::UsersUpdate && m.action != A::Token);
    }
    const auto players = m.message.is_object() ? m.message.find("players") : m.message.end();
    const bool listed = players != m.message.end() && players->is_array();
    if (m.action == A::Update) {
      // The game keeps only a list; anything else must finish nothing.
      const nlohmann::json& list = listed ? *players : m.message;
      for (int n = 0; n <= 11; ++n) {
        if (question_finished(list, n, [](const nlohmann::json&) { return true; }))
          FUZZ_CHECK(listed && !players->empty());
      }
    }
    if (m.action == A::UsersUpdate && listed) {
      for (const auto& entry : *players) {
        const auto name = member_nickname(entry);
        FUZZ_CHECK(name.has_value() == entry.is_string());
        if (name) FUZZ_CHECK(name->find(protocol::kUserFieldSeparator) == std::string::npos);
      }
    }
    if (m.action == A::Start) started = true;
    if (m.action == A::EndWithType) ended = true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto commands = fuzz::read_script(fuzz::as_text(data, size));
  Visit visit;
  // The first line may name the mode; a visit keeps its mode to the end.
  if (!commands.empty() && commands.front().word == "private") visit.mode = OnlineMode::Private;
  for (const fuzz::Command& c : commands) {
    // A visit that has ended has dropped its connection: nothing more of it is read.
    if (visit.ended) break;
    if (c.word == "OPEN") visit.event(ConnectionEvent::Open);
    if (c.word == "ERROR") visit.event(ConnectionEvent::Error);
    if (c.word == "CLOSE") {
      const std::optional<int> code =
          c.rest.empty() ? std::nullopt : std::optional<int>(fuzz::read_number(c.rest, 4999));
      visit.event(close_event(code));
    }
    if (c.word == "MSG") visit.message(c.rest);
  }
  return 0;
}
