// The automation bridge on the headless backend: bad requests get an error reply, the tree
// shows what is on screen, touches go through the real hit testing, and the socket side keeps
// one reply per line.
#include "engine/automation.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <boost/asio/detached.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <fstream>

#include "engine/app.h"
#include "tests/engine/loopback.h"

using namespace engine;
using namespace loopback;
using nlohmann::json;

namespace {

class Board : public Scene {
 public:
  void create() override {
    button = rect(200, 100, {255, 0, 0, 255});
    button->x = 540, button->y = 960;
    button->on_tap = [this] { ++taps; };
    button->on_touch = [this](const Touch& t) {
      phases.push_back(t.phase);
      return false;
    };
    view()->insert(button);
    // Fully transparent and above the button: in the tree, but it takes no touches.
    glass = rect(400, 400, {0, 0, 255, 255});
    glass->x = 540, glass->y = 960, glass->alpha = 0;
    glass->on_tap = [this] { ++glass_taps; };
    view()->insert(glass);
    label = text("שיא: 1234", fonts::bold, 40);
    label->x = 540, label->y = 300;
    view()->insert(label);
    name = field(600, 80, "כינוי", 40);
    name->x = 540, name->y = 1400;
    name->on_submit = [this](const std::string& t) { submitted.push_back(t); };
    view()->insert(name);
  }
  NodePtr button, glass, label, name;
  int taps = 0, glass_taps = 0;
  std::vector<TouchPhase> phases;
  std::vector<std::string> submitted;
};

struct AutomationTest : ::testing::Test {
  std::unique_ptr<App> app;
  std::unique_ptr<Automation> bridge;
  Board* board = nullptr;

  void SetUp() override {
    Options o;
    o.headless = true;
    app = std::make_unique<App>(o);
    app->scenes.add("homeScreen", [] { return std::make_unique<Board>(); });
    app->scenes.add("helpOverlay", [] { return std::make_unique<Scene>(); });
    app->scenes.go("homeScreen", {}, 0);
    board = static_cast<Board*>(app->scenes.current());
    bridge = std::make_unique<Automation>(*app, 0);
  }
  void TearDown() override {
    bridge.reset();
    app.reset();
  }

  json ask(const json& request) { return bridge->handle(request.dump()); }
  json entry(const json& tree, int id) {
    for (const auto& n : tree["nodes"])
      if (n["id"] == id) return n;
    return nullptr;
  }
  int index_of(const json& tree, int id) {
    int i = 0;
    for (const auto& n : tree["nodes"]) {
      if (n["id"] == id) return i;
      ++i;
    }
    return -1;
  }
};

}  // namespace

TEST_F(AutomationTest, BadRequestsGetAnErrorReply) {
  const std::string rect_id = std::to_string(board->button->id);
  const std::vector<std::string> lines = {
      "",
      "not json",
      "{\"cmd\":\"scene\"",
      "[\"scene\"]",
      "\"scene\"",
      "{}",
      "{\"cmd\":5}",
      "{\"cmd\":\"fly\"}",
      "{\"cmd\":\"tap\"}",
      "{\"cmd\":\"tap\",\"id\":\"7\"}",
      "{\"cmd\":\"tap\",\"id\":1.5}",
      "{\"cmd\":\"tap\",\"id\":99999999}",
      "{\"cmd\":\"tap\",\"id\":-1}",
      "{\"cmd\":\"tap\",\"id\":18446744073709551615}",
      "{\"cmd\":\"press\",\"x\":10}",
      "{\"cmd\":\"release\",\"x\":10,\"y\":\"20\"}",
      "{\"cmd\":\"tap\",\"x\":1e999,\"y\":5}",
      "{\"cmd\":\"type\",\"id\":" + rect_id + ",\"text\":\"a\"}",
      "{\"cmd\":\"type\",\"id\":" + std::to_string(board->name->id) + "}",
      "{\"cmd\":\"type\",\"id\":" + std::to_string(board->name->id) + ",\"text\":5}",
      "{\"cmd\":\"submit\",\"id\":" + rect_id + "}",
      "{\"cmd\":\"advance\"}",
      "{\"cmd\":\"advance\",\"ms\":-1}",
      "{\"cmd\":\"advance\",\"ms\":2.5}",
      "{\"cmd\":\"advance\",\"ms\":\"100\"}",
      "{\"cmd\":\"advance\",\"ms\":1e300}",
      "{\"cmd\":\"screenshot\",\"path\":\"/tmp/chidon-shot.sh\"}",
      "{\"cmd\":\"screenshot\",\"path\":7}",
      "{\"cmd\":\"scene\",\"x\":\"\xff\"}",
  };
  for (const auto& line : lines) {
    SCOPED_TRACE(line);
    json reply = bridge->handle(line);
    EXPECT_EQ(reply["ok"], false);
    ASSERT_TRUE(reply["error"].is_string());
    EXPECT_FALSE(reply["error"].get<std::string>().empty());
  }
  EXPECT_EQ(board->taps, 0);
  EXPECT_EQ(app->loop.now(), 0);
  EXPECT_FALSE(app->quitting());
}

TEST_F(AutomationTest, SceneNamesTheCurrentSceneAndItsOverlay) {
  EXPECT_EQ(ask({{"cmd", "scene"}}),
            (json{{"ok", true}, {"scene", "homeScreen"}, {"overlay", nullptr}}));
  app->scenes.show_overlay("helpOverlay", 300);
  app->loop.advance(300);
  EXPECT_EQ(ask({{"cmd", "scene"}}),
            (json{{"ok", true}, {"scene", "homeScreen"}, {"overlay", "helpOverlay"}}));
}

TEST_F(AutomationTest, TreeListsWhatIsOnScreenBackToFront) {
  app->platform.alert("שגיאה", "שרת לא זמין", "אישור");
  json tree = ask({{"cmd", "tree"}});
  ASSERT_EQ(tree["ok"], true);

  json button = entry(tree, board->button->id);
  auto b = board->button->bounds();
  EXPECT_EQ(button["kind"], "rect");
  EXPECT_FLOAT_EQ(button["x"].get<float>(), b.x);
  EXPECT_FLOAT_EQ(button["y"].get<float>(), b.y);
  EXPECT_FLOAT_EQ(button["w"].get<float>(), 200);
  EXPECT_FLOAT_EQ(button["h"].get<float>(), 100);
  EXPECT_EQ(button["alpha"], 1.0);
  EXPECT_EQ(button["visible"], true);
  EXPECT_EQ(button["touchable"], true);

  json glass = entry(tree, board->glass->id);
  EXPECT_EQ(glass["alpha"], 0.0);
  EXPECT_EQ(glass["touchable"], false);

  EXPECT_EQ(entry(tree, board->label->id)["text"], "שיא: 1234");
  EXPECT_EQ(entry(tree, board->label->id)["kind"], "text");
  EXPECT_EQ(entry(tree, board->name->id)["kind"], "field");
  EXPECT_EQ(entry(tree, board->name->id)["touchable"], true);

  // Back to front: the scene's objects in the order they were added, the alert above them all.
  EXPECT_LT(index_of(tree, board->button->id), index_of(tree, board->glass->id));
  int alert_title = -1, i = 0;
  for (const auto& n : tree["nodes"]) {
    if (n.value("text", "") == "שגיאה") alert_title = i;
    ++i;
  }
  EXPECT_GT(alert_title, index_of(tree, board->name->id));

  board->view()->visible = false;
  EXPECT_EQ(entry(ask({{"cmd", "tree"}}), board->button->id)["visible"], false);
  EXPECT_EQ(entry(ask({{"cmd", "tree"}}), board->button->id)["touchable"], false);
}

TEST_F(AutomationTest, TouchesGoThroughTheRealHitTesting) {
  // Aimed at the transparent object, the tap reaches the button beneath it.
  json reply = ask({{"cmd", "tap"}, {"id", board->glass->id}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(reply["hit"], board->button->id);
  EXPECT_EQ(board->taps, 1);
  EXPECT_EQ(board->glass_taps, 0);

  EXPECT_EQ(ask({{"cmd", "tap"}, {"x", 540}, {"y", 960.5}})["ok"], true);
  EXPECT_EQ(board->taps, 2);
  EXPECT_EQ(ask({{"cmd", "tap"}, {"x", 10}, {"y", 10}})["hit"], nullptr);
  EXPECT_EQ(board->taps, 2);

  board->phases.clear();
  ask({{"cmd", "press"}, {"id", board->button->id}});
  EXPECT_EQ(board->phases, (std::vector<TouchPhase>{TouchPhase::Began}));
  ask({{"cmd", "release"}, {"id", board->button->id}});
  EXPECT_EQ(board->phases, (std::vector<TouchPhase>{TouchPhase::Began, TouchPhase::Ended}));
  EXPECT_EQ(board->taps, 3);
}

TEST_F(AutomationTest, TypeSetsAFieldsTextAndSubmitIsItsReturnKey) {
  board->name->text = "old";
  json reply = ask({{"cmd", "type"}, {"id", board->name->id}, {"text", "dana7"}});
  EXPECT_EQ(reply["ok"], true);
  EXPECT_EQ(board->name->text, "dana7");
  ask({{"cmd", "type"}, {"id", board->name->id}, {"text", "נועה"}});
  EXPECT_EQ(board->name->text, "נועה");
  EXPECT_EQ(ask({{"cmd", "submit"}, {"id", board->name->id}})["ok"], true);
  EXPECT_EQ(board->submitted, (std::vector<std::string>{"נועה"}));
}

TEST_F(AutomationTest, AdvanceMovesVirtualTimeOnlyHeadless) {
  std::vector<Ms> fired;
  app->loop.timer(
      1000, [&] { fired.push_back(app->loop.now()); }, 3);
  json reply = ask({{"cmd", "advance"}, {"ms", 2500}});
  EXPECT_EQ(reply, (json{{"ok", true}, {"now", 2500}}));
  EXPECT_EQ(fired, (std::vector<Ms>{1000, 2000}));

  app->options.headless = false;  // as the SDL backend runs
  reply = ask({{"cmd", "advance"}, {"ms", 1000}});
  EXPECT_EQ(reply["ok"], false);
  EXPECT_EQ(app->loop.now(), 2500);
  app->options.headless = true;
}

TEST_F(AutomationTest, ScreenshotWritesAPng) {
  auto dir = std::filesystem::temp_directory_path() / ("chidon-shot-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto path = (dir / "frame.png").string();
  EXPECT_EQ(ask({{"cmd", "screenshot"}, {"path", path}}), (json{{"ok", true}, {"path", path}}));
  std::ifstream png(path, std::ios::binary);
  char magic[4] = {};
  png.read(magic, 4);
  EXPECT_EQ(std::string(magic + 1, 3), "PNG");
  std::filesystem::remove_all(dir);
}

// Without a path (the page's bridge has no file system the caller sees) the picture comes back
// in the reply, and no file is left behind.
TEST_F(AutomationTest, ScreenshotWithoutAPathAnswersWithAPngDataUrl) {
  auto count_shots = [] {
    int n = 0;
    for (const auto& e :
         std::filesystem::directory_iterator(std::filesystem::temp_directory_path()))
      n += e.path().filename().string().rfind("chidon-bridge-shot-", 0) == 0;
    return n;
  };
  const int before = count_shots();
  json reply = ask({{"cmd", "screenshot"}});
  ASSERT_EQ(reply["ok"], true);
  const std::string url = reply["data"].get<std::string>();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(url.rfind(prefix, 0), 0u);
  // "\x89PNG\r\n\x1a\n" in base64, and a whole number of base64 quads.
  EXPECT_EQ(url.substr(prefix.size(), 11), "iVBORw0KGgo");
  EXPECT_EQ((url.size() - prefix.size()) % 4, 0u);
  EXPECT_GT(url.size(), prefix.size() + 100);
  EXPECT_EQ(count_shots(), before);
}

TEST_F(AutomationTest, QuitAsksTheAppToStop) {
  EXPECT_EQ(ask({{"cmd", "quit"}}), (json{{"ok", true}}));
  EXPECT_TRUE(app->quitting());
}

// The socket side: requests sent in one go get their replies in order, one line each; an
// over-long line is refused and the connection closed; quit waits for its reply to go out.
TEST_F(AutomationTest, SocketAnswersOneLinePerRequest) {
  std::vector<std::string> replies;
  bool closed = false;
  asio::co_spawn(
      app->loop.io(),
      [&]() -> awaitable<void> {
        tcp::socket s(app->loop.io());
        co_await s.async_connect(
            {asio::ip::address_v4::loopback(), static_cast<unsigned short>(bridge->port())},
            use_awaitable);
        std::string in;
        auto line = [&]() -> awaitable<std::string> {
          std::size_t n =
              co_await asio::async_read_until(s, asio::dynamic_buffer(in), '\n', use_awaitable);
          std::string l = in.substr(0, n - 1);
          in.erase(0, n);
          co_return l;
        };
        std::string three = "{\"cmd\":\"scene\"}\r\nnot json\n{\"cmd\":\"advance\",\"ms\":250}\n";
        co_await asio::async_write(s, asio::buffer(three), use_awaitable);
        for (int i = 0; i < 3; ++i) replies.push_back(co_await line());

        std::string quit = "{\"cmd\":\"quit\"}\n";
        co_await asio::async_write(s, asio::buffer(quit), use_awaitable);
        replies.push_back(co_await line());

        std::string huge(70 * 1024, 'x');
        co_await asio::async_write(s, asio::buffer(huge), use_awaitable);
        replies.push_back(co_await line());
        boost::system::error_code ec;
        co_await asio::async_read_until(s, asio::dynamic_buffer(in), '\n',
                                        asio::redirect_error(use_awaitable, ec));
        closed = ec == asio::error::eof;
      },
      asio::detached);
  ASSERT_TRUE(wait_until(app->loop, [&] { return closed; }));
  ASSERT_EQ(replies.size(), 5u);
  EXPECT_EQ(json::parse(replies[0]),
            (json{{"ok", true}, {"scene", "homeScreen"}, {"overlay", nullptr}}));
  EXPECT_EQ(json::parse(replies[1])["ok"], false);
  // Virtual time moved from inside the bridge's own network handler.
  EXPECT_EQ(json::parse(replies[2]), (json{{"ok", true}, {"now", 250}}));
  EXPECT_EQ(json::parse(replies[3]), (json{{"ok", true}}));
  EXPECT_EQ(json::parse(replies[4])["ok"], false);
  EXPECT_TRUE(app->quitting());
}
