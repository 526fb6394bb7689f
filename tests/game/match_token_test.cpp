// The account token on the match handshake, against a scripted server: a guest whose name the
// handshake claims keeps the token the server issues (the answer's header, or for a page the
// first message), presents it from then on, and never lets a later one replace it.
#include <gtest/gtest.h>

#include "core/account_token.h"
#include "game/random_match.h"
#include "tests/game/online_support.h"

using namespace chidon;
using namespace chidon::test;

namespace {

const std::string kGuest = "guest4242";
const std::string kIssued = "0123456789abcdef0123456789abcdef";
const std::string kOther = "ffffffffffffffffffffffffffffffff";

struct Claim {
  Claim()
      : port(free_port()),
        g({.match_hosts = {"127.0.0.1"},
           .match_port = port,
           .profile = {{"username.txt", kGuest}, {"coins.txt", "500"}}}),
        server(g.app().loop.io(), "127.0.0.1", port) {
    ensure_scene(g, "gameOver");
  }
  // A fresh visit, up to its searching screen.
  ScriptServer::Conn& visit() {
    const std::size_t before = server.opened();
    scene = &test::open<GameRandom>(g, "gameRandom");
    EXPECT_TRUE(g.wait_until([&] { return server.opened() > before && scene->connected(); }));
    return server.last();
  }
  void send(const json& message) {
    const std::size_t before = scene->messages_read();
    server.send(server.last(), message);
    ASSERT_TRUE(g.wait_until([&] { return scene->messages_read() > before; }));
  }
  std::string kept() { return g.profile().load(kTokenKey); }

  int port;
  Game g;
  ScriptServer server;
  GameRandom* scene = nullptr;
};

}  // namespace

TEST(MatchToken, TheAnswersTokenIsKeptForTheGuestAndPresentedByTheNextHandshake) {
  Claim c;
  c.server.answer_headers["X-Chidon-Token"] = kIssued;
  EXPECT_EQ(c.visit().authorization(), "");
  EXPECT_EQ(c.kept(), kGuest + " " + kIssued);

  // A later answer that carries another token is not this player's claim.
  c.server.answer_headers["X-Chidon-Token"] = kOther;
  EXPECT_EQ(c.visit().authorization(), "Bearer " + kIssued);
  EXPECT_EQ(c.kept(), kGuest + " " + kIssued);
}

TEST(MatchToken, APagesFirstMessageCarriesTheTokenAndTheSearchGoesOn) {
  Claim c;
  c.visit();
  c.send({{"type", "token"}, {"token", kIssued}});
  EXPECT_EQ(c.kept(), kGuest + " " + kIssued);
  c.send({{"type", "token"}, {"token", kOther}});
  EXPECT_EQ(c.kept(), kGuest + " " + kIssued);
  EXPECT_FALSE(c.scene->ended());
  EXPECT_EQ(c.g.scene(), "gameRandom");
}

TEST(MatchToken, ATokenThatCouldNotTravelInAHeaderIsNotKept) {
  Claim d;
  d.visit();
  d.send({{"type", "token"}, {"token", "two words"}});
  d.send({{"type", "token"}, {"token", 12}});
  EXPECT_EQ(d.kept(), "empty");
}
