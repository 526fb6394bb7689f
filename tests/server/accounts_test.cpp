// The Account service over real loopback HTTP: bodies, the top list, the win rules and
// the token rule, and the token rule of the Match server's handshake.
#include <gtest/gtest.h>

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
    server_ = std::make_unique<Server>(o);
    server_->start();
  }

  HttpReply get(const std::string& target, const std::string& token = "") {
    return http_get(server_->http_port(), target, token.empty() ? "" : "Bearer " + token);
  }

  // Registers `name` and returns its token.
  std::string registered(const std::string& name) {
    const HttpReply r = get("/nickname/" + name);
    EXPECT_EQ(r.body, "True") << name;
    return r.headers.contains("x-chidon-token") ? r.headers.at("x-chidon-token") : "";
  }

  json top() { return json::parse(get("/gettop").body)["users"]; }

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

  const HttpReply ok = get("/update/ron/1", token);
  EXPECT_EQ(ok.status, 200u);
  EXPECT_FALSE(ok.headers.contains("x-chidon-token"));
  EXPECT_EQ(top(), (json::array({{{"nickname", "ron"}, {"wins", 1}}})));
}

TEST_F(AccountsTest, ATotalRisesByOneAtMostAndNeverFalls) {
  const std::string token = registered("ron");
  const std::pair<int, int> reports[] = {{1, 1}, {5, 2}, {2, 2}, {0, 2}, {3, 3}, {3, 3}, {9, 4}};
  for (const auto& [reported, stored] : reports) {
    get("/update/ron/" + std::to_string(reported), token);
    EXPECT_EQ(top()[0]["wins"], stored) << "after reporting " << reported;
  }
}

TEST_F(AccountsTest, TopIsBestFirstAndTheEarlierOfEqualTotalsFirst) {
  const std::string x = registered("x"), y = registered("y"), z = registered("z");
  get("/update/x/1", x);
  get("/update/y/1", y);
  get("/update/z/1", z);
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
  EXPECT_EQ(get("/update/guest4242/2").status, 403u);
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

TEST_F(AccountsTest, TheMatchServerChecksATokenWhenOneIsBrought) {
  const std::string token = registered("ron");
  const uint16_t port = server_->ws_port();
  EXPECT_TRUE(WsClient(port, "/random/ron/3", "Bearer " + token).open());
  EXPECT_TRUE(WsClient(port, "/random/ron/3").open());  // a game from before tokens
  EXPECT_EQ(WsClient(port, "/random/ron/3", "Bearer " + std::string(32, 'a')).refused_status(),
            403u);
  EXPECT_TRUE(WsClient(port, "/random/nobody/3", "Bearer " + std::string(32, 'a')).open());
}

TEST_F(AccountsTest, TheTopListIsCutAtOneHundred) {
  for (int i = 0; i < kTopSize + 5; ++i) {
    const std::string name = "p" + std::to_string(i);
    const std::string token = registered(name);
    for (int w = 1; w <= 1 + i % 3; ++w) get("/update/" + name + "/" + std::to_string(w), token);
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
