// Tests of the protocol helpers: encoding, match and Account paths, the token headers, message
// types, the points rule.
#include <gtest/gtest.h>

#include "net/protocol/account_paths.h"
#include "net/protocol/host_list.h"
#include "net/protocol/match_paths.h"
#include "net/protocol/messages.h"
#include "net/protocol/percent.h"

namespace chidon::protocol {
namespace {

// Checks the text forms that client and server exchange: percent-encoding, match and account
// paths, token headers, host lists, JSON messages and the points rule. Most tests run a table of
// inputs and expected results through one helper. Where a builder has a matching parser, its
// output is fed back, so that the two are held to each other as well as to the literal text. The
// tests need no network or game and share no state, so they can run in any order.
TEST(PercentTest, EncodesEverythingButTheUnreservedCharacters) {
  // Encoding works on bytes, not letters: each Hebrew letter is two bytes in UTF-8 and becomes two
  // escapes. The last row gives its length because a plain literal would end at the zero byte.
  const std::pair<std::string, std::string> cases[] = {
      {"abc1", "abc1"},
      {"A-Z.a_z~09", "A-Z.a_z~09"},
      {"a/b", "a%2Fb"},
      {"a?b#c", "a%3Fb%23c"},
      {"a b+c%", "a%20b%2Bc%25"},
      {"חדר", "%D7%97%D7%93%D7%A8"},
      {"", ""},
      {std::string("\x00\xff", 2), "%00%FF"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(percent_encode(plain), encoded) << plain;
    // The same rows read backwards, so decoding must restore each plain text exactly, the zero
    // byte included.
    EXPECT_EQ(percent_decode(encoded), plain) << encoded;
  }
}

TEST(PercentTest, DecodingAcceptsLowerCaseHexAndRejectsMalformedSequences) {
  EXPECT_EQ(percent_decode("%d7%97"), "ח");
  // An escape cut short or holding a character that is not a hex digit makes the whole text fail;
  // no partly decoded result comes back.
  for (const char* bad : {"%", "%4", "a%zz", "%G0", "abc%2"}) {
    EXPECT_EQ(percent_decode(bad), std::nullopt) << bad;
  }
}

TEST(MatchPathTest, EveryValueIsExactlyOneSegment) {
  struct Case {
    std::string built;
    std::string expected;
  };
  // A slash or question mark inside a room name is escaped, so it cannot add a segment or start a
  // query. An empty room still keeps its place, which shows as two slashes in a row.
  const Case cases[] = {
      {random_path("abc1", "48"), "/random/abc1/48"},
      {room_create_path("guest77", "1"), "/room/create/guest77/1"},
      {room_join_path("a/b?c", "dan", "7"), "/room/join/a%2Fb%3Fc/dan/7"},
      {room_join_path("", "dan", "7"), "/room/join//dan/7"},
      {room_join_path("שלום", "dan", "7"), "/room/join/%D7%A9%D7%9C%D7%95%D7%9D/dan/7"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.built, c.expected);

  // The name comes back whole although it holds all three characters that have a meaning in a URL.
  const auto target = parse_match_path(room_join_path("a/b?c#d", "dan", "7"));
  ASSERT_TRUE(target);
  EXPECT_EQ(target->kind, MatchTarget::Kind::room_join);
  EXPECT_EQ(target->room, "a/b?c#d");
  EXPECT_EQ(target->nickname, "dan");
  EXPECT_EQ(target->avatar, "7");
}

// The number of segments decides as much as the words do: a trailing slash adds one and is
// refused, and a join without a room is one short. A join with an empty room has the full number
// and passes.
TEST(MatchPathTest, ParsesTheThreePathsAndNothingElse) {
  struct Case {
    const char* target;
    bool valid;
    // Defaults let the refused rows stop after the flag; nothing beyond it is read for them.
    MatchTarget::Kind kind = MatchTarget::Kind::random;
    const char* room = "";
    const char* nickname = "";
  };
  using K = MatchTarget::Kind;
  const Case cases[] = {
      {"/random/abc/3", true, K::random, "", "abc"},
      {"/room/create/abc/3", true, K::room_create, "", "abc"},
      {"/room/join/%D7%97/abc/3", true, K::room_join, "ח", "abc"},
      {"/room/join//abc/3", true, K::room_join, "", "abc"},
      {"/random/abc", false},
      {"/random/abc/3/", false},
      {"/random/abc/3?x=1", false},
      {"/random/ab%2/3", false},
      {"random/abc/3", false},
      {"/room/leave/abc/3", false},
      {"/room/join/abc/3", false},
      {"", false},
  };
  for (const Case& c : cases) {
    const auto target = parse_match_path(c.target);
    // Fatal on a mismatch, because the lines below read through the target and need it to be
    // there.
    ASSERT_EQ(target.has_value(), c.valid) << c.target;
    if (!c.valid) continue;
    EXPECT_EQ(target->kind, c.kind) << c.target;
    EXPECT_EQ(target->room, c.room) << c.target;
    EXPECT_EQ(target->nickname, c.nickname) << c.target;
    EXPECT_EQ(target->avatar, "3") << c.target;
  }
}

TEST(AccountPathTest, BuiltPathsParseBackToTheirRequest) {
  using K = AccountRequest::Kind;
  // The path is an owned string because it is built at run time, while the expected values are
  // literals.
  struct Case {
    std::string path;
    const char* expected;
    K kind;
    const char* name;
    const char* wins;
  };
  // The escaped slash in "3%2F4%3Fx" must survive the split, so a path is cut at its real slashes
  // and the wins come back as "3/4?x".
  const Case cases[] = {
      {std::string(kServersPath), "/getservers", K::servers, "", ""},
      {std::string(kTopPath), "/gettop", K::top, "", ""},
      {nickname_path("dana7"), "/nickname/dana7", K::nickname, "dana7", ""},
      {update_path("guest1212", "30"), "/update/guest1212/30", K::update, "guest1212", "30"},
      // Whatever a damaged profile holds stays one segment.
      {update_path("dana", "3/4?x"), "/update/dana/3%2F4%3Fx", K::update, "dana", "3/4?x"},
      {nickname_path(""), "/nickname/", K::nickname, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.path, c.expected);
    // Parsing takes two steps: the path is split into segments first, and the segments are then
    // matched to a request.
    const auto segments = split_path(c.path);
    ASSERT_TRUE(segments) << c.path;
    const auto request = parse_account_segments(*segments);
    ASSERT_TRUE(request) << c.path;
    EXPECT_EQ(request->kind, c.kind) << c.path;
    EXPECT_EQ(request->name, c.name) << c.path;
    EXPECT_EQ(request->wins, c.wins) << c.path;
  }
  // All of these split without trouble and fail at the second step, for a wrong number of
  // segments, a different case or a path of another kind. "/nickname" is refused although
  // "/nickname/" passes above, since the slash supplies the segment for the name.
  for (const char* other : {"/", "/getservers/x", "/nickname", "/nickname/a/b", "/update/dana",
                            "/update/a/1/2", "/GetTop", "/random/dana/3"}) {
    const auto segments = split_path(other);
    ASSERT_TRUE(segments) << other;
    EXPECT_FALSE(parse_account_segments(*segments)) << other;
  }
}

TEST(TokenHeaderTest, BearerValuesRoundTripAndOthersPresentNoToken) {
  EXPECT_EQ(bearer_authorization("0123abcd"), "Bearer 0123abcd");
  EXPECT_EQ(bearer_token(bearer_authorization("0123abcd")), "0123abcd");
  // The scheme matches in any case and extra spaces around the token are dropped, but there must
  // be a space after the scheme: "Bearerabc" gives no token.
  const std::pair<const char*, const char*> cases[] = {
      {"Bearer abc", "abc"}, {"bearer abc", "abc"}, {"BEARER  abc ", "abc"},
      {"Basic abc", ""},     {"Bearer", ""},        {"", ""},
      {"Bearerabc", ""},
  };
  for (const auto& [header, token] : cases) EXPECT_EQ(bearer_token(header), token) << header;
}

TEST(TokenHeaderTest, HeaderNamesCompareWithoutCase) {
  EXPECT_TRUE(same_header_name("x-chidon-token", kTokenHeader));
  EXPECT_TRUE(same_header_name("AUTHORIZATION", kAuthorizationHeader));
  // One letter short is no match, so the whole name is compared and not just its beginning.
  EXPECT_FALSE(same_header_name("x-chidon-toke", kTokenHeader));
  EXPECT_FALSE(same_header_name("x_chidon_token", kTokenHeader));
}

TEST(HostListTest, SplitsAtCommasAndDropsEmptyItems) {
  using List = std::vector<std::string>;
  // Leading, trailing and doubled commas add no hosts. Spaces are kept as part of the item, so " a
  // , b" gives " a " and " b".
  const std::pair<const char*, List> cases[] = {
      {"a.example,b.example", {"a.example", "b.example"}},
      {"127.0.0.1", {"127.0.0.1"}},
      {",a,,b,", {"a", "b"}},
      {"", {}},
      {",", {}},
      {" a , b", {" a ", " b"}},
  };
  for (const auto& [text, hosts] : cases) EXPECT_EQ(split_host_list(text), hosts) << text;
}

TEST(MessageTest, TypeIsAStringMemberOfAnObject) {
  // The rows without a type cover a number in its place, an array, a bare string, an object that
  // lacks the member and text that is not JSON.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {R"({"type":"game_check"})", "game_check"},
      {R"({"type":"x","score":3})", "x"},
      {R"({"type":3})", std::nullopt},
      {R"(["type","game_check"])", std::nullopt},
      {R"("game_check")", std::nullopt},
      {R"({"score":3})", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const auto& [text, type] : cases)
    EXPECT_EQ(message_type(std::string_view(text)), type) << text;
}

TEST(MessageTest, ClientMessagesCarryTheirMembers) {
  // The members appear in alphabetical order because nlohmann's json sorts its keys, which is why
  // "score" and "msg" come before "type".
  EXPECT_EQ(game_update_message(517).dump(), R"({"score":517,"type":"game_update"})");
  EXPECT_EQ(game_check_message().dump(), R"({"type":"game_check"})");
  EXPECT_EQ(emoji_message("inlove").dump(), R"({"msg":"inlove","type":"emoji"})");
  EXPECT_EQ(message_type(game_creator_game_start_message()), "game_creator_game_start");
}

TEST(MessageTest, EmojiNamesAreTheSevenOfTheBar) {
  // The first and last names fix the two ends of the list; the loop below checks membership but
  // not order.
  EXPECT_EQ(kEmojiNames.front(), "happy");
  EXPECT_EQ(kEmojiNames.back(), "inlove");
  for (const char* name : {"happy", "cry", "angry", "sleep", "shock", "laugh", "inlove"}) {
    EXPECT_TRUE(is_emoji_name(name)) << name;
  }
  // Matching is exact: a capital letter, a part of a name or a trailing space is enough to refuse
  // it.
  for (const char* name : {"", "Happy", "love", "happy "}) EXPECT_FALSE(is_emoji_name(name));
}

TEST(PointsTest, RoundsToTheNearestPoint) {
  // The values fit 500 + 500 * clock / 30, and both directions of rounding are covered: 29 gives
  // 983.3 and goes down to 983, while 28 gives 966.7 and goes up to 967.
  const std::pair<int, int> cases[] = {{30, 1000}, {29, 983}, {28, 967}, {2, 533}, {1, 517}};
  for (const auto& [clock, points] : cases) EXPECT_EQ(points_for_clock(clock), points) << clock;
}

}  // namespace
}  // namespace chidon::protocol
