// The Account service over real loopback HTTP: bodies, the top list, the win rules and
// the token rule, and the token rule of the Match server's handshake.
#include <gtest/gtest.h>

#include <atomic>

#include "server/accounts.h"
#include "server/server.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

using nlohmann::json;

class AccountsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Options o = test_options(dir_.path());
    o.servers = {"m1.example", "m2.example"};
    o.reports.wall_clock_ms = [this] { return now_ms_.load(); };
    server_ = std::make_unique<Server>(o);
    server_->start();
  }

  HttpReply get(const std::string& target, const std::string& token = "") {
    return http_get(server_->http_port(), target, token.empty() ? "" : "Bearer " + token);
  }

  // Registers `name` and returns its token.
  std::string registered(const std::string& name) {
    return register_name(server_->http_port(), name);
  }

  json top() { return json::parse(get("/gettop").body)["users"]; }

  // Moves the service's wall clock on by the least time of `matches` simulated matches.
  void play(int matches = 1) { now_ms_ += matches * kMatchMs; }

  static constexpr int64_t kMatchMs = 12'000;
  std::atomic<int64_t> now_ms_{1'700'000'000'000};
  TempDir dir_;
  std::unique_ptr<Server> server_;
};

TEST_F(AccountsTest, GetServersListsTheConfiguredHosts) {
  const HttpReply r = get("/getservers");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(json::parse(r.body), (json{{"servers", {"m1.example", "m2.example"}}}));
}

TEST_F(AccountsTest, ANicknameIsTrueOnceAndCarriesAToken) {
  const HttpReply first = get("/nickname/dana7");
  EXPECT_EQ(first.body, "True");
  const std::string token = first.headers.at("x-chidon-token");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;

  const HttpReply second = get("/nickname/dana7");
  EXPECT_EQ(second.body, "False");
  EXPECT_FALSE(second.headers.contains("x-chidon-token"));
  EXPECT_NE(registered("dana8"), token);
}

TEST_F(AccountsTest, InvalidNicknamesAreNeverAccepted) {
  for (const char* name :
       {"", "Dana", "dana-7", "abcdefghijkl", "%D7%90", "a%20b", "guest123", "guest12345"}) {
    EXPECT_EQ(get(std::string("/nickname/") + name).body, "False") << name;
  }
  EXPECT_EQ(get("/nickname/abcdefghijk").body, "True");  // exactly eleven
}

TEST_F(AccountsTest, UpdateNeedsTheTokenOfARegisteredName) {
  const std::string token = registered("ron");
  const std::string other = registered("ziv");
  EXPECT_EQ(get("/update/ron/1").status, 403u);
  EXPECT_EQ(get("/update/ron/1", other).status, 403u);
  EXPECT_EQ(get("/update/ron/1", token + "0").status, 403u);
  EXPECT_EQ(http_get(server_->http_port(), "/update/ron/1", "Basic " + token).status, 403u);
  EXPECT_EQ(top(), json::array());

  play();
  const HttpReply ok = get("/update/ron/1", token);
  EXPECT_EQ(ok.status, 200u);
  EXPECT_FALSE(ok.headers.contains("x-chidon-token"));
  EXPECT_EQ(top(), (json::array({{{"nickname", "ron"}, {"wins", 1}}})));
}

// Each row: the clock moves on, a report arrives, the stored total is then as given. A report
// may bring wins whose reports were lost, one per simulated match that fits into the time since
// the last raise a report made, and no more; it never lowers a total.
TEST_F(AccountsTest, AReportRaisesATotalByTheMatchesThatFitSinceTheLastRaise) {
  const std::string token = registered("ron");
  struct Row {
    int64_t wait_ms;
    int reported;
    int stored;
  };
  const Row rows[] = {
      {0, 1, 0},                   // registered this moment: no match fits yet
      {kMatchMs - 1, 1, 0},        // nor a moment before one does
      {1, 1, 1},                   // one match
      {kMatchMs - 1, 2, 1},        // the next is not over yet
      {1, 2, 2},                   // now it is
      {3 * kMatchMs, 5, 5},        // two lost reports made good by the third
      {2 * kMatchMs, 100, 7},      // a forged total gains two matches' worth
      {0, 100, 7},                 // and nothing more at once: unused time is not banked
      {kMatchMs / 2, 100, 7},      // nor half a match later
      {5 * kMatchMs, 3, 7},        // a lower total changes nothing
      {0, 7, 7},                   // nor an equal one,
      {0, 20, 12},                 // and neither restarted the time: 5.5 matches, five wins
      {3 * kMatchMs / 2, 20, 13},  // the half match left over by the capped raise is gone
  };
  int64_t waited = 0;
  for (const Row& r : rows) {
    now_ms_ += r.wait_ms;
    waited += r.wait_ms;
    const HttpReply reply = get("/update/ron/" + std::to_string(r.reported), token);
    EXPECT_EQ(reply.status, 200u);
    EXPECT_EQ(reply.body, std::to_string(r.stored))
        << "reporting " << r.reported << " after " << waited << " ms";
    EXPECT_EQ(top(), r.stored == 0 ? json::array()
                                   : json::array({{{"nickname", "ron"}, {"wins", r.stored}}}));
  }
}

// A player who wins every simulated match as fast as the game allows and whose reports are
// mostly lost: every report that arrives brings the total to its count.
TEST_F(AccountsTest, LostReportsOfTheQuickestPlayAreMadeGoodByTheNextOne) {
  const std::string token = registered("ron");
  constexpr int64_t kQuickestMatchMs = 12'500;  // ten questions of 750 + 500 ms
  for (int won = 1; won <= 30; ++won) {
    now_ms_ += kQuickestMatchMs;
    if (won % 4 != 0 && won != 30) continue;  // lost on the way
    EXPECT_EQ(get("/update/ron/" + std::to_string(won), token).body, std::to_string(won));
  }
}

// Wins the match server witnessed are in the total already and take nothing from the time that
// bounds reports, nor restart it.
TEST_F(AccountsTest, WitnessedWinsComeOnTopOfTheReportedOnes) {
  const std::string token = registered("ron");
  play();
  EXPECT_EQ(get("/update/ron/1", token).body, "1");
  for (int i = 0; i < 3; ++i) {
    server_->accounts().expect_witnessed_win("ron");
    server_->accounts().record_witnessed_win("ron");
  }
  EXPECT_EQ(get("/update/ron/4", token).body, "4");  // the game's report after them: no change
  EXPECT_EQ(get("/update/ron/9", token).body, "4");  // no time has passed since the raise
  play(2);
  EXPECT_EQ(get("/update/ron/9", token).body, "6");
  server_->accounts().expect_witnessed_win("ron");  // a match ended, its write still to come
  play();
  EXPECT_EQ(get("/update/ron/9", token).body, "8");
  server_->accounts().record_witnessed_win("ron");
  EXPECT_EQ(get("/update/ron/0", token).body, "8");
  EXPECT_EQ(top(), (json::array({{{"nickname", "ron"}, {"wins", 8}}})));
}

TEST_F(AccountsTest, TopIsBestFirstAndTheEarlierOfEqualTotalsFirst) {
  const std::string x = registered("x"), y = registered("y"), z = registered("z");
  play();
  get("/update/x/1", x);
  get("/update/y/1", y);
  get("/update/z/1", z);
  play();
  get("/update/z/2", z);
  EXPECT_EQ(top(), (json::array({{{"nickname", "z"}, {"wins", 2}},
                                 {{"nickname", "x"}, {"wins", 1}},
                                 {{"nickname", "y"}, {"wins", 1}}})));
  get("/update/y/2", y);
  EXPECT_EQ(top(), (json::array({{{"nickname", "z"}, {"wins", 2}},
                                 {{"nickname", "y"}, {"wins", 2}},
                                 {{"nickname", "x"}, {"wins", 1}}})));
}

TEST_F(AccountsTest, AGuestClaimsItsNameWithItsFirstReport) {
  const HttpReply claim = get("/update/guest4242/3");
  EXPECT_EQ(claim.status, 200u);
  const std::string token = claim.headers.at("x-chidon-token");
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(claim.body, "1");  // a first report counts one win at most
  EXPECT_EQ(get("/update/guest4242/2").status, 403u);
  play();
  EXPECT_EQ(get("/update/guest4242/2", token).status, 200u);
  EXPECT_EQ(top(), (json::array({{{"nickname", "guest4242"}, {"wins", 2}}})));
  EXPECT_EQ(get("/nickname/guest4242").body, "False");
}

TEST_F(AccountsTest, WrongRequestsGetTheirStatus) {
  struct Case {
    const char* target;
    const char* method;
    const char* body;
    unsigned status;
  };
  const Case cases[] = {
      {"/", "GET", "", 404},
      {"/gettop/extra", "GET", "", 404},
      {"/gettop?x=1", "GET", "", 404},
      {"/update/ron", "GET", "", 404},
      {"/update/ron/x", "GET", "", 400},
      {"/update/ron/-1", "GET", "", 400},
      {"/update/Ron/1", "GET", "", 400},
      {"/update/ron/1234567890123456789", "GET", "", 400},
      {"/nickname/%zz", "GET", "", 400},
      {"/gettop", "POST", "", 405},
      {"/gettop", "DELETE", "", 405},
      {"/gettop", "GET", "a body", 400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(http_get(server_->http_port(), c.target, "", c.method, c.body).status, c.status)
        << c.method << " " << c.target;
  }
  const std::string huge =
      "GET /gettop HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(9000, 'a') + "\r\n\r\n";
  EXPECT_EQ(raw_exchange(server_->http_port(), huge).rfind("HTTP/1.1 400", 0), 0u);
  EXPECT_EQ(raw_exchange(server_->http_port(), "NOT HTTP\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);
  // The service still answers after all of that.
  EXPECT_EQ(get("/getservers").status, 200u);
}

TEST_F(AccountsTest, EveryNameOnTheMatchServerNeedsItsOwnersToken) {
  const std::string token = registered("ron");
  const std::string other = registered("ziv");
  const uint16_t port = server_->ws_port();
  struct Case {
    const char* path;
    std::string authorization;
    unsigned refused;  // 0: opens
  };
  const Case cases[] = {
      {"/random/ron/3", "Bearer " + token, 0},
      {"/room/create/ron/3", "Bearer " + token, 0},
      {"/random/ron/3", "", 403},
      {"/random/ron/3", "Bearer " + other, 403},
      {"/random/ron/3", "Bearer " + std::string(32, 'a'), 403},
      {"/room/create/ron/3", "", 403},  // nobody opens a room under another's name
      {"/room/join/ron/ron/3", "", 403},
      {"/random/nobody/3", "", 403},  // never registered: the game registers before it plays
      {"/random/nobody/3", "Bearer " + token, 403},
  };
  for (const Case& c : cases) {
    WsClient client(port, c.path, c.authorization);
    EXPECT_EQ(client.refused_status(), c.refused) << c.path << " " << c.authorization;
    EXPECT_EQ(client.open(), c.refused == 0) << c.path;
  }
}

TEST_F(AccountsTest, AGuestsFirstHandshakeClaimsItsName) {
  const uint16_t port = server_->ws_port();
  WsClient first(port, "/random/guest1212/3");
  ASSERT_TRUE(first.open());
  const std::string token = first.header("x-chidon-token");
  ASSERT_EQ(token.size(), 32u);
  // The page cannot read the answer's headers: the first message says it too.
  EXPECT_EQ(first.next(), (json{{"type", "token"}, {"token", token}}));
  first.close();

  // The name is now held like a registered one: a second device cannot take it.
  WsClient thief(port, "/random/guest1212/3");
  EXPECT_EQ(thief.refused_status(), 403u);
  EXPECT_EQ(get("/update/guest1212/1").status, 403u);
  EXPECT_EQ(get("/nickname/guest1212").body, "False");

  WsClient again(port, "/random/guest1212/3", "Bearer " + token);
  ASSERT_TRUE(again.open());
  EXPECT_EQ(again.header("x-chidon-token"), "");
  EXPECT_EQ(again.next(300ms), std::nullopt);  // nothing is claimed twice
  EXPECT_EQ(get("/update/guest1212/1", token).status, 200u);
}

TEST_F(AccountsTest, APageBringsItsTokenAsASubprotocol) {
  const std::string token = registered("ron");
  const uint16_t port = server_->ws_port();
  const std::string offer = "chidon.bearer." + token;
  WsClient page(port, "/random/ron/3", "", false, "", offer);
  ASSERT_TRUE(page.open()) << page.refused_status();
  EXPECT_EQ(page.header("sec-websocket-protocol"), offer);

  WsClient wrong(port, "/random/ron/3", "", false, "", "chidon.bearer." + std::string(32, 'b'));
  EXPECT_EQ(wrong.refused_status(), 403u);

  // A guest's page that claims its name offers no token yet and selects no subprotocol.
  WsClient guest(port, "/random/guest77/3", "", false, "", "chat");
  ASSERT_TRUE(guest.open());
  EXPECT_EQ(guest.header("sec-websocket-protocol"), "");
  EXPECT_EQ(guest.expect("token")["token"], guest.header("x-chidon-token"));
}

TEST_F(AccountsTest, AReportThatOvertakesItsWitnessedWinDoesNotCountItTwice) {
  const std::string token = registered("ron");
  server_->accounts().expect_witnessed_win("ron");  // the match has ended, the write is to come
  EXPECT_EQ(get("/update/ron/1", token).body, "1");
  server_->accounts().record_witnessed_win("ron");
  EXPECT_EQ(get("/update/ron/1", token).body, "1");
  EXPECT_EQ(top(), (json::array({{{"nickname", "ron"}, {"wins", 1}}})));
}

TEST_F(AccountsTest, TheTopListIsCutAtOneHundred) {
  for (int i = 0; i < kTopSize + 5; ++i) {
    const std::string name = "p" + std::to_string(i);
    const std::string token = registered(name);
    for (int w = 1; w <= 1 + i % 3; ++w) {
      play();
      get("/update/" + name + "/" + std::to_string(w), token);
    }
  }
  const json listed = top();
  ASSERT_EQ(listed.size(), static_cast<size_t>(kTopSize));
  EXPECT_EQ(listed[0], (json{{"nickname", "p2"}, {"wins", 3}}));
  // The cache, kept without reading the store, says what a fresh read says.
  const std::string cached = *server_->accounts().top_body();
  server_->accounts().reload_top();
  EXPECT_EQ(*server_->accounts().top_body(), cached);
}

}  // namespace
}  // namespace chidon::server::testing
