// The online screens as drawn: the searching screen, a question of a match with the players
// bar and an emoji bubble, and a room with three names; every part on screen, none overlapping.
// Set CHIDON_SHOTS to a folder to keep the pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "game/private_room.h"
#include "game/random_match.h"
#include "tests/game/online_support.h"

using namespace chidon;
using namespace chidon::test;

namespace {

struct Shots {
  // Both modes are pointed at loopback on the same port, so one scripted server can play either
  // the random match server or the room server.
  explicit Shots(int height = 1920)
      : port(free_port()),
        g({.match_hosts = {"127.0.0.1"},
           .private_host = "127.0.0.1",
           .match_port = port,
           .height = height,
           .profile = {{"username.txt", "abc1"}, {"theuserimage.txt", "23"}}}),
        server(g.app().loop.io(), "127.0.0.1", port) {}

  // Without CHIDON_SHOTS the picture goes into this object's own temporary folder. The size check
  // only shows that a picture of some substance was written; it compares no pixels.
  std::string shot(const std::string& name) {
    const char* keep = std::getenv("CHIDON_SHOTS");
    const std::string path = (keep ? std::string(keep) : dir.path()) + "/" + name + ".png";
    EXPECT_TRUE(g.app().screenshot(path)) << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u);
    return path;
  }
  // Opens the room and waits for its screen.
  GamePrivate& room(const std::string& channel, const std::string& type) {
    auto& scene =
        open<GamePrivate>(g, "gamePrivate", {{"gamechannel", channel}, {"clienttype", type}});
    // Waiting for the server's side as well as the heading means a test can send to the room at
    // once. The count must be exactly one, so this works for the first connection of a Shots only.
    EXPECT_TRUE(g.wait_until([&] { return server.opened() == 1 && g.find_text("שחקנים:"); }));
    return scene;
  }
  GameRandom& searching() {
    auto& scene = open<GameRandom>(g, "gameRandom");
    // This waits for the drawn screen, not for the connection. A test that goes on to send
    // messages has to wait for connected() too, as the match test below does.
    EXPECT_TRUE(g.wait_until([&] { return g.named("opponent") != nullptr; }));
    return scene;
  }
  void send(OnlineMatch& s, const json& m) {
    // The count is taken before sending, so a later rise shows that a message was read. Checks
    // after this call can then rely on the scene having handled it.
    const std::size_t before = s.messages_read();
    server.send(server.last(), m);
    ASSERT_TRUE(g.wait_until([&] { return s.messages_read() > before; }));
  }

  // Every visible node under `root` lies on the screen, and no two texts or images of it
  // overlap unless one holds the other (a text on its box, the magnifier on the avatar).
  void laid_out(const engine::NodePtr& root, const std::vector<std::string>& may_overlap = {}) {
    const float left = centerX - widthS / 2, top = centerY - heightS / 2;
    std::vector<engine::NodePtr> parts;
    engine::visit(root, [&](engine::Node& n) {
      if (n.kind == engine::NodeKind::Group || !n.effectively_visible() || n.effective_alpha() == 0)
        return;
      // Half a unit of slack on each side absorbs rounding in the layout. Node kinds that are not
      // collected below still have to pass these edge checks.
      const auto b = n.bounds();
      EXPECT_GE(b.x, left - 0.5f) << n.resource << n.text;
      EXPECT_GE(b.y, top - 0.5f) << n.resource << n.text;
      EXPECT_LE(b.x + b.w, left + widthS + 0.5f) << n.resource << n.text;
      EXPECT_LE(b.y + b.h, top + heightS + 0.5f) << n.resource << n.text;
      if (n.kind == engine::NodeKind::Text || n.kind == engine::NodeKind::Image ||
          n.kind == engine::NodeKind::Frame)
        parts.push_back(n.shared());
    });
    // The list is matched against node names, not resources or texts. An excused node is left out
    // of each pair it belongs to, but it must still lie on the screen.
    auto excused = [&](const engine::Node& n) {
      return std::find(may_overlap.begin(), may_overlap.end(), n.name) != may_overlap.end();
    };
    for (std::size_t i = 0; i < parts.size(); ++i)
      for (std::size_t j = i + 1; j < parts.size(); ++j) {
        if (excused(*parts[i]) || excused(*parts[j])) continue;
        const auto a = parts[i]->bounds(), b = parts[j]->bounds();
        // Two boxes are apart when one ends before the other begins on either axis. Touching edges
        // pass: spans 0 to 100 and 100 to 150 are apart, while 0 to 100 and 99 to 150 overlap if
        // their heights also meet.
        const bool apart =
            a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y;
        EXPECT_TRUE(apart) << parts[i]->resource << parts[i]->text << " / " << parts[j]->resource
                           << parts[j]->text;
      }
  }

  // The order of these members matters. The port must exist before the game and the server that
  // use it, and the server runs on the game's loop, so it is built after the game and destroyed
  // before it.
  int port;
  TempDir dir;
  Game g;
  ScriptServer server;
};

}  // namespace

TEST(OnlineScreens, TheSearchingScreen) {
  Shots s;
  auto& scene = s.searching();
  s.g.advance(3700);
  s.laid_out(scene.pre_start_screen(), {"magnifier"});
  s.shot("searching");
}

TEST(OnlineScreens, AQuestionOfAMatchWithThePlayersBarAndABubble) {
  Shots s;
  auto& scene = open<GameRandom>(s.g, "gameRandom");
  // Both ends must be ready, since the start message goes out over this connection straight away.
  ASSERT_TRUE(s.g.wait_until([&] { return s.server.opened() == 1 && scene.connected(); }));
  s.send(scene, start_message({entry("dana", 0, "", 61), entry("abc1", 0, "", 23)}));
  s.g.advance(kPreStartFadeMs + 600);
  s.send(scene, {{"type", "emoji"}, {"msg", "inlove"}, {"source", "dana"}});
  s.g.advance(300);
  EXPECT_TRUE(s.g.find("emojis/binlove.png"));
  s.shot("match-question");
  s.g.tap(bar(s.g, "rightoption"));
  s.g.advance(2000);
  // The script never sends an update for dana, so the answered question stays open and the waiting
  // text shows. Index 1 is the text with one dot, which ties this check to the time advanced just
  // before it.
  EXPECT_TRUE(shows(s.g, kWaitingOpponentTexts[1]));
  s.shot("match-waiting");
}

TEST(OnlineScreens, ARoomMatchWithAPlayerWhoLeft) {
  Shots s;
  auto& scene = s.room("abc1", "creator");
  s.send(scene, start_message({entry("abc1", 0, "", 23), entry("dana", 0, "", 61),
                               entry("noa12345678", 0, "", 9)}));
  s.g.advance(kPreStartFadeMs + 600);
  s.send(scene, {{"type", "user_exit"}, {"source", "noa12345678"}});
  // No time has to pass here, because send returns only after the scene has read the exit.
  EXPECT_TRUE(shows(s.g, kLeftMark));
  s.shot("room-match-left");
}

TEST(OnlineScreens, TheRoomWithThreeNames) {
  Shots s;
  auto& scene = s.room("abc1", "creator");
  s.send(scene,
         {{"type", "users_update"}, {"players", {"abc1~!~23", "dana~!~61", "noa12345678~!~9"}}});
  s.g.advance(500);
  // Each slot shows only the part before the separator, and the free fourth place shows dashes.
  // The eleven-character name gives the overlap check a wide text to work on.
  EXPECT_EQ(scene.slot_texts(), (std::vector<std::string>{"abc1", "dana", "noa12345678", "---"}));
  s.laid_out(scene.pre_start_screen());
  s.shot("room-creator");
}

TEST(OnlineScreens, TheJoinersRoomWithItsNote) {
  Shots s;
  auto& scene = s.room("dana", "slave");
  s.send(scene, {{"type", "users_update"}, {"players", {"dana~!~61", "abc1~!~23", "noa~!~9"}}});
  s.laid_out(scene.pre_start_screen());
  s.shot("room-joiner");
}

TEST(OnlineScreens, AShortScreenStillHoldsEverything) {
  // One height is below the default of 1920 and one above it. Each screen gets a Shots of its own,
  // because room() expects a server that has seen no earlier connection.
  for (const int height : {1440, 2400}) {
    {
      Shots s(height);
      auto& scene = s.searching();
      s.laid_out(scene.pre_start_screen(), {"magnifier"});
    }
    {
      Shots s(height);
      auto& scene = s.room("dana", "slave");
      s.laid_out(scene.pre_start_screen());
      // The height in the name keeps the second picture from overwriting the first.
      s.shot("room-" + std::to_string(height));
    }
  }
}
