// The game's own HTTP and WebSocket clients against chidon-server serving TLS with certificates
// the test makes: a whole random match over wss, a registration over https, and every server
// the client must not trust failing exactly as an unreachable one does.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "core/match_scheme.h"
#include "core/startup.h"
#include "engine/app.h"
#include "engine/http.h"
#include "engine/tls.h"
#include "engine/websocket.h"
#include "game/register.h"
#include "screens/register.h"
#include "tests/engine/loopback.h"
#include "tests/server/self_signed.h"
#include "tests/support/harness.h"

namespace chidon::server::testing {
namespace {

using nlohmann::json;

// One game's match connection and everything it heard.
struct Player {
  explicit Player(engine::Loop& loop) : socket(loop) {
    engine::WebSocket::Listener l;
    l.on_open = [this] { opened = true; };
    l.on_message = [this](const std::string& text) { inbox.push_back(json::parse(text)); };
    l.on_close = [this](std::optional<int> code, const std::string&) {
      closed = true;
      close_code = code;
    };
    l.on_error = [this](int, const std::string&) { error = true; };
    socket.listen(l);
  }
  bool ended() const { return closed || error; }

  engine::WebSocket socket;
  bool opened = false, closed = false, error = false;
  std::optional<int> close_code;  // what the close event carried
  std::vector<json> inbox;
};

class TlsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    const std::filesystem::path at = dir_->path();
    trusted_ = make_self_signed(at, "trusted", {"IP:127.0.0.1", "DNS:localhost"});
    untrusted_ = make_self_signed(at, "untrusted", {"IP:127.0.0.1", "DNS:localhost"});
    elsewhere_ = make_self_signed(at, "elsewhere", {"DNS:elsewhere.test"});
    ASSERT_TRUE(engine::tls::add_trusted_ca_file(trusted_.cert));
    ASSERT_TRUE(engine::tls::add_trusted_ca_file(elsewhere_.cert));
    ASSERT_FALSE(engine::tls::add_trusted_ca_file(at / "missing.pem"));
  }
  static void TearDownTestSuite() { delete dir_; }

  static std::vector<std::string> serving(const CertificateFiles& files) {
    return {"--tls-cert", files.cert.string(), "--tls-key", files.key.string()};
  }

  bool wait(const std::function<bool()>& done) { return loopback::wait_until(loop_, done); }

  // The next message of `type` (others skipped), or a failed test.
  json next_of(Player& p, const std::string& type) {
    std::optional<json> found;
    EXPECT_TRUE(wait([&] {
      while (!found && !p.inbox.empty()) {
        if (p.inbox.front().value("type", "") == type) found = p.inbox.front();
        p.inbox.erase(p.inbox.begin());
      }
      return found.has_value() || p.ended();
    })) << "waiting for "
        << type;
    EXPECT_TRUE(found) << "connection ended before " << type;
    return found.value_or(json::object());
  }

  std::optional<engine::HttpResult> get(const std::string& url) {
    engine::Http http(loop_);
    std::optional<engine::HttpResult> result;
    EXPECT_TRUE(http.get(url, [&](const engine::HttpResult& r) { result = r; })) << url;
    EXPECT_TRUE(wait([&] { return result.has_value(); })) << url;
    return result;
  }

  engine::Loop loop_;
  static inline test::TempDir* dir_ = nullptr;
  static inline CertificateFiles trusted_, untrusted_, elsewhere_;
};

TEST_F(TlsTest, TwoGamesPlayAWholeRandomMatchOverWss) {
  auto server = std::make_unique<test::Server>(serving(trusted_));
  // Each game registers its name over https first and brings the token to the handshake.
  const std::string base = "https://127.0.0.1:" + std::to_string(server->http_port());
  auto token_header = [&](const std::string& name) -> std::map<std::string, std::string> {
    const auto registered = get(base + "/nickname/" + name);
    EXPECT_TRUE(registered && registered->headers.contains("x-chidon-token")) << name;
    if (!registered || !registered->headers.contains("x-chidon-token")) return {};
    return {{"Authorization", "Bearer " + registered->headers.at("x-chidon-token")}};
  };
  Player alice(loop_), bob(loop_);
  alice.socket.connect("wss://127.0.0.1/random/alice/5", server->ws_port(), token_header("alice"));
  ASSERT_TRUE(wait([&] { return alice.opened || alice.ended(); }));
  ASSERT_TRUE(alice.opened);
  bob.socket.connect("wss://127.0.0.1/random/bob/7", server->ws_port(), token_header("bob"));

  const json start = next_of(alice, "game_start");
  EXPECT_EQ(next_of(bob, "game_start"), start);
  ASSERT_EQ(start["questions"].size(), 10u);

  auto finished = [](const json& update, int q) {
    for (const json& player : update["players"])
      if (player["state"] != std::to_string(q)) return false;
    return true;
  };
  for (int q = 1; q <= 10; ++q) {
    alice.socket.send(json{{"type", "game_update"}, {"score", 900}}.dump());
    bob.socket.send(json{{"type", "game_update"}, {"score", 400}}.dump());
    for (Player* p : {&alice, &bob}) {
      json update;
      do update = next_of(*p, "game_update");
      while (!finished(update, q) && !p->ended());
      EXPECT_EQ(update["players"][0]["score"], 900 * q);
      EXPECT_EQ(update["players"][1]["score"], 400 * q);
    }
  }
  alice.socket.send(json{{"type", "emoji"}, {"msg", "happy"}}.dump());
  EXPECT_EQ(next_of(bob, "emoji")["source"], "alice");
  EXPECT_FALSE(alice.ended());
  EXPECT_FALSE(bob.ended());

  // A server that stops ends both with a closing handshake over TLS: a close with its code.
  std::atomic<bool> stopped = false;
  std::thread stopper([&] {
    server.reset();
    stopped = true;
  });
  EXPECT_TRUE(wait([&] { return stopped && alice.ended() && bob.ended(); }));
  stopper.join();
  for (const Player* p : {&alice, &bob}) EXPECT_EQ(p->close_code, 1001);
}

TEST_F(TlsTest, ANicknameIsRegisteredOverHttps) {
  test::Server server(serving(trusted_));
  const std::string base = "https://127.0.0.1:" + std::to_string(server.http_port());
  const auto registered = get(base + "/nickname/tlsname");
  ASSERT_TRUE(registered);
  ASSERT_FALSE(registered->failed);
  EXPECT_EQ(registered->body, "True");
  EXPECT_EQ(registered->headers.at("x-chidon-token").size(), 32u);
  EXPECT_EQ(get(base + "/nickname/tlsname")->body, "False");
  // By name as well as by address: the name goes out as SNI and is checked.
  const auto by_name = get("https://localhost:" + std::to_string(server.http_port()) + "/gettop");
  ASSERT_TRUE(by_name);
  EXPECT_FALSE(by_name->failed);
  EXPECT_EQ(json::parse(by_name->body)["users"], json::array());
}

TEST_F(TlsTest, TheWebFolderIsServedOverHttps) {
  test::TempDir site;
  const std::string page = "<!doctype html><title>chidon</title>";
  std::ofstream(site.path() + "/index.html") << page;
  std::vector<std::string> args = serving(trusted_);
  args.insert(args.end(), {"--web", site.path()});
  test::Server server(args);
  const std::string base = "https://127.0.0.1:" + std::to_string(server.http_port());
  const auto index = get(base + "/");
  ASSERT_TRUE(index);
  ASSERT_FALSE(index->failed);
  EXPECT_EQ(index->body, page);
  EXPECT_EQ(index->headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(json::parse(get(base + "/gettop")->body)["users"], json::array());
}

TEST_F(TlsTest, AServerTheGameMustNotTrustIsOneItCannotReach) {
  struct Case {
    const char* what;
    const CertificateFiles* cert;
    const char* host;
  };
  const Case cases[] = {
      {"a certificate nobody vouches for", &untrusted_, "127.0.0.1"},
      {"a trusted certificate for another address", &elsewhere_, "127.0.0.1"},
      {"a trusted certificate for another name", &elsewhere_, "localhost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Server server(serving(*c.cert));
    const auto result = get(std::string("https://") + c.host + ":" +
                            std::to_string(server.http_port()) + "/nickname/nobody");
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->failed);

    Player p(loop_);
    p.socket.connect(std::string("wss://") + c.host + "/random/nobody/3", server.ws_port());
    ASSERT_TRUE(wait([&] { return p.ended(); }));
    EXPECT_FALSE(p.opened);
    EXPECT_TRUE(p.closed);
    EXPECT_FALSE(p.close_code);  // without a code, as for a refused connection
  }
}

TEST_F(TlsTest, PlainAndTlsDoNotMix) {
  test::Server tls(serving(trusted_));
  EXPECT_TRUE(get("http://127.0.0.1:" + std::to_string(tls.http_port()) + "/gettop")->failed);
  test::Server plain;
  EXPECT_TRUE(get("https://127.0.0.1:" + std::to_string(plain.http_port()) + "/gettop")->failed);
  Player p(loop_);
  p.socket.connect("wss://127.0.0.1/random/mixed/3", plain.ws_port());
  ASSERT_TRUE(wait([&] { return p.ended(); }));
  EXPECT_TRUE(p.closed);
  EXPECT_FALSE(p.close_code);
}

TEST(MatchScheme, TheSettingsChooseWss) {
  for (const bool tls : {true, false}) {
    test::TempDir profile;
    std::vector<std::string> args = {"chidon", "--headless", "--profile-dir", profile.path(),
                                     tls ? "--match-tls" : "--no-match-tls"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    int exit_code = -1;
    Overrides overrides;
    const auto options = engine::parse_options(static_cast<int>(argv.size()), argv.data(),
                                               program(), flags(overrides), exit_code);
    ASSERT_TRUE(options);
    EXPECT_EQ(overrides.match_tls, tls);
    engine::App app(*options);
    register_screens(app.scenes);
    register_game(app.scenes);
    ASSERT_TRUE(start_up(app, overrides));
    EXPECT_EQ(match_scheme(), tls ? "wss://" : "ws://");
  }
}

}  // namespace
}  // namespace chidon::server::testing
