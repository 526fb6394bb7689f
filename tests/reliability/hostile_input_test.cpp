// Hostile inputs against chidon-server, each with the answer it must get, while a match of two
// other players goes on: SQL metacharacters, path traversal, overlong and non-UTF-8 names, huge
// numbers and deep JSON, in HTTP paths, handshake paths and headers, and match messages.
// (The plainer wrong forms are the server's own bad-input tests.)
#include <gtest/gtest.h>

#include "net/protocol/messages.h"
#include "tests/reliability/processes.h"

namespace chidon::reliability {
namespace {

using nlohmann::json;
namespace p = protocol;

// `depth` levels of `open`, then `middle`, then as many `close`.
std::string deep(const std::string& open, const std::string& close, int depth,
                 const std::string& middle = {}) {
  std::string s;
  for (int i = 0; i < depth; ++i) s += open;
  s += middle;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

class Hostile : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_token_ = register_name(http(), "owner");
    ASSERT_FALSE(owner_token_.empty());
    ASSERT_EQ(http_get(http(), "/update/owner/1", owner_token_).body, "1");
    keep_a_ = Player(ws(), "/random/keepa/5", names_.headers("keepa"));
    keep_b_ = Player(ws(), "/random/keepb/6", names_.headers("keepb"));
    ASSERT_TRUE(keep_a_.until("game_start"));
    ASSERT_TRUE(keep_b_.until("game_start"));
  }

  // The other match still answers, and the account store still holds what it held.
  void TearDown() override {
    EXPECT_TRUE(still_playing());
    EXPECT_EQ(http_get(http(), "/nickname/owner").body, "False");
    EXPECT_EQ(http_get(http(), "/update/owner/0", owner_token_).body, "1");
    const json top = json::parse(http_get(http(), "/gettop").body, nullptr, false);
    ASSERT_TRUE(top.is_object());
    EXPECT_EQ(top["users"][0], (json{{"nickname", "owner"}, {"wins", 1}}));
    EXPECT_TRUE(server_.running());
  }

  bool still_playing() {
    keep_a_.send(p::game_check_message());
    return keep_a_.until("game_update", 3s).has_value();
  }

  int http() const { return server_.http_port(); }
  int ws() const { return server_.ws_port(); }

  // The owner's win is reported the moment its name is registered, with no match in between.
  test::Server server_{[] {
    std::vector<std::string> args = without_client_limits();
    args.insert(args.end(), {"--simulated-match-seconds", "0"});
    return args;
  }()};
  Names names_{server_.http_port()};
  std::string owner_token_;
  Player keep_a_, keep_b_;
};

TEST_F(Hostile, HttpPathsGetTheirAnswers) {
  struct Row {
    std::string target;
    int status;
    std::string body;  // empty: not checked
    std::string authorization = {};
  };
  const std::string a1000(1000, 'a'), a7000(7000, 'a');
  const Row rows[] = {
      // SQL metacharacters never reach a query: the name is refused for its form.
      {"/nickname/a'--", 400, "False"},
      {"/nickname/a%27%20OR%201%3D1--", 400, "False"},
      {"/nickname/x%22%3B%20DROP%20TABLE%20accounts%3B--", 400, "False"},
      {"/nickname/owner'--", 400, "False"},
      {"/nickname/a;b", 400, "False"},
      {"/nickname/%25", 400, "False"},
      {"/update/owner'%20OR%20'1'='1/5", 400, "Bad Request"},
      {"/update/owner/1%20OR%201=1", 400, "Bad Request"},
      {"/update/owner/1;DROP", 400, "Bad Request"},
      {"/update/owner/2", 403, "Forbidden", "Bearer ' OR '1'='1"},
      {"/update/owner/2", 403, "Forbidden", "Bearer " + std::string(4000, 'f')},
      // Traversal and odd targets name nothing.
      {"/../gettop", 404, "Not Found"},
      {"/nickname/../gettop", 404, "Not Found"},
      {"/gettop/../getservers", 404, "Not Found"},
      {"/%2e%2e/%2e%2e/etc/passwd", 404, "Not Found"},
      {"//gettop", 404, "Not Found"},
      {"/nickname//", 404, "Not Found"},
      {"/nickname/a/b", 404, "Not Found"},
      {"/nickname/..%2F..%2Fetc%2Fpasswd", 400, "False"},
      {"/nickname/%2e%2e", 400, "False"},
      {"/getservers%00", 404, "Not Found"},
      {"/gettop%20", 404, "Not Found"},
      {"/GETTOP", 404, "Not Found"},
      {"*", 400, ""},
      {"http://127.0.0.1/gettop", 400, ""},
      // NUL, overlong and non-UTF-8 names.
      {"/nickname/%00", 400, "False"},
      {"/nickname/ab%00cd", 400, "False"},
      {"/nickname/" + a1000, 400, "False"},
      {"/nickname/" + a7000, 400, "False"},
      {"/nickname/" + std::string(20000, 'a'), 400, ""},
      {"/nickname/%FF", 400, "False"},
      {"/nickname/\xFF", 400, "False"},
      {"/nickname/%C0%AF", 400, "False"},
      {"/nickname/%ED%A0%80", 400, "False"},
      {"/update/" + a1000 + "/1", 400, "Bad Request"},
      // Numbers: only plain decimal of at most 18 digits is a total.
      {"/update/owner/99999999999999999999999", 400, "Bad Request"},
      {"/update/owner/9223372036854775807", 400, "Bad Request"},
      {"/update/owner/9223372036854775808", 400, "Bad Request"},
      {"/update/owner/1e9", 400, "Bad Request"},
      {"/update/owner/0x10", 400, "Bad Request"},
      {"/update/owner/+1", 400, "Bad Request"},
      {"/update/owner/1.0", 400, "Bad Request"},
      {"/update/owner/-0", 400, "Bad Request"},
      {"/update/owner/%201", 400, "Bad Request"},
      {"/update/guest1/99999999999999999999", 400, "Bad Request"},
      // Percent-encoded letters are the letters themselves.
      {"/nickname/%61bc", 200, "True"},
      {"/nickname/abc", 409, "False"},
  };
  int n = 0;
  for (const Row& r : rows) {
    std::string request =
        "GET " + r.target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
    if (!r.authorization.empty()) request += "Authorization: " + r.authorization + "\r\n";
    const HttpAnswer a = http_raw(http(), request + "\r\n");
    EXPECT_EQ(a.status, r.status) << r.target.substr(0, 80);
    if (!r.body.empty()) {
      EXPECT_EQ(a.body, r.body) << r.target.substr(0, 80);
    }
    if (++n % 10 == 0) {
      EXPECT_TRUE(still_playing()) << "after " << r.target.substr(0, 80);
    }
  }
}

TEST_F(Hostile, HandshakePathsAndHeadersGetTheirAnswers) {
  struct Row {
    std::string path;
    int status;      // of the handshake
    int close = -1;  // after a 101: the close code that follows, -1 for none
    std::map<std::string, std::string> headers = {};
  };
  const std::map<std::string, std::string> carl = names_.headers("carl");
  const Row rows[] = {
      {"/random/a'--/5", 400},
      {"/random/a%27%3B%20DROP%20TABLE%20accounts%3B--/5", 400},
      {"/random/owner'--/5", 400},
      {"/random/..%2F..%2Fetc/5", 400},
      {"/random/../5", 400},
      {"/random/./5", 400},
      {"/random/" + std::string(5000, 'a') + "/5", 400},
      {"/random/" + std::string(9000, 'a') + "/5", 400},
      {"/random/%FF/5", 400},
      {"/random/\xFF/5", 400},
      {"/random/%C0%AF/5", 400},
      {"/random/ab%00cd/5", 400},
      {"/random/carl/99999999999999999999", 400},
      {"/random/carl/-1", 400},
      {"/random/carl/+5", 400},
      {"/random/carl/5.0", 400},
      {"/random/carl/0x5", 400},
      {"/random/carl/1e2", 400},
      {"/random/carl/%205", 400},
      {"/random/carl/5%00", 400},
      // A room name that cannot exist is a room that does not exist: closed with its code,
      // which the game reads as room_not_exists.
      {"/room/join/..%2F..%2Fetc/carl/5", 101, 4004, carl},
      {"/room/join/'%20OR%20'1'='1/carl/5", 101, 4004, carl},
      {"/room/join/%FF%FE/carl/5", 101, 4004, carl},
      {"/room/join/" + std::string(5000, 'r') + "/carl/5", 101, 4004, carl},
      // A registered name needs its own token; anything else in its place is refused.
      {"/random/owner/5", 403, -1, {{"Authorization", "Bearer ' OR '1'='1"}}},
      {"/random/owner/5", 403, -1, {{"Authorization", "Bearer " + std::string(4000, 'f')}}},
      {"/random/carl/5", 400, -1, {{"X-Pad", std::string(9000, 'x')}}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.path.substr(0, 80));
    Player pl(ws(), r.path, r.headers);
    EXPECT_EQ(pl.status(), r.status);
    if (r.status == 101) {
      EXPECT_FALSE(pl.next(3s));
      EXPECT_EQ(pl.close_code().value_or(-1), r.close);
    }
  }
  EXPECT_TRUE(still_playing());
}

TEST_F(Hostile, MatchMessagesThatAreNotForUsAreIgnored) {
  Player m1(ws(), "/random/mone/7", names_.headers("mone"));
  Player m2(ws(), "/random/mtwo/8", names_.headers("mtwo"));
  ASSERT_TRUE(m1.until("game_start"));
  ASSERT_TRUE(m2.until("game_start"));
  const std::string ignored[] = {
      deep("[", "]", 2000),
      deep("{\"a\":", "}", 500),
      R"({"type":)" + deep("{\"type\":", "}", 300, "\"game_check\"") + "}",
      R"({"type":"game_update","score":)" + deep("[", "]", 1000) + "}",
      R"({"type":"game_update","score":1e400})",
      R"({"type":"game_update","score":1e308})",
      R"({"type":"game_update","score":18446744073709551616})",
      R"({"type":"game_update","score":-1e-9})",
      R"({"type":"game_update","score":0.5})",
      R"({"type":"game_update","score":NaN})",
      R"({"type":"game_update","score":"1000'; DROP TABLE accounts;--"})",
      R"({"type":"game_check\u0000"})",
      R"({"type":"GAME_CHECK"})",
      R"({"type":")" + std::string(3000, 'x') + "\"}",
      R"({"type":"emoji","msg":"'; DROP TABLE accounts;--"})",
      R"({"type":"emoji","msg":"happy\u0000"})",
      R"({"type":"emoji","msg":["happy"]})",
      R"({"type":"emoji","msg":)" + deep("[", "]", 1000) + "}",
      R"({"type":"game_creator_game_start"})",
      R"({"type":"game_start","players":[],"questions":[]})",
  };
  for (const std::string& text : ignored) m1.send_frame(Frame{op::text, text});
  // A check that carries deep JSON beside its type is still a check.
  m1.send_frame(Frame{op::text, R"({"type":"game_check","x":)" + deep("[", "]", 1500) + "}"});
  const std::optional<json> checked = m1.until("game_update");
  ASSERT_TRUE(checked);
  EXPECT_EQ((*checked)["players"][0]["state"], "") << "a hostile message counted as a report";

  m1.send(p::game_update_message(700));
  const std::optional<json> update = m1.until("game_update");
  ASSERT_TRUE(update);
  EXPECT_EQ((*update)["players"][0]["score"], 700);
  EXPECT_EQ((*update)["players"][0]["state"], "1");
  // The other player heard nothing of it but the real report: no emoji was relayed.
  const std::optional<json> heard = m2.next();
  ASSERT_TRUE(heard);
  EXPECT_EQ(heard->value("type", ""), "game_update");
  EXPECT_TRUE(still_playing());
}

// A name nobody registered is claimed by its first win report only if it is a guest's name;
// any other free name must go through /nickname/, where its checks and limits are.
TEST_F(Hostile, AWinReportDoesNotClaimAFreeNickname) {
  const HttpAnswer a = http_get(http(), "/update/squatter/1");
  EXPECT_EQ(a.status, 403) << a.body;
  EXPECT_FALSE(a.headers.contains("x-chidon-token"));
  EXPECT_EQ(http_get(http(), "/nickname/squatter").body, "True");
}

}  // namespace
}  // namespace chidon::reliability
