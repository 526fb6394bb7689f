// Whole online matches through a real chidon-server on loopback: the headless game against
// scripted players that speak the match protocol over the game's own WebSocket client.
#include <gtest/gtest.h>

#include "core/account_token.h"
#include "engine/http.h"
#include "engine/websocket.h"
#include "game/private_room.h"
#include "game/random_match.h"
#include "net/protocol/messages.h"
#include "tests/game/online_support.h"

using namespace chidon;
using namespace chidon::test;

namespace {

// Another player: a connection to the Match server that keeps everything it is sent.
struct Bot {
  Bot(engine::Loop& loop, int port, const std::string& path,
      const std::map<std::string, std::string>& headers)
      : ws(loop) {
    engine::WebSocket::Listener l;
    l.on_open = [this] { open = true; };
    l.on_message = [this](const std::string& t) { inbox.push_back(json::parse(t)); };
    l.on_close = [this](std::optional<int> code, const std::string&) {
      closed = true;
      close_code = code;
    };
    l.on_error = [this](int, const std::string&) { closed = true; };
    ws.listen(std::move(l));
    ws.connect("ws://127.0.0.1" + path, port, headers);
  }
  void send(const json& m) { ws.send(m.dump()); }
  std::size_t count(const std::string& type) const {
    std::size_t n = 0;
    for (const auto& m : inbox) n += m.value("type", "") == type;
    return n;
  }
  const json* last(const std::string& type) const {
    for (auto it = inbox.rbegin(); it != inbox.rend(); ++it)
      if (it->value("type", "") == type) return &*it;
    return nullptr;
  }

  engine::WebSocket ws;
  std::vector<json> inbox;
  bool open = false, closed = false;
  std::optional<int> close_code;
};

struct Live {
  Live()
      : g({.account_url = server.account_url(),
           .match_hosts = {"127.0.0.1"},
           .private_host = "127.0.0.1",
           .match_port = server.ws_port(),
           .profile = {{"username.txt", "abc1"}, {"coins.txt", "500"}}}) {
    // The server list from the Account service names the same server.
    g.wait_until(
        [] { return server_addresses.random_rooms == std::vector<std::string>{"127.0.0.1"}; });
    // The player chose its name on the login screen, which keeps the name's token.
    save_token(g.profile(), "abc1", registered("abc1"));
  }
  // Registers `name` with the Account service as the login screen does; its token.
  std::string registered(const std::string& name) {
    engine::Http http(g.app().loop);
    std::optional<engine::HttpResult> result;
    http.get(server.account_url() + "/nickname/" + name,
             [&](const engine::HttpResult& r) { result = r; });
    EXPECT_TRUE(g.wait_until([&] { return result.has_value(); })) << name;
    const bool issued = result && result->headers.contains("x-chidon-token");
    EXPECT_TRUE(issued) << name;
    return issued ? result->headers.at("x-chidon-token") : "";
  }
  // Another player, `nickname` being the one in `path`: registered first, as every name is.
  std::unique_ptr<Bot> bot(const std::string& path, const std::string& nickname) {
    return std::make_unique<Bot>(
        g.app().loop, server.ws_port(), path,
        std::map<std::string, std::string>{{"Authorization", "Bearer " + registered(nickname)}});
  }
  OnlineMatch& scene() { return *dynamic_cast<OnlineMatch*>(g.app().scenes.current()); }

  // The game answers question n right; every bot still in reports `bot_points`; the game's
  // question ends once the server shows everybody who counts finished with it.
  void play(int n, const std::vector<Bot*>& bots, int bot_points) {
    auto& s = scene();
    ASSERT_EQ(s.quiz().question_number(), n);
    g.advance(200);
    g.tap(bar(g, "rightoption"));
    g.advance(kQuickAnswerDelayMs);
    for (Bot* b : bots) b->send(protocol::game_update_message(bot_points));
    // Checking stops once an update has shown everybody the game waits for done with n.
    ASSERT_TRUE(s.checking());
    ASSERT_TRUE(g.wait_until([&] { return !s.checking(); }))
        << "question " << n << " " << s.record()["players"].dump();
    g.advance(kFinishedFadeMs);
  }
  Server server;
  Game g;
};

}  // namespace

TEST(LiveMatch, AWholeRandomMatchAgainstAnotherPlayerThroughChidonServer) {
  Live l;
  auto& scene = open<GameRandom>(l.g, "gameRandom");
  ASSERT_TRUE(l.g.wait_until([&] { return l.g.named("opponent") != nullptr; }));
  auto dana = l.bot("/random/dana/5", "dana");
  ASSERT_TRUE(l.g.wait_until([&] { return scene.started() && dana->count("game_start") == 1; }));
  EXPECT_EQ(l.g.profile().load("coins.txt"), "450");
  // Both sides play the same ten questions.
  EXPECT_EQ(scene.record()["questions"], (*dana->last("game_start"))["questions"]);
  l.g.advance(kPreStartFadeMs);

  for (int n = 1; n <= 10; ++n) {
    l.play(n, {dana.get()}, 600);
    if (n == 3) {
      // Emojis both ways, each shown only once the server relays it.
      dana->send(protocol::emoji_message("happy"));
      ASSERT_TRUE(l.g.wait_until([&] { return l.g.find("emojis/bhappy.png") != nullptr; }));
      scene.match_screen().show_emoji("nobody", "cry");  // no such player: nothing
      l.g.tap(scene.match_screen().chat_button());
      l.g.advance(kEmojiBarFadeMs);
      l.g.tap(l.g.find("emojis/inlove.png"));
      EXPECT_FALSE(l.g.find("emojis/binlove.png"));
      ASSERT_TRUE(l.g.wait_until([&] { return dana->count("emoji") == 2; }));
      EXPECT_EQ(*dana->last("emoji"),
                json({{"type", "emoji"}, {"msg", "inlove"}, {"source", "abc1"}}));
      ASSERT_TRUE(l.g.wait_until([&] { return l.g.find("emojis/binlove.png") != nullptr; }));
    }
  }
  ASSERT_EQ(l.g.scene(), "gameOver");
  const auto& details = current_params(l.g)["gamedetails"];
  EXPECT_EQ(current_params(l.g)["gametype"], "random");
  long long own = -1, other = -1;
  for (const auto& e : details["players"]) (e["nickname"] == "abc1" ? own : other) = e["score"];
  EXPECT_EQ(own, 10000);
  EXPECT_EQ(other, 6000);
  // The results screen pays the pot and counts the win.
  l.g.advance(1000);
  EXPECT_EQ(l.g.profile().load("coins.txt"), "550");
  EXPECT_EQ(l.g.profile().load("wins.txt"), "1");
}

TEST(LiveMatch, AThreePlayerRoomWithAPlayerLeavingDuringQuestionSix) {
  Live l;
  auto& scene =
      open<GamePrivate>(l.g, "gamePrivate", {{"gamechannel", "abc1"}, {"clienttype", "creator"}});
  ASSERT_TRUE(l.g.wait_until([&] { return l.g.find_text("שחקנים:") != nullptr; }));
  auto dana = l.bot("/room/join/abc1/dana/5", "dana");
  ASSERT_TRUE(l.g.wait_until([&] { return scene.slot_texts()[1] == "dana"; }));
  auto noa = l.bot("/room/join/abc1/noa/9", "noa");
  ASSERT_TRUE(l.g.wait_until([&] { return scene.slot_texts()[2] == "noa"; }));
  EXPECT_EQ(scene.slot_texts(), (std::vector<std::string>{"abc1", "dana", "noa", "---"}));
  l.g.tap(l.g.find("ui/startgame.png"));
  ASSERT_TRUE(l.g.wait_until([&] { return scene.started() && noa->count("game_start") == 1; }));
  EXPECT_EQ(l.g.profile().load("coins.txt"), "450");
  l.g.advance(kPreStartFadeMs);
  for (int n = 1; n <= 5; ++n) l.play(n, {dana.get(), noa.get()}, 500);
  noa->ws.disconnect();
  ASSERT_TRUE(l.g.wait_until([&] { return !scene.left_list().empty(); }));
  EXPECT_EQ(scene.left_list(), std::vector<std::string>{"noa"});
  EXPECT_TRUE(shows(l.g, "עזב/ה"));
  EXPECT_FLOAT_EQ(scene.match_screen().avatar_of("noa")->alpha, 0.5f);
  for (int n = 6; n <= 10; ++n) l.play(n, {dana.get()}, 700);
  ASSERT_EQ(l.g.scene(), "gameOver");
  EXPECT_EQ(current_params(l.g)["gametype"], "private");
  EXPECT_EQ(current_params(l.g)["gamedetails"]["players"].size(), 3u);
  l.g.advance(1000);
  EXPECT_EQ(l.g.profile().load("coins.txt"), "600");  // the whole pot of three
}

TEST(LiveMatch, JoiningARoomThatDoesNotExist) {
  Live l;
  open<GamePrivate>(l.g, "gamePrivate", {{"gamechannel", "nosuchroom"}, {"clienttype", "slave"}});
  ASSERT_TRUE(l.g.wait_until([&] { return l.g.scene() == "gameOver"; }));
  EXPECT_TRUE(ended_with(l.g, "private", "room_not_exists"));
}

TEST(LiveMatch, ACreatorAloneIsToldThatAnOpponentIsNeededAndStaysInTheRoom) {
  Live l;
  auto& scene =
      open<GamePrivate>(l.g, "gamePrivate", {{"gamechannel", "abc1"}, {"clienttype", "creator"}});
  ASSERT_TRUE(l.g.wait_until([&] { return l.g.find_text("שחקנים:") != nullptr; }));
  l.g.tap(l.g.find("ui/startgame.png"));
  ASSERT_TRUE(l.g.wait_until([&] { return scene.messages_read() >= 2; }));  // users_update, then
  EXPECT_EQ(l.g.scene(), "gamePrivate");
  EXPECT_FALSE(scene.started());
  EXPECT_TRUE(shows(l.g, "שחקנים:"));
}
