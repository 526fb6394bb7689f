// How the online modes read their connection: every connection event by mode and phase, every
// kind of message by mode and phase, the finished test of a question, and the room's names.
#include "game/online_reading.h"

#include <gtest/gtest.h>

#include "engine/random.h"
#include "game/random_match.h"

using namespace chidon;
using nlohmann::json;

namespace {

using E = ConnectionEvent;
using R = ConnectionReaction;
using A = MessageAction;
constexpr auto Rnd = OnlineMode::Random;
constexpr auto Prv = OnlineMode::Private;

// One row holds the arguments of read_connection_event in call order, then the reaction expected.
// `started` splits the time before the match begins from the time after it.
struct EventCase {
  OnlineMode mode;
  bool started;
  E event;
  R reaction;
};

}  // namespace

TEST(OnlineReading, ConnectionEventsByModeAndPhase) {
  // Two modes, two phases and four events give sixteen rows, one for each combination. Before the
  // start the modes differ: a lost connection sends a random match on to the next server, while a
  // room ends. After the start both modes react alike. A new event or mode needs its rows added
  // here by hand.
  const EventCase cases[] = {
      {Rnd, false, E::Open, R::ShowSearching},
      {Rnd, false, E::CloseWithoutCode, R::NextServer},
      {Rnd, false, E::CloseWithCode, R::Ignore},
      {Rnd, false, E::Error, R::NextServer},
      {Prv, false, E::Open, R::ShowRoom},
      {Prv, false, E::CloseWithoutCode, R::EndNoServer},
      {Prv, false, E::CloseWithCode, R::EndRoomMissing},
      {Prv, false, E::Error, R::EndNoServer},
      {Rnd, true, E::CloseWithoutCode, R::EndCancelled},
      {Rnd, true, E::CloseWithCode, R::Ignore},
      {Rnd, true, E::Error, R::EndCancelled},
      {Rnd, true, E::Open, R::Ignore},
      {Prv, true, E::CloseWithoutCode, R::EndCancelled},
      {Prv, true, E::CloseWithCode, R::Ignore},
      {Prv, true, E::Error, R::EndCancelled},
      {Prv, true, E::Open, R::Ignore},
  };
  for (const auto& c : cases)
    EXPECT_EQ(read_connection_event(c.mode, c.started, c.event), c.reaction)
        << int(c.mode) << " started " << c.started << " event " << int(c.event);
}

// Whether a code is present decides the result, not its value. 1005, which WebSocket libraries
// report for a close frame without a status, still counts as a code, and only nullopt reads as a
// connection that dropped.
TEST(OnlineReading, ACloseCarriesACodeOnlyAfterAClosingHandshake) {
  EXPECT_EQ(close_event(std::nullopt), E::CloseWithoutCode);
  EXPECT_EQ(close_event(1000), E::CloseWithCode);
  EXPECT_EQ(close_event(1005), E::CloseWithCode);
}

namespace {
// The four expected actions stand in the order in which the loop below makes its four calls, so a
// row reads left to right as random before and after the start, then room before and after.
struct MessageCase {
  const char* text;
  // Random before, random after, private before, private after.
  A random_before, random_after, room_before, room_after;
};
}  // namespace

TEST(OnlineReading, MessagesByTypeModeAndPhase) {
  // An unknown type is ignored before the start but ends the match after it. users_update shows
  // why the mode matters: a waiting room acts on it and a started room ignores it, yet in a
  // started random match it ends the game like an unknown type. user_exit already counts in a
  // waiting room, but not in a random search.
  const MessageCase cases[] = {
      {R"({"type":"game_start","players":[],"questions":[]})", A::Start, A::Ignore, A::Start,
       A::Ignore},
      {R"({"type":"game_update","players":[]})", A::Ignore, A::Update, A::Ignore, A::Update},
      {R"({"type":"emoji","msg":"happy","source":"a"})", A::Ignore, A::Emoji, A::Ignore, A::Emoji},
      {R"({"type":"user_exit","source":"a"})", A::Ignore, A::UserExit, A::UserExit, A::UserExit},
      {R"({"type":"users_update","players":["a~!~3"]})", A::Ignore, A::EndWithType, A::UsersUpdate,
       A::Ignore},
      // A page's handshake cannot show it the token of the name it claimed: the first message
      // does. After the start it is a type like any unknown one.
      {R"({"type":"token","token":"0a"})", A::Token, A::EndWithType, A::Token, A::EndWithType},
      {R"({"type":"game_full"})", A::Ignore, A::EndWithType, A::Ignore, A::EndWithType},
      {R"({"type":"game_not_start"})", A::Ignore, A::EndWithType, A::Ignore, A::EndWithType},
      {R"({"type":"main_user_exit"})", A::Ignore, A::EndWithType, A::Ignore, A::EndWithType},
      {R"({"type":"game_cancelled"})", A::Ignore, A::EndWithType, A::Ignore, A::EndWithType},
      {R"({"type":"something_new","x":1})", A::Ignore, A::EndWithType, A::Ignore, A::EndWithType},
      // Not a JSON object with a string type: never read, whatever the phase.
      {R"({"type":3})", A::Ignore, A::Ignore, A::Ignore, A::Ignore},
      {R"({"kind":"game_full"})", A::Ignore, A::Ignore, A::Ignore, A::Ignore},
      {R"(["game_full"])", A::Ignore, A::Ignore, A::Ignore, A::Ignore},
      {R"("game_full")", A::Ignore, A::Ignore, A::Ignore, A::Ignore},
      {R"({"type":"game_full")", A::Ignore, A::Ignore, A::Ignore, A::Ignore},
      {"", A::Ignore, A::Ignore, A::Ignore, A::Ignore},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_message(Rnd, false, c.text).action, c.random_before) << c.text;
    EXPECT_EQ(read_message(Rnd, true, c.text).action, c.random_after) << c.text;
    EXPECT_EQ(read_message(Prv, false, c.text).action, c.room_before) << c.text;
    EXPECT_EQ(read_message(Prv, true, c.text).action, c.room_after) << c.text;
  }
}

// The caller gets the parsed object as well as the type, so fields that the reader knows nothing
// about, such as `extra`, are still there for whoever handles the ending.
TEST(OnlineReading, AnEndingMessageHandsOnItsTypeAndTheWholeObject) {
  const auto r = read_message(Rnd, true, R"({"type":"game_full","extra":[1,2]})");
  EXPECT_EQ(r.type, "game_full");
  EXPECT_EQ(r.message["extra"], json::array({1, 2}));
}

TEST(OnlineReading, AQuestionIsFinishedOnlyWhenEveryCountedEntryShowsItAsText) {
  // The third argument of question_finished picks the entries that count. This one counts each of
  // them, so the cases below depend on the states alone.
  auto all = [](const json&) { return true; };
  struct Case {
    json players;
    bool finished;
  };
  // The state must equal the question number as exact text: for question 3, "3" passes while the
  // number 3, "03" and " 3" do not. A missing state or an entry that is plain text also holds the
  // question open. An empty list is unfinished, although a bare "all of them match" test would be
  // true for it.
  const Case cases[] = {
      {json::array(), false},
      {json::object(), false},
      {json::parse(R"([{"nickname":"a","state":"3"},{"nickname":"b","state":"3"}])"), true},
      {json::parse(R"([{"nickname":"a","state":"3"},{"nickname":"b","state":3}])"), false},
      {json::parse(R"([{"nickname":"a","state":"3"},{"nickname":"b","state":"2"}])"), false},
      {json::parse(R"([{"nickname":"a","state":"3"},{"nickname":"b"}])"), false},
      {json::parse(R"([{"nickname":"a","state":"03"}])"), false},
      {json::parse(R"([{"nickname":"a","state":" 3"}])"), false},
      {json::parse(R"(["a~!~3"])"), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(question_finished(c.players, 3, all), c.finished) << c.players;
}

TEST(OnlineReading, EntriesLeftOutOfTheTestAreNotWaitedFor) {
  const json players =
      json::parse(R"([{"nickname":"gone","state":"2"},{"nickname":"me","state":"4"}])");
  // The default value keeps the lookup from throwing on an entry that has no nickname; such an
  // entry counts as present.
  auto not_gone = [](const json& e) { return e.value("nickname", "") != "gone"; };
  // With "gone" left out, only "me" at state 4 is compared with question 4, so the question is
  // finished. Counting both, the "2" of the departed player would hold it open for good. A filter
  // that leaves nobody gives false, just like an empty list.
  EXPECT_TRUE(question_finished(players, 4, not_gone));
  EXPECT_FALSE(question_finished(players, 4, [](const json&) { return true; }));
  EXPECT_FALSE(question_finished(players, 4, [](const json&) { return false; }));
}

TEST(OnlineReading, ARoomMemberIsTheFirstFieldOfItsText) {
  EXPECT_EQ(member_nickname("dana~!~12~!~x"), "dana");
  EXPECT_EQ(member_nickname("noa"), "noa");
  // Text that starts with the separator yields an empty name, which is not the same as nullopt:
  // that is kept for values that are not text at all.
  EXPECT_EQ(member_nickname("~!~5"), "");
  EXPECT_EQ(member_nickname(json(5)), std::nullopt);
  EXPECT_EQ(member_nickname(json::object()), std::nullopt);
}

TEST(OnlineReading, TheTextCyclesEndInThreeBlanksOrDots) {
  for (const TextCycle* cycle :
       {&kConnectingTexts, &kSearchingTexts, &kWaitingOpponentTexts, &kWaitingPlayersTexts}) {
    // The last three characters are single-byte blanks, so cutting three bytes cannot split a
    // Hebrew letter. The blanks pad all four texts to the same number of characters while the dots
    // grow.
    const std::string base =
        std::string((*cycle)[0]).substr(0, std::string((*cycle)[0]).size() - 3);
    EXPECT_EQ((*cycle)[0], base + "   ");
    EXPECT_EQ((*cycle)[1], base + ".  ");
    EXPECT_EQ((*cycle)[2], base + ".. ");
    EXPECT_EQ((*cycle)[3], base + "...");
  }
  // The loop takes its base from the cycle itself and would pass for any wording, so two texts are
  // also spelled out in full.
  EXPECT_EQ(std::string(kSearchingTexts[0]), "מחפש מתחרה   ");
  EXPECT_EQ(std::string(kConnectingTexts[3]), "מתחבר לשרת...");
}

TEST(DepartedOpponent, TheBonusGrowsAboutOneUpdateInThreeBy600To950AndNeverFalls) {
  engine::Random rng;
  // A fixed seed makes the run repeatable, so the rate checked at the end cannot pass one time and
  // fail the next.
  rng.seed(7);
  long long bonus = 0, last_total = 0;
  int rises = 0;
  const int updates = 3000;
  // The list is built anew with the server's score of 1200 on each round, and only `bonus` carries
  // over. The whole bonus is therefore added each time: after rises of 700 and 600 the entry reads
  // 2500, even in a round without a rise.
  for (int i = 0; i < updates; ++i) {
    json players =
        json::array({{{"nickname", "opp"}, {"score", 1200}}, {{"nickname", "me"}, {"score", i}}});
    const long long before = bonus;
    add_departed_bonus(players, "me", bonus, rng);
    const long long step = bonus - before;
    if (step != 0) {
      ++rises;
      EXPECT_GE(step, 600);
      EXPECT_LE(step, 950);
    }
    EXPECT_EQ(players[0]["score"], 1200 + bonus);
    EXPECT_EQ(players[1]["score"], i);  // the player's own entry is the server's
    EXPECT_GE(players[0]["score"].get<long long>(), last_total);
    last_total = players[0]["score"].get<long long>();
  }
  // About 1000 rises are expected in 3000 updates; the tolerance accepts roughly 880 to 1120.
  EXPECT_NEAR(double(rises) / updates, 1.0 / 3, 0.04);
}

TEST(OnlineReading, NicknamesAreCutAfterFifteenCharactersNeverInsideOne) {
  EXPECT_EQ(bounded_nickname("guest9999999999"), "guest9999999999");
  EXPECT_EQ(bounded_nickname("guest99999999990"), "guest9999999999");
  // Fifteen Hebrew letters of two bytes each, then more.
  std::string hebrew;
  for (int i = 0; i < 20; ++i) hebrew += "א";
  // Twenty letters take 40 bytes, and fifteen of them take 30. A cut at fifteen bytes would
  // instead end in the middle of the eighth letter.
  EXPECT_EQ(bounded_nickname(hebrew), hebrew.substr(0, 30));
  EXPECT_EQ(bounded_nickname(""), "");
  // Five entries go in and the first four come out in their order. Only a nickname that is text
  // gets shortened; the bare 3 and the numeric nickname pass through untouched.
  const json players = bounded_players(
      {{{"nickname", std::string(100, 'n')}}, 3, {{"nickname", 7}}, {{"nickname", "d"}}, "x"});
  EXPECT_EQ(
      players,
      json({{{"nickname", std::string(15, 'n')}}, 3, {{"nickname", 7}}, {{"nickname", "d"}}}));
  // A value that is not a list comes back as it was.
  EXPECT_EQ(bounded_players(json("x")), json("x"));
}
