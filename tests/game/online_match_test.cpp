// The online match machinery, run as a random match against a scripted server in virtual
// time: the stake, the send delay and the checks, waiting, time-outs, external advance, emojis,
// leaving, the watchdog, the ends a server can cause, and an opponent who leaves.
#include <gtest/gtest.h>

#include <functional>

#include "game/random_match.h"
#include "net/protocol/messages.h"
#include "tests/game/online_support.h"

using namespace chidon;
using namespace chidon::test;

namespace {

struct Match {
  Match()
      : port(free_port()),
        g({.match_hosts = {"127.0.0.1"},
           .match_port = port,
           .profile = {{"username.txt", "abc1"}, {"coins.txt", "500"}}}),
        server(g.app().loop.io(), "127.0.0.1", port) {
    ensure_scene(g, "gameOver");
  }

  // Opens the scene, lets the server start the match and waits for question 1.
  void start(const json& players = {entry("dana", 0), entry("abc1", 0)}) {
    scene = &open<GameRandom>(g, "gameRandom");
    ASSERT_TRUE(g.wait_until([&] { return server.opened() == 1 && scene->connected(); }));
    conn = &server.last();
    send(start_message(players));
    ASSERT_TRUE(scene->started());
    g.advance(kPreStartFadeMs);
    ASSERT_EQ(scene->quiz().question_number(), 1);
  }

  // Sends `message` and waits until the game has read it.
  void send(const json& message) { send_text(message.dump()); }
  void send_text(const std::string& text) {
    const std::size_t before = scene->messages_read();
    server.send_text(*conn, text);
    ASSERT_TRUE(g.wait_until([&] { return scene->ended() || scene->messages_read() > before; }));
  }
  void update(const json& players) { send(update_message(players)); }

  // What the game sent, once `n` messages have arrived (false when they don't).
  bool got(std::size_t n) {
    return g.wait_until([&] { return conn->received.size() >= n; },
                        n > conn->received.size() ? 5000 : 1);
  }
  // Waits a little for anything more than `n` messages: false when nothing more came.
  bool got_more_than(std::size_t n) {
    return g.wait_until([&] { return conn->received.size() > n; }, 150);
  }
  json sent(std::size_t i) { return json::parse(conn->received.at(i)); }

  void tap_right() { g.tap(bar(g, "rightoption")); }
  // A question takes taps once its fade-in is under way; the clock still shows 30.
  static constexpr engine::Ms kFirstTap = 200;

  // Plays question n: answers right at once, then the server shows both finished.
  void play_through(int n, long long own_total, long long other_total) {
    ASSERT_EQ(scene->quiz().question_number(), n);
    g.advance(kFirstTap);
    tap_right();
    g.advance(kQuickAnswerDelayMs);
    const std::string state = std::to_string(n);
    update({entry("dana", other_total, state), entry("abc1", own_total, state)});
    g.advance(kFinishedFadeMs);
  }

  int port;
  Game g;
  ScriptServer server;
  GameRandom* scene = nullptr;
  ScriptServer::Conn* conn = nullptr;
};

}  // namespace

TEST(OnlineMatch, TheStartTakesTheStakeOnceAndBuildsTheMatchAfterTheScreenFades) {
  Match m;
  m.scene = &open<GameRandom>(m.g, "gameRandom");
  ASSERT_TRUE(m.g.wait_until([&] { return m.server.opened() == 1 && m.scene->connected(); }));
  m.conn = &m.server.last();
  EXPECT_EQ(m.g.profile().load("coins.txt"), "500");
  m.send(start_message({entry("dana", 0), entry("abc1", 0)}));
  EXPECT_EQ(m.g.profile().load("coins.txt"), "450");
  EXPECT_EQ(m.g.app().audio->music_on(music_channel).rfind("sounds/battle", 0), 0u);
  EXPECT_EQ(m.scene->quiz().question_number(), 0);
  m.g.advance(kPreStartFadeMs - 1);
  EXPECT_TRUE(m.g.named("opponent"));
  m.g.advance(1);
  EXPECT_FALSE(m.g.named("opponent"));
  EXPECT_EQ(m.scene->quiz().question_number(), 1);
  EXPECT_TRUE(m.g.find_text("1/10"));
  EXPECT_TRUE(m.g.find_text("dana"));
  EXPECT_EQ(m.scene->record()["questions"], json(ten_ids()));
  // A second start of the same match takes nothing more.
  m.send(start_message({entry("dana", 0), entry("abc1", 0)}));
  EXPECT_EQ(m.g.profile().load("coins.txt"), "450");
  EXPECT_EQ(m.scene->quiz().question_number(), 1);
}

TEST(OnlineMatch, AQuickAnswerIsSentAfterOneAndAHalfSecondsThenChecksFollowEachClockStep) {
  for (const int seconds_in : {0, 1}) {  // the clock shows 30, then 29
    Match m;
    m.start();
    const engine::Ms tap_at = seconds_in * 1000 + Match::kFirstTap;
    m.g.advance(tap_at);
    m.tap_right();
    const int points = protocol::points_for_clock(30 - seconds_in);
    m.g.advance(kQuickAnswerDelayMs - 1);
    EXPECT_FALSE(m.got_more_than(0)) << seconds_in;
    m.g.advance(1);
    ASSERT_TRUE(m.got(1));
    EXPECT_EQ(m.sent(0), json({{"type", "game_update"}, {"score", points}}));
    EXPECT_TRUE(m.scene->checking());
    // The next clock step asks for the state of the match.
    m.g.advance(1000 - (tap_at + kQuickAnswerDelayMs) % 1000);
    ASSERT_TRUE(m.got(2));
    EXPECT_EQ(m.sent(1), json({{"type", "game_check"}}));
    m.g.advance(1000);
    ASSERT_TRUE(m.got(3));
    EXPECT_EQ(m.sent(2)["type"], "game_check");
  }
}

TEST(OnlineMatch, AnAnswerAtTwentyEightGoesAtOnce) {
  Match m;
  m.start();
  m.g.advance(2000);
  m.tap_right();
  ASSERT_TRUE(m.got(1));
  EXPECT_EQ(m.sent(0), json({{"type", "game_update"}, {"score", 967}}));
  EXPECT_FALSE(m.got_more_than(1));
  m.g.advance(1000);
  ASSERT_TRUE(m.got(2));
  EXPECT_EQ(m.sent(1)["type"], "game_check");
}

TEST(OnlineMatch, TheAnsweredQuestionFadesAndTheWaitingTextStartsAtItsSecondEntry) {
  Match m;
  m.start();
  m.g.advance(3000);
  m.tap_right();
  const auto question = m.scene->quiz().question_group();
  const auto waiting = m.scene->waiting_text();
  m.g.advance(kAnsweredFadeDelayMs);
  EXPECT_FLOAT_EQ(question->alpha, 1);
  m.g.advance(kAnsweredFadeMs);
  EXPECT_FLOAT_EQ(question->alpha, 0);
  EXPECT_TRUE(question->parent);  // in place, invisible
  m.g.advance(1899 - 1700);
  EXPECT_FALSE(waiting->visible);
  m.g.advance(1);
  EXPECT_TRUE(shows(m.g, kWaitingOpponentTexts[1]));
  m.g.advance(kWaitingStepMs);
  EXPECT_TRUE(shows(m.g, kWaitingOpponentTexts[2]));
  // The question ends; the text stops, and the next question hides it.
  m.update({entry("dana", 0, "1"), entry("abc1", 900, "1")});
  m.g.advance(kFinishedFadeMs);
  EXPECT_EQ(m.scene->quiz().question_number(), 2);
  EXPECT_FALSE(waiting->visible);
  // It goes on from where it stood.
  m.g.advance(3000);
  m.tap_right();
  m.g.advance(1899);
  EXPECT_FALSE(waiting->visible);
  m.g.advance(1);
  EXPECT_TRUE(shows(m.g, kWaitingOpponentTexts[3]));
  m.g.advance(kWaitingStepMs);
  EXPECT_TRUE(shows(m.g, kWaitingOpponentTexts[0]));
}

TEST(OnlineMatch, ATimeOutSoundsWrongSendsZeroAndAtOnceACheck) {
  Match m;
  m.start();
  m.g.app().audio->clear_log();
  m.g.advance(29999);
  EXPECT_FALSE(m.got_more_than(0));
  EXPECT_EQ(count_sound(m.g, "sounds/wrong.wav"), 0);
  m.g.advance(1);
  ASSERT_TRUE(m.got(2));
  EXPECT_EQ(m.sent(0), json({{"type", "game_update"}, {"score", 0}}));
  EXPECT_EQ(m.sent(1), json({{"type", "game_check"}}));
  EXPECT_EQ(count_sound(m.g, "sounds/wrong.wav"), 1);
  // Clock values 9 to 0 each ticked, no reveal, the question stays, no waiting text.
  EXPECT_EQ(count_sound(m.g, "sounds/tick.wav"), 10);
  EXPECT_FLOAT_EQ(m.scene->quiz().question_group()->alpha, 1);
  EXPECT_FALSE(m.g.find("ui/rightoption.png"));
  m.g.advance(2000);
  EXPECT_FALSE(m.scene->waiting_text()->visible);
  EXPECT_EQ(count_sound(m.g, "sounds/tick.wav"), 12);  // it goes on at 0
  ASSERT_TRUE(m.got(4));
  // A tap after the time-out is not an answer.
  m.tap_right();
  EXPECT_FALSE(m.g.find("ui/rightoption.png"));
  EXPECT_FALSE(m.got_more_than(4));
}

TEST(OnlineMatch, TheWatchdogEndsWithUserExitThirtyThreeSecondsAfterTheQuestionAppeared) {
  Match m;
  m.start();
  m.g.advance(32999);
  EXPECT_EQ(m.g.scene(), "gameRandom");
  m.g.advance(1);
  EXPECT_TRUE(ended_with(m.g, "random", "user_exit"));
  EXPECT_EQ(m.g.profile().load("coins.txt"), "450");
  ASSERT_TRUE(m.g.wait_until([&] { return m.conn->gone; }));
  EXPECT_EQ(m.conn->close_code, 1000);
}

TEST(OnlineMatch, EveryPlayerFinishedMovesOnOnceAndTheTotalsShowAtTheNextStart) {
  Match m;
  m.start();
  m.g.advance(Match::kFirstTap);
  m.tap_right();
  m.g.advance(kQuickAnswerDelayMs);
  // Not finished: the opponent is still on the question, or its state is a number.
  m.update({entry("dana", 0, "0"), entry("abc1", 1000, "1")});
  m.send(json::parse(R"({"type":"game_update","players":[
      {"nickname":"dana","score":0,"state":1},{"nickname":"abc1","score":1000,"state":"1"}]})"));
  m.update(json::array());
  m.g.advance(1000);
  EXPECT_EQ(m.scene->quiz().question_number(), 1);
  EXPECT_EQ(m.scene->record()["players"], json::array());
  // Finished twice in a row: one question further, not two.
  m.update({entry("dana", 800, "1"), entry("abc1", 1000, "1")});
  EXPECT_FALSE(m.scene->checking());
  m.update({entry("dana", 800, "1"), entry("abc1", 1000, "1")});
  m.g.advance(kFinishedFadeMs - 1);
  EXPECT_EQ(m.scene->quiz().question_number(), 1);
  m.g.advance(1);
  EXPECT_EQ(m.scene->quiz().question_number(), 2);
  m.g.advance(300);  // the count-up
  EXPECT_EQ(m.scene->match_screen().score_text_of("abc1")->text, "1000");
  EXPECT_EQ(m.scene->match_screen().score_text_of("dana")->text, "800");
  m.g.advance(5000);
  EXPECT_EQ(m.scene->quiz().question_number(), 2);
  // No more checks until this question is answered.
  const std::size_t sent = m.conn->received.size();
  EXPECT_FALSE(m.got_more_than(sent));
}

TEST(OnlineMatch, TenQuestionsEndOnTheResultsScreenWithTheMatchRecord) {
  Match m;
  m.start();
  for (int n = 1; n <= 10; ++n) m.play_through(n, 1000 * n, 700 * n);
  const auto& p = current_params(m.g);
  ASSERT_EQ(m.g.scene(), "gameOver");
  EXPECT_EQ(p["gametype"], "random");
  EXPECT_EQ(p["gamedetails"]["type"], "game_start");
  EXPECT_EQ(p["gamedetails"]["questions"], json(ten_ids()));
  EXPECT_EQ(p["gamedetails"]["players"],
            json({entry("dana", 7000, "10"), entry("abc1", 10000, "10")}));
  EXPECT_EQ(m.g.profile().load("coins.txt"), "450");
  ASSERT_TRUE(m.g.wait_until([&] { return m.conn->gone; }));
  EXPECT_EQ(m.conn->close_code, 1000);
}

TEST(OnlineMatch, MessagesTheMatchDoesNotActOnEndItWithTheirType) {
  for (const char* type : {"game_full", "game_not_start", "main_user_exit", "game_cancelled",
                           "users_update", "mystery"}) {
    Match m;
    m.start();
    m.send(json{{"type", type}});
    EXPECT_TRUE(ended_with(m.g, "random", type)) << type;
    EXPECT_EQ(m.g.profile().load("coins.txt"), "450");
  }
}

TEST(OnlineMatch, MessagesThatAreNotAnObjectWithAStringTypeAreIgnoredAfterTheStart) {
  Match m;
  m.start();
  for (const char* text : {"nonsense", "[1,2]", R"({"type":null})", R"({"msg":"happy"})"})
    m.send_text(text);
  EXPECT_EQ(m.g.scene(), "gameRandom");
  EXPECT_FALSE(m.scene->ended());
}

TEST(OnlineMatch, ALostConnectionAfterTheStartCancelsTheGame) {
  Match m;
  m.start();
  m.server.drop(*m.conn);
  ASSERT_TRUE(m.g.wait_until([&] { return m.scene->ended(); }));
  EXPECT_TRUE(ended_with(m.g, "random", "game_cancelled"));
}

TEST(OnlineMatch, AClosingHandshakeAfterTheStartIsLeftToTheWatchdog) {
  Match m;
  m.start();
  m.g.advance(10000);
  m.server.close(*m.conn, 1000);
  ASSERT_TRUE(m.g.wait_until([&] { return m.conn->gone; }));
  EXPECT_FALSE(m.g.wait_until([&] { return m.scene->ended(); }, 200));
  m.g.advance(22999);
  EXPECT_EQ(m.g.scene(), "gameRandom");
  m.g.advance(1);
  EXPECT_TRUE(ended_with(m.g, "random", "user_exit"));
}

TEST(OnlineMatch, AnEmojiIsSentAndShownOnlyWhenTheServerRelaysIt) {
  Match m;
  m.start();
  m.g.tap(m.scene->match_screen().chat_button());
  m.g.advance(kEmojiBarFadeMs);
  m.g.tap(m.g.find("emojis/laugh.png"));
  ASSERT_TRUE(m.got(1));
  EXPECT_EQ(m.sent(0), json({{"type", "emoji"}, {"msg", "laugh"}}));
  EXPECT_FALSE(m.g.find("emojis/blaugh.png"));
  m.g.app().audio->clear_log();
  m.send(json{{"type", "emoji"}, {"msg", "laugh"}, {"source", "abc1"}});
  const auto bubble = m.g.find("emojis/blaugh.png");
  ASSERT_TRUE(bubble);
  const auto own = m.scene->match_screen().avatar_of("abc1");
  EXPECT_GT(bubble->x, own->x);
  EXPECT_LT(bubble->y, own->y);
  EXPECT_EQ(count_sound(m.g, "sounds/emojis/vemo_laugh.mp3"), 1);
  // The opponent's, and one from nobody in the match.
  m.send(json{{"type", "emoji"}, {"msg", "cry"}, {"source", "dana"}});
  m.send(json{{"type", "emoji"}, {"msg", "cry"}, {"source", "nobody"}});
  EXPECT_EQ(m.g.all([](const engine::Node& n) { return n.resource == "emojis/bcry.png"; }).size(),
            1u);
}

TEST(OnlineMatch, LeavingDuringTheMatchGoesHomeAndKeepsTheStake) {
  Match m;
  m.start();
  m.g.advance(4000);
  m.g.tap(m.scene->quiz().back_button());
  EXPECT_EQ(m.g.scene(), "homeScreen");
  EXPECT_EQ(m.g.profile().load("coins.txt"), "450");
  ASSERT_TRUE(m.g.wait_until([&] { return m.conn->gone; }));
  EXPECT_EQ(m.conn->close_code, 1000);
  m.g.advance(60000);
  EXPECT_EQ(m.g.scene(), "homeScreen");
}

TEST(OnlineMatch, TheOpponentLeavingDuringQuestionFourLeavesThePlayerAtItsOwnPace) {
  Match m;
  m.start();
  for (int n = 1; n <= 3; ++n) m.play_through(n, 1000 * n, 800 * n);
  m.send(json{{"type", "user_exit"}});
  EXPECT_FALSE(m.scene->opponent_present());
  EXPECT_EQ(m.g.scene(), "gameRandom");
  long long last = 2400;
  for (int n = 4; n <= 10; ++n) {
    ASSERT_EQ(m.scene->quiz().question_number(), n);
    m.g.advance(3000);
    m.tap_right();
    // The server keeps the departed opponent at its last values.
    const std::string own_state = std::to_string(n);
    m.update({entry("dana", 2400, "3"), entry("abc1", 1000 * n, own_state)});
    const long long shown = m.scene->record()["players"][0]["score"];
    EXPECT_EQ(shown, 2400 + m.scene->simulated_bonus());
    EXPECT_GE(shown, last);
    last = shown;
    // As soon as the player's points are confirmed the next question comes.
    m.g.advance(kFinishedFadeMs);
  }
  ASSERT_EQ(m.g.scene(), "gameOver");
  const auto& players = current_params(m.g)["gamedetails"]["players"];
  EXPECT_EQ(players[0]["score"], last);
  EXPECT_EQ(players[1]["score"], 10000);
}

// A hostile server: a nickname of a million characters among fifty players. The name is cut
// before layout, four players are shown, and the match plays on.
TEST(OnlineMatch, AHostileStartsHugeNameAndFiftyPlayersAreBoundedBeforeLayout) {
  auto players = [](const std::string& state) {
    json list = {entry(std::string(1'000'000, 'x'), 0, state), entry("abc1", 0, state)};
    for (int i = 0; i < 48; ++i) list.push_back(entry("p" + std::to_string(i), 0, state));
    return list;
  };
  Match m;
  m.start(players(""));
  EXPECT_EQ(m.scene->record()["players"].size(), 4u);
  EXPECT_TRUE(m.g.find_text(std::string(kMaxNicknameChars, 'x')));
  EXPECT_TRUE(m.g.find_text("p1"));
  EXPECT_FALSE(m.g.find_text("p2"));
  EXPECT_EQ(m.g.all([](const engine::Node& n) { return n.name == "score"; }).size(), 4u);
  m.g.advance(Match::kFirstTap);
  m.tap_right();
  m.g.advance(kQuickAnswerDelayMs);
  m.update(players("1"));
  m.g.advance(kFinishedFadeMs);
  EXPECT_EQ(m.scene->quiz().question_number(), 2);
  EXPECT_EQ(m.scene->record()["players"].size(), 4u);
}

// Every player must see the same ten questions: a start that names fewer of the bank's cannot
// be played, and ends as a cancellation whose stake the results screen gives back.
TEST(OnlineMatch, AStartWithoutTenQuestionsOfTheBankIsCancelledAndTheStakeComesBack) {
  // Each case changes the bank's ten ids (known only once the game has loaded its bank).
  const std::vector<std::function<void(json&)>> cases = {
      [](json& q) { q = json::array(); },
      [](json& q) { q.erase(q.size() - 1); },
      [](json& q) { q[3] = std::int64_t(1) << 60; },
      [](json& q) { q[0] = std::to_string(q[0].get<std::int64_t>()); },
      [](json& q) { q = nullptr; },
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Match m;
    json questions = ten_ids();
    cases[i](questions);
    m.scene = &open<GameRandom>(m.g, "gameRandom");
    ASSERT_TRUE(m.g.wait_until([&] { return m.server.opened() == 1 && m.scene->connected(); }));
    m.conn = &m.server.last();
    m.send({{"type", "game_start"},
            {"players", {entry("dana", 0), entry("abc1", 0)}},
            {"questions", questions}});
    EXPECT_TRUE(ended_with(m.g, "random", "game_cancelled")) << questions.dump();
    m.g.advance(2000);
    EXPECT_EQ(m.g.profile().load("coins.txt"), "500") << questions.dump();
  }
}
