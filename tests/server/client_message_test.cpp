// Reading a player's message without a document must agree with what a parsed document says:
// the type, a report's points and an emoji's name, for every form a client may send.
#include <gtest/gtest.h>

#include "server/client_message.h"

namespace chidon::server {
namespace {

using Kind = ClientMessage::Kind;

struct Case {
  const char* text;
  Kind kind;
  std::optional<int64_t> points;
  std::optional<std::string> emoji;
};

TEST(ClientMessageTest, ReadsWhatADocumentWouldHold) {
  const Case cases[] = {
      {R"({"type":"game_check"})", Kind::game_check, {}, {}},
      {R"( { "type" : "game_check" , "x" : [1, {"type": "emoji"}] } )", Kind::game_check, {}, {}},
      {R"({"score":600,"type":"game_update"})", Kind::game_update, 600, {}},
      {R"({"type":"game_update","score":0})", Kind::game_update, 0, {}},
      {R"({"type":"game_update","score":-0})", Kind::game_update, 0, {}},
      {R"({"type":"game_update","score":2e3})", Kind::game_update, 2000, {}},
      {R"({"type":"game_update","score":99999999999})", Kind::game_update, 1'000'000, {}},
      {R"({"type":"game_update","score":12345678901234567890})", Kind::game_update, 1'000'000, {}},
      {"\t{\r\n\"type\" :\"game_update\",\n\"score\": 42 }\n", Kind::game_update, 42, {}},
      {R"({"type":"game_update","score":1.0})", Kind::game_update, 1, {}},
      {R"({"type":"game_update","score":7E2})", Kind::game_update, 700, {}},
      {R"({"type":"game_update","score":007})", Kind::none, {}, {}},
      {R"({"type":"game_update","score":1e300})", Kind::game_update, {}, {}},
      {R"({"type":"game_update","score":1.5})", Kind::game_update, {}, {}},
      {R"({"type":"game_update","score":-5})", Kind::game_update, {}, {}},
      {R"({"type":"game_update","score":"1000"})", Kind::game_update, {}, {}},
      {R"({"type":"game_update","score":[1000]})", Kind::game_update, {}, {}},
      {R"({"type":"game_update","score":{"score":1000}})", Kind::game_update, {}, {}},
      {R"({"type":"game_update"})", Kind::game_update, {}, {}},
      // A member given twice counts by its last value.
      {R"({"type":"game_update","score":700,"score":"x"})", Kind::game_update, {}, {}},
      {R"({"type":"game_update","score":"x","score":700})", Kind::game_update, 700, {}},
      {R"({"type":"game_check","type":"game_update","score":1})", Kind::game_update, 1, {}},
      {R"({"type":"game_check","type":7})", Kind::none, {}, {}},
      {R"({"type":"emoji","msg":"happy"})", Kind::emoji, {}, "happy"},
      {R"({"type":"emoji","msg":"dance"})", Kind::emoji, {}, "dance"},
      {R"({"type":"emoji","msg":"\u0068appy"})", Kind::emoji, {}, "happy"},
      {R"({"type":"emoji","msg":5})", Kind::emoji, {}, {}},
      {"{\"type\":\"emoji\",\"msg\":\"\x7f\"}", Kind::emoji, {}, "\x7f"},
      {"{\"type\":\"emoji\",\"msg\":\"\xd7\x90\"}", Kind::emoji, {}, "\xd7\x90"},
      {"{\"type\":\"emoji\",\"msg\":\"a\tb\"}", Kind::none, {}, {}},
      {R"({"type":"emoji","msg":"happy","msg":null})", Kind::emoji, {}, {}},
      {R"({"type":"emoji"})", Kind::emoji, {}, {}},
      {R"({"type":"game_creator_game_start"})", Kind::game_creator_game_start, {}, {}},
      {R"({"type":"\u0067ame_check"})", Kind::game_check, {}, {}},
      {R"({"type":"dance"})", Kind::none, {}, {}},
      {R"({"type":"game_start"})", Kind::none, {}, {}},
      {R"({"type":7})", Kind::none, {}, {}},
      {R"({"x":{"type":"game_check"}})", Kind::none, {}, {}},
      {R"([{"type":"game_check"}])", Kind::none, {}, {}},
      {R"("game_check")", Kind::none, {}, {}},
      {R"({})", Kind::none, {}, {}},
      {R"({"type":"game_check"} x)", Kind::none, {}, {}},
      {R"({"type":"game_check")", Kind::none, {}, {}},
      {R"({"type":"game_check",})", Kind::none, {}, {}},
      {"not json", Kind::none, {}, {}},
      {"", Kind::none, {}, {}},
      {"{\"type\":\"emoji\",\"msg\":\"\xff\"}", Kind::none, {}, {}},
  };
  for (const Case& c : cases) {
    const ClientMessage m = read_client_message(c.text);
    EXPECT_EQ(m.kind, c.kind) << c.text;
    EXPECT_EQ(m.points, c.points) << c.text;
    EXPECT_EQ(m.emoji, c.emoji) << c.text;
  }
}

}  // namespace
}  // namespace chidon::server
