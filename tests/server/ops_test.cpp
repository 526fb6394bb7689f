// What an operator relies on, over loopback: the admin port's /healthz and /metrics (its text
// checked against the exposition format and its counts against what each case did), a drain that
// lets running matches finish, the real signals of the real binary, and JSON log lines.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "net/protocol/messages.h"
#include "server/admin_port.h"
#include "server/lobby.h"
#include "server/log.h"
#include "server/server.h"
#include "support.h"

// POSIX has the program declare this itself; Child hands it to posix_spawn so that the spawned
// server inherits the tests' environment.
extern char** environ;

namespace chidon::server::testing {
namespace {

using nlohmann::json;
namespace p = protocol;

using Samples = std::map<std::string, double>;  // "name{labels}" as written -> value

// Empty when `text` is sound exposition text 0.0.4, else the first fault found. Samples go to
// `out`.
std::string exposition_fault(const std::string& text, Samples& out) {
  // These patterns are narrower than the format: a HELP needs some text, a label value may hold no
  // backslash or quote, and a sample has neither a timestamp nor NaN. A metric that needs one of
  // those must widen them first.
  static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+)");
  static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram))");
  static const std::regex sample(
      R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="[^"\\\n]*")"
      R"((,[a-zA-Z_][a-zA-Z0-9_]*="[^"\\\n]*")*\})? ([-+0-9.eE]+|\+Inf))");
  // The emptiness test comes first because back() on an empty string is undefined.
  if (text.empty() || text.back() != '\n') return "does not end with a newline";
  std::map<std::string, std::string> types;
  std::set<std::string> helped;
  std::istringstream lines(text);
  std::string line;
  std::smatch m;
  // Lies below any count, so the first bucket of a series passes the comparison further down.
  double last_bucket = -1;
  while (std::getline(lines, line)) {
    if (std::regex_match(line, m, help)) {
      helped.insert(m[1]);
    } else if (std::regex_match(line, m, type)) {
      // Families are checked in the order HELP, TYPE, samples: a TYPE needs its HELP already seen,
      // and a sample needs its TYPE.
      if (!helped.count(m[1])) return "TYPE before HELP: " + line;
      if (types.count(m[1])) return "family twice: " + line;
      if (m[2] == "counter" && !std::string(m[1]).ends_with("_total"))
        return "a counter not in _total: " + line;
      types[m[1]] = m[2];
    } else if (std::regex_match(line, m, sample)) {
      std::string family = m[1];
      // A histogram's samples carry a suffix that its TYPE line lacks: chidon_store_seconds_bucket
      // is looked up as chidon_store_seconds. A counter or gauge whose own name ends in such a
      // suffix keeps its full name.
      for (const char* suffix : {"_bucket", "_sum", "_count"}) {
        const std::string base = family.substr(0, family.size() - std::strlen(suffix));
        if (family.ends_with(suffix) && types[base] == "histogram") family = base;
      }
      if (!types.count(family)) return "a sample without its TYPE: " + line;
      // Splits at the last space, since a label value may itself hold spaces while the number
      // cannot. The labels stay in the key, so one name may appear once per label set.
      const std::string key = line.substr(0, line.rfind(' '));
      // stod also reads the +Inf that the pattern lets through.
      const double value = std::stod(line.substr(line.rfind(' ') + 1));
      if (out.count(key)) return "a sample twice: " + line;
      out[key] = value;
      if (std::string(m[1]).ends_with("_bucket")) {
        // The bound 0.0001 marks the start of a new series, so counts 3, 5, 9 followed by 0 for
        // the next label set are no fault. If the smallest bound of the histograms changes, this
        // text must change too, or one series is compared with the one before it.
        if (line.find("le=\"0.0001\"") != std::string::npos) last_bucket = -1;
        if (value < last_bucket) return "buckets not cumulative: " + line;
        last_bucket = value;
      }
    } else {
      return "not a line of the format: " + line;
    }
  }
  return {};
}

// Each call makes a request of its own on the admin port, so it shows up in the admin connection
// gauge but not among the account requests. Faults are reported without stopping the test; a key
// that is missing from the result then throws at the caller's at().
Samples scrape(uint16_t admin_port) {
  HttpReply reply = http_get(admin_port, "/metrics");
  EXPECT_EQ(reply.status, 200u);
  // rfind with position 0 is a prefix test, so a charset after the version is accepted.
  EXPECT_EQ(reply.headers["content-type"].rfind("text/plain; version=0.0.4", 0), 0u)
      << reply.headers["content-type"];
  Samples samples;
  EXPECT_EQ(exposition_fault(reply.body, samples), "") << reply.body;
  return samples;
}

Options admin_options(const std::filesystem::path& dir) {
  Options o = test_options(dir);
  // Port 0 lets the system pick a free one; the tests read the real number back from the running
  // server.
  o.admin_port = 0;
  return o;
}

class OpsTest : public ::testing::Test {
 protected:
  // Also called again by tests that need other options, after SetUp has already started a server.
  void start(Options o) {
    // The old server goes first; a plain assignment would construct the new one while the old
    // still had the same directory in use.
    server_.reset();
    server_ = std::make_unique<Server>(std::move(o));
    server_->start();
    // Built last because the port is known once the server has started. Emplacing also drops the
    // previous server's Players.
    players_.emplace(server_->http_port());
  }
  void SetUp() override { start(admin_options(dir_.path())); }

  // Fetches the authorization for the name in the path, then opens the socket. A refusal is
  // recorded as a failure but the client is still returned, so the calling test runs on.
  std::unique_ptr<WsClient> connect(const std::string& path) {
    auto client =
        std::make_unique<WsClient>(server_->ws_port(), path, players_->authorization(path));
    EXPECT_TRUE(client->open()) << path << " refused " << client->refused_status();
    return client;
  }

  // Two players in a started random match; the first waits until the lobby holds it.
  std::pair<std::unique_ptr<WsClient>, std::unique_ptr<WsClient>> match(const std::string& a,
                                                                        const std::string& b) {
    // Taken first so that the helper also works while other matches run, as in the drain test with
    // two of them.
    const size_t before = server_->lobby().stats().matches;
    auto first = connect("/random/" + a + "/1");
    // Waits for exactly one waiting player, so nobody else may be queued when this is called.
    // Without the wait the second player could reach the lobby first.
    EXPECT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == 1; }));
    auto second = connect("/random/" + b + "/2");
    first->expect("game_start");
    second->expect("game_start");
    EXPECT_EQ(server_->lobby().stats().matches, before + 1);
    return {std::move(first), std::move(second)};
  }

  // Questions `from` to 10, each answered by both; every update reaches both.
  static void play(WsClient& a, WsClient& b, int from = 1) {
    // Pass `from` = 2 when question 1 was already answered by hand; the state checked below must
    // equal the question's number. Waiting for a's update on both sides before b answers keeps the
    // order of the messages fixed.
    for (int q = from; q <= 10; ++q) {
      a.send(p::game_update_message(700));
      a.expect("game_update");
      b.expect("game_update");
      b.send(p::game_update_message(600));
      const json both_a = a.expect("game_update");
      EXPECT_EQ(b.expect("game_update"), both_a);
      // The state is compared after the second answer, when both players have finished question q,
      // and it travels as a string: "3" after the third.
      for (const auto& player : both_a["players"]) EXPECT_EQ(player["state"], std::to_string(q));
    }
  }

  uint16_t admin() const { return server_->admin_port(); }

  // Members are destroyed in reverse order, so the directory outlives the server that keeps its
  // files there.
  TempDir dir_;
  std::unique_ptr<Server> server_;
  std::optional<Players> players_;
};

TEST_F(OpsTest, HealthzIsOkUntilADrainThenSaysDraining) {
  HttpReply reply = http_get(admin(), "/healthz");
  EXPECT_EQ(reply.status, 200u);
  EXPECT_EQ(reply.body, "ok\n");
  // The admin port must keep answering during a drain, or a probe could not tell draining from
  // dead.
  server_->drain();
  reply = http_get(admin(), "/healthz");
  EXPECT_EQ(reply.status, 503u);
  EXPECT_EQ(reply.body, "draining\n");
}

TEST_F(OpsTest, TheAdminPortAnswersItsThreePathsAndNothingElse) {
  // An unknown path gives 404, a known one with the wrong method 405, and a query string does not
  // change which path is meant.
  const struct {
    const char* method;
    const char* target;
    unsigned status;
  } cases[] = {
      {"GET", "/", 404},          {"GET", "/gettop", 404},   {"GET", "/healthz/x", 404},
      {"POST", "/metrics", 405},  {"POST", "/healthz", 405}, {"GET", "/drain", 405},
      {"GET", "/metrics?x", 200}, {"GET", "/healthz", 200},
  };
  for (const auto& c : cases)
    EXPECT_EQ(http_get(admin(), c.target, "", c.method).status, c.status)
        << c.method << " " << c.target;
  // The table held a GET of /drain; this proves that it was refused without starting a drain. The
  // real POST has to come after the table because it changes the server's state.
  EXPECT_FALSE(server_->draining());
  EXPECT_EQ(http_get(admin(), "/drain", "", "POST").status, 202u);
  EXPECT_TRUE(server_->draining());
  // Nor is it the Account port.
  EXPECT_NE(admin(), server_->http_port());
  EXPECT_EQ(http_get(server_->http_port(), "/metrics").status, 404u);
}

TEST_F(OpsTest, MetricsCountWhatEachCaseDid) {
  // A small allowance refills one check every 3 s, so that however slowly this build answers,
  // the checks below use it up before a refill.
  Options o = admin_options(dir_.path());
  // 60 s / 20 checks gives the 3 s per refill.
  o.limits.nickname_checks_per_minute = 20;
  start(std::move(o));
  // The counters a case may move; each moves by exactly what the case says, the rest not at all.
  const std::vector<std::string> watched = {
      "chidon_account_requests_total",
      "chidon_matches_finished_total",
      "chidon_updates_total{result=\"accepted\"}",
      "chidon_updates_total{result=\"refused\"}",
      "chidon_handshake_refusals_total{reason=\"no_such_path\"}",
      "chidon_handshake_refusals_total{reason=\"bad_player\"}",
      "chidon_handshake_refusals_total{reason=\"forbidden\"}",
      "chidon_handshake_refusals_total{reason=\"not_websocket\"}",
      "chidon_handshake_refusals_total{reason=\"draining\"}",
      "chidon_limit_hits_total{limit=\"nickname_checks_per_minute\"}",
      "chidon_limit_hits_total{limit=\"messages_per_second\"}",
  };
  // Every name a case plays under is registered first, outside the count.
  for (const char* name : {"/random/ann/1", "/random/ben/2", "/random/flood/3"})
    players_->authorization(name);
  const std::string ann = players_->authorization("/random/ann/1");
  const uint16_t http = server_->http_port();
  const uint16_t ws = server_->ws_port();

  // The cases run in order on one server and are measured by difference, so what an earlier one
  // leaves in the counters does not matter.
  const struct {
    const char* name;
    std::function<void()> act;
    std::map<std::string, double> moved;
  } cases[] = {
      {"three account requests",
       [&] {
         for (const char* t : {"/gettop", "/getservers", "/nickname/zed"}) http_get(http, t);
       },
       {{"chidon_account_requests_total", 3}}},
      {"a report with its token, one without",
       [&] {
         EXPECT_EQ(http_get(http, "/update/ann/0", ann).status, 200u);
         // A refused report still counts as an account request, hence 2 requests but 1 accepted
         // and 1 refused.
         EXPECT_EQ(http_get(http, "/update/ann/1").status, 403u);
       },
       {{"chidon_account_requests_total", 2},
        {"chidon_updates_total{result=\"accepted\"}", 1},
        {"chidon_updates_total{result=\"refused\"}", 1}}},
      {"four refused handshakes",
       [&] {
         // Each handshake is counted under one reason: unknown path, then a bad player number,
         // then a missing and a wrong token, both of which are `forbidden`. Path and number fail
         // with 400, tokens with 403.
         EXPECT_EQ(WsClient(ws, "/nowhere/ann/1").refused_status(), 400u);
         EXPECT_EQ(WsClient(ws, "/random/ann/999").refused_status(), 400u);
         EXPECT_EQ(WsClient(ws, "/random/ann/1").refused_status(), 403u);
         EXPECT_EQ(WsClient(ws, "/random/ann/1", "Bearer 00000000000000000000000000000000")
                       .refused_status(),
                   403u);
       },
       {{"chidon_handshake_refusals_total{reason=\"no_such_path\"}", 1},
        {"chidon_handshake_refusals_total{reason=\"bad_player\"}", 1},
        {"chidon_handshake_refusals_total{reason=\"forbidden\"}", 2}}},
      {"a plain GET on the match port",
       [&] { EXPECT_EQ(http_get(ws, "/random/ann/1").status, 400u); },
       {{"chidon_handshake_refusals_total{reason=\"not_websocket\"}", 1}}},
      {"nickname checks past the allowance, from another address",
       [&] {
         for (int n = 0; n < 20; ++n)
           http_get(http, "/nickname/q" + std::to_string(n), "", "GET", "", "127.0.0.2");
         EXPECT_EQ(http_get(http, "/nickname/qq", "", "GET", "", "127.0.0.2").status, 429u);
       },
       {{"chidon_account_requests_total", 21},
        {"chidon_limit_hits_total{limit=\"nickname_checks_per_minute\"}", 1}}},
      {"a player sending more than 50 messages a second",
       [&] {
         auto flood = connect("/random/flood/3");
         // Sends well past the limit but stops as soon as the server has closed the socket.
         // However many messages were over, the hit is counted once.
         for (int n = 0; n < 200 && !flood->closed(); ++n) flood->send_text("{}");
         EXPECT_EQ(flood->wait_closed(), close_code::policy_violation);
       },
       {{"chidon_limit_hits_total{limit=\"messages_per_second\"}", 1}}},
      {"one finished match",
       [&] {
         auto [a, b] = match("ann", "ben");
         play(*a, *b);
         a->close();
         b->close();
         // Lets the match leave the lobby before the second scrape, which could otherwise run
         // before the finish is counted.
         EXPECT_TRUE(wait_until([&] { return server_->lobby().stats().matches == 0; }));
       },
       {{"chidon_matches_finished_total", 1}}},
  };
  // Every watched counter is compared in every case, so a case that also moves a counter it does
  // not list fails. The differences are small whole numbers, which doubles hold exactly.
  for (const auto& c : cases) {
    const Samples before = scrape(admin());
    c.act();
    const Samples after = scrape(admin());
    for (const std::string& key : watched) {
      ASSERT_TRUE(after.count(key)) << key;
      const auto expected = c.moved.find(key);
      EXPECT_EQ(after.at(key) - before.at(key), expected == c.moved.end() ? 0 : expected->second)
          << c.name << ": " << key;
    }
  }
}

TEST_F(OpsTest, MessagesAndConnectionsAreCountedAsTheyHappen) {
  const std::string in = "chidon_messages_total{direction=\"in\"}";
  const std::string out = "chidon_messages_total{direction=\"out\"}";
  const std::string ws_open = "chidon_open_connections{kind=\"match_websocket\"}";
  const Samples before = scrape(admin());
  EXPECT_EQ(before.at(ws_open), 0);
  EXPECT_EQ(before.at("chidon_open_connections{kind=\"admin\"}"), 1);  // the scrape's own

  auto carol = connect("/room/create/carol/1");
  // Accounts for the single outgoing message in the total below that does not belong to a match.
  carol->expect("users_update");
  auto dan = connect("/random/dan/2");
  ASSERT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == 1; }));
  Samples now = scrape(admin());
  EXPECT_EQ(now.at(ws_open), 2);
  EXPECT_EQ(now.at("chidon_players_waiting{queue=\"random\"}"), 1);
  EXPECT_EQ(now.at("chidon_players_waiting{queue=\"rooms\"}"), 1);
  EXPECT_EQ(now.at("chidon_matches_running"), 0);
  carol->close();
  dan->close();
  // The lobby must be empty before match(), which waits for exactly one waiting player: dan still
  // queued would be paired with eve.
  ASSERT_TRUE(wait_until([&] {
    const LobbyStats stats = server_->lobby().stats();
    return stats.waiting == 0 && stats.rooms == 0;
  }));

  auto [a, b] = match("eve", "fay");
  EXPECT_EQ(scrape(admin()).at("chidon_matches_running"), 1);
  play(*a, *b);
  a->close();
  b->close();
  // Polls the gauge itself, because the next scrape must see both sockets closed and all their
  // messages counted.
  ASSERT_TRUE(wait_until([&] { return scrape(admin()).at(ws_open) == 0; }));
  now = scrape(admin());
  // In: ten reports from each player. Out: the room's users_update, and to each player of the
  // match its game_start and the twenty updates.
  EXPECT_EQ(now.at(in) - before.at(in), 20);
  EXPECT_EQ(now.at(out) - before.at(out), 1 + 2 * 21);
  EXPECT_EQ(now.at("chidon_matches_running"), 0);
  // Registering four names and finding them at each handshake went through the store, timed.
  EXPECT_GE(now.at("chidon_store_seconds_count{call=\"insert\"}"), 4);
  EXPECT_GE(now.at("chidon_store_seconds_count{call=\"find\"}"), 4);
  // The format requires the +Inf bucket to equal the count, as every observation falls under it.
  EXPECT_EQ(now.at("chidon_store_seconds_bucket{call=\"find\",le=\"+Inf\"}"),
            now.at("chidon_store_seconds_count{call=\"find\"}"));
  // The build's version, set from the packages' own.
  const auto info = std::find_if(now.begin(), now.end(), [](const auto& s) {
    return s.first.starts_with("chidon_build_info");
  });
  ASSERT_NE(info, now.end());
  EXPECT_TRUE(std::regex_match(info->first,
                               std::regex(R"(chidon_build_info\{version="\d+\.\d+\.\d+.*"\})")))
      << info->first;
  EXPECT_EQ(info->second, 1);
}

TEST_F(OpsTest, ADrainLetsTwoRunningMatchesFinishAndRefusesNewPlayers) {
  auto [a, b] = match("alice", "bob");
  auto [c, d] = match("carol", "dave");
  // Leaves question 1 half answered, so the drain begins in the middle of a question.
  a->send(p::game_update_message(800));
  a->expect("game_update");
  b->expect("game_update");

  server_->drain();
  EXPECT_TRUE(server_->draining());
  // A refusal without the upgrade: the game walks on to its next server at once.
  for (const char* path : {"/random/erin/3", "/room/create/erin/3", "/room/join/alice/erin/3"}) {
    WsClient late(server_->ws_port(), path, players_->authorization(path));
    EXPECT_FALSE(late.open()) << path;
    EXPECT_EQ(late.refused_status(), 503u) << path;
  }
  // The Account service goes on answering: the results screen reports its win.
  EXPECT_EQ(http_get(server_->http_port(), "/gettop").status, 200u);

  b->send(p::game_update_message(600));
  a->expect("game_update");
  b->expect("game_update");
  // Starts at 2 because question 1 was finished by hand just above.
  play(*a, *b, 2);
  play(*c, *d);
  // Finished matches alone do not end the drain; open player sockets hold it up.
  EXPECT_FALSE(server_->drained());  // the players are still on their results
  for (WsClient* player : {a.get(), b.get(), c.get(), d.get()}) player->close();
  EXPECT_TRUE(wait_until([&] { return server_->drained(); }));
  // Both matches' winners were recorded while draining.
  EXPECT_TRUE(wait_until([&] {
    // Polled because a win may reach the table a little after the match ends. Two matches give two
    // winners, hence two entries.
    const json top = json::parse(http_get(server_->http_port(), "/gettop").body);
    return top["users"].size() == 2;
  }));
}

TEST_F(OpsTest, AfterTheDrainBoundTheMatchesLeftAreClosedWith1001) {
  Options o = admin_options(dir_.path());
  // Short enough to run out while the match below sits unplayed, so drained() turns true with
  // players still connected.
  o.drain_bound = std::chrono::milliseconds(200);
  start(std::move(o));
  auto [a, b] = match("alice", "bob");
  auto waiting = connect("/random/carl/4");
  ASSERT_TRUE(wait_until([&] { return server_->lobby().stats().waiting == 1; }));
  server_->drain();
  EXPECT_TRUE(wait_until([&] { return server_->drained(); }));
  EXPECT_FALSE(a->closed());  // the drain ends; the stop closes
  // The stop waits for the closing handshakes, which the clients answer meanwhile.
  std::thread stopper([&] { server_->stop(); });
  for (WsClient* player : {a.get(), b.get(), waiting.get()})
    EXPECT_EQ(player->wait_closed(), close_code::going_away);
  // Joined before the test returns, since the thread uses the fixture's server.
  stopper.join();
}

// How many of this process's threads run at `nice`.
size_t threads_at_niceness(int nice) {
  size_t count = 0;
  // Linux lists one directory per thread here. A thread may end before its stat is read; the line
  // is then empty, rfind gives npos, npos + 1 wraps to 0, and the empty field is not counted.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream stat(task.path() / "stat");
    std::string line;
    std::getline(stat, line);
    // The fields after the command's closing parenthesis start at the third; nice is the 19th.
    std::istringstream rest(line.substr(line.rfind(')') + 1));
    std::string field;
    // The first read takes field 3; n reaches 20 after field 19 has been read, leaving nice in
    // `field`.
    for (int n = 3; n <= 19 && rest >> field;) ++n;
    if (!field.empty() && std::stoi(field) == nice) ++count;
  }
  return count;
}

TEST_F(OpsTest, TheAccountServiceHasLoopsOfItsOwnThatGiveWayAndServeThroughADrain) {
  // getpriority may return -1 as a real niceness, so errno is what tells an error apart, and it
  // must be cleared beforehand.
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, 0);
  ASSERT_EQ(errno, 0);
  // Niceness stops at 19: from 12 the 7 added below still fits, from 13 it would be clamped and
  // the count by niceness would be wrong.
  if (base > 12) GTEST_SKIP() << "the tests already run at niceness " << base;
  Options o = admin_options(dir_.path());
  o.threads = 1;
  o.account_threads = 3;
  o.account_nice = 7;
  start(std::move(o));
  // The three account loops and the SQLite store's one thread (each sets its own as it starts);
  // not the match loop, nor any thread of the server started before this one.
  EXPECT_TRUE(wait_until([&] { return threads_at_niceness(base + 7) == 4; }))
      << threads_at_niceness(base + 7);
  EXPECT_EQ(threads_at_niceness(base + 10), 0u);
  // Every account loop answers the health probe's no-op.
  EXPECT_EQ(http_get(admin(), "/healthz").body, "ok\n");

  auto [a, b] = match("alice", "bob");
  server_->drain();
  // Requests dealt to each of the account loops are answered while the match plays on.
  for (const char* name : {"carol", "dave", "erin", "fred"})
    EXPECT_EQ(http_get(server_->http_port(), std::string("/nickname/") + name).status, 200u)
        << name;
  play(*a, *b);
  a->close();
  b->close();
  EXPECT_TRUE(wait_until([&] { return server_->drained(); }));
  EXPECT_TRUE(wait_until([&] {
    return json::parse(http_get(server_->http_port(), "/gettop").body)["users"].size() == 1;
  }));
}

TEST(OpsAdminTest, OnlyThisMachineMayDrain) {
  const struct {
    const char* peer;
    bool may;
  } cases[] = {
      {"127.0.0.1", true},        {"127.9.9.9", true}, {"::1", true},
      {"::ffff:127.0.0.1", true}, {"10.0.0.1", false}, {"::ffff:10.0.0.1", false},
      {"2001:db8::1", false},     {"0.0.0.0", false},  {"192.168.1.20", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(may_drain_from(boost::asio::ip::make_address(c.peer)), c.may) << c.peer;
}

// --- the binary, with real signals ----------------------------------------------------------

class Child {
 public:
  // Starts the real binary on ports the system picks, and returns once its log has named all
  // three; they cannot be learnt any other way from outside the process.
  explicit Child(const std::filesystem::path& dir, std::vector<std::string> extra = {})
      : log_(dir / "server.log") {
    std::vector<std::string> args = {CHIDON_SERVER_BINARY,
                                     "--http-port",
                                     "0",
                                     "--ws-port",
                                     "0",
                                     "--admin-port",
                                     "0",
                                     "--threads",
                                     "2",
                                     "--db",
                                     (dir / "accounts.db").string(),
                                     "--questions",
                                     make_question_db(dir).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    // The pointers refer to the strings in `args`, which must not change from here until the
    // spawn. The list has to end in a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Opened in the child as its stderr; the tests' own stderr is left alone.
    posix_spawn_file_actions_addopen(&files, STDERR_FILENO, log_.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    EXPECT_EQ(posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    static const std::regex listening(R"(listening on 127\.0\.0\.1: http (\d+), ws (\d+))");
    static const std::regex admin(R"(admin on 127\.0\.0\.1: http (\d+))");
    EXPECT_TRUE(wait_until([&] {
      // Kept in a named string because the match results point into it.
      const std::string text = log();
      std::smatch m, n;
      // Both lines are needed; while either is missing, the log is read again from the start.
      if (!std::regex_search(text, m, listening) || !std::regex_search(text, n, admin))
        return false;
      http = static_cast<uint16_t>(std::stoi(m[1]));
      ws = static_cast<uint16_t>(std::stoi(m[2]));
      admin_port = static_cast<uint16_t>(std::stoi(n[1]));
      return true;
    })) << log();
  }
  // Ends and reaps a child that a failed assertion left running. The guard matters: after
  // wait_exit has reaped it, pid_ is -1, and kill with -1 would signal every process the tests may
  // signal.
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  void signal(int number) { ::kill(pid_, number); }
  // The exit status once it has ended by itself within `bound`; nullopt while it runs.
  std::optional<int> wait_exit(std::chrono::milliseconds bound) {
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once, when it has ended.
    const bool ended = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, bound);
    if (!ended) return std::nullopt;
    // The system may reuse the number once the child is reaped, so it is forgotten here and the
    // destructor does nothing.
    pid_ = -1;
    // A death by signal is shown as a shell does, for instance 128 + 9 = 137 for SIGKILL, so it
    // cannot pass for a clean 0.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string log() const {
    std::ifstream in(log_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  uint16_t http = 0, ws = 0, admin_port = 0;

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
};

TEST(OpsSignalTest, SigtermDrainsAndExitsOnceTheMatchEndsWhileSigintStopsAtOnce) {
  // Each signal gets a fresh directory and process, as the first one has exited by then.
  for (const int signal : {SIGTERM, SIGINT}) {
    TempDir dir;
    Child server(dir.path());
    Players players(server.http);
    auto connect = [&](const std::string& path) {
      return std::make_unique<WsClient>(server.ws, path, players.authorization(path));
    };
    auto a = connect("/random/alice/1");
    // The lobby is in another process here, so its queue is watched through the metrics instead.
    ASSERT_TRUE(wait_until([&] {
      return scrape(server.admin_port).at("chidon_players_waiting{queue=\"random\"}") == 1;
    }));
    auto b = connect("/random/bob/2");
    a->expect("game_start");
    b->expect("game_start");

    server.signal(signal);
    if (signal == SIGINT) {
      EXPECT_EQ(a->wait_closed(), close_code::going_away);
      EXPECT_EQ(b->wait_closed(), close_code::going_away);
      EXPECT_EQ(server.wait_exit(5s), 0) << server.log();
      continue;
    }
    // A signal is delivered asynchronously; the refusal below is certain once the health answer
    // has changed.
    ASSERT_TRUE(
        wait_until([&] { return http_get(server.admin_port, "/healthz").body == "draining\n"; }));
    EXPECT_EQ(WsClient(server.ws, "/random/carl/3", players.authorization("/random/carl/3"))
                  .refused_status(),
              503u);
    // Both players see an update after every single answer: two for each question, twenty in all.
    for (int q = 1; q <= 10; ++q) {
      for (WsClient* player : {a.get(), b.get()}) {
        player->send(p::game_update_message(600));
        a->expect("game_update");
        b->expect("game_update");
      }
    }
    // An empty result means it is still running. Any exit status, even 0, would fail this, since
    // the open sockets should hold the drain.
    EXPECT_FALSE(server.wait_exit(200ms)) << "stopped before its match was over";
    a->close();
    b->close();
    // An empty result also differs from 0, so a server that hangs fails here as well as one that
    // exits badly.
    EXPECT_EQ(server.wait_exit(5s), 0) << server.log();
  }
}

// --- JSON log lines ---------------------------------------------------------------------------

// Sends what stderr gets to a file for the life of the object.
class CapturedStderr {
 public:
  // Redirects the descriptor itself, so everything the process writes to stderr is caught, by
  // whatever route. The old one is duplicated first to be put back later.
  explicit CapturedStderr(const std::filesystem::path& file) : file_(file) {
    saved_ = ::dup(STDERR_FILENO);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
    ::close(fd);
  }
  ~CapturedStderr() { restore(); }
  // Puts stderr back on the first call and returns what the file holds. Later calls skip the
  // switch, so the destructor may follow an explicit call, and it still restores stderr when an
  // assertion leaves the test early.
  std::string restore() {
    if (saved_ >= 0) {
      ::dup2(saved_, STDERR_FILENO);
      ::close(saved_);
      saved_ = -1;
    }
    std::ifstream in(file_);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path file_;
  int saved_ = -1;
};

TEST(OpsLogTest, JsonLinesParseCarryTheirFieldsAndNeverAToken) {
  TempDir dir;
  CapturedStderr captured(dir.path() / "stderr");
  std::vector<std::string> tokens;
  {
    // The inner block destroys the server before the capture is read, so no line can arrive after
    // it.
    Options o = test_options(dir.path());
    o.quiet = false;
    o.json_logs = true;
    Server server(std::move(o));
    server.start();
    const HttpReply named = http_get(server.http_port(), "/nickname/dana");
    tokens.push_back(named.headers.at("x-chidon-token"));
    const std::string bearer = "Bearer " + tokens.back();
    EXPECT_EQ(http_get(server.http_port(), "/update/dana/0", bearer).status, 200u);
    {
      // A page brings its token as a subprotocol; a guest claims its name with a new one.
      WsClient page(server.ws_port(), "/random/dana/4", "", false, "",
                    "chidon.bearer." + tokens.front());
      ASSERT_TRUE(page.open());
      WsClient guest(server.ws_port(), "/room/create/guest17/2");
      ASSERT_TRUE(guest.open());
      tokens.push_back(guest.header("x-chidon-token"));
      ASSERT_EQ(tokens.back().size(), 32u);
      page.close();
      guest.close();
    }
    // Keeps "Bearer " and 13 characters of the real token, then adds four: well formed as a header
    // but too short to match. This is the one `refused` event expected below.
    EXPECT_EQ(WsClient(server.ws_port(), "/random/dana/4", bearer.substr(0, 20) + "ffff")
                  .refused_status(),
              403u);
    // Carries an encoded line feed; the log must show the path still percent-encoded, as it was
    // sent.
    http_get(server.http_port(), "/nickname/%d7%90%0a");
    server.stop();
  }
  const std::string text = captured.restore();
  std::istringstream lines(text);
  std::string line;
  std::map<std::string, int> events;
  // The checks in the loop would all pass on an empty log, so these flags and the event counts
  // prove that the expected lines were there.
  bool escaped_path = false, closed_with_code = false, update_status = false;
  while (std::getline(lines, line)) {
    for (const std::string& token : tokens) ASSERT_EQ(line.find(token), std::string::npos) << line;
    // Printable ASCII alone is allowed, so raw control bytes or UTF-8 in any field fail, even
    // where JSON would accept them.
    for (const char c : line) ASSERT_TRUE(c >= 0x20 && c < 0x7f) << line;
    const json entry = json::parse(line);  // throws, failing the test, on a line that is not JSON
    ASSERT_TRUE(entry.contains("time") && entry.contains("event")) << line;
    EXPECT_TRUE(std::regex_match(entry["time"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
        << line;
    ++events[entry["event"]];
    if (entry.value("path", "") == "/nickname/%d7%90%0a") escaped_path = true;
    // 1000 is the normal closure, from the page and guest closing their sockets.
    if (entry["event"] == "closed" && entry.value("close_code", 0) == 1000) closed_with_code = true;
    if (entry.value("path", "") == "/update/dana/0" && entry.value("status", 0) == 200)
      update_status = true;
  }
  // The page and the guest opened; the three requests are the two nickname checks and the update.
  EXPECT_EQ(events["open"], 2) << text;
  EXPECT_EQ(events["refused"], 1) << text;
  EXPECT_EQ(events["request"], 3) << text;
  EXPECT_GE(events["server"], 2) << text;  // listening, stopped
  EXPECT_TRUE(escaped_path) << text;
  EXPECT_TRUE(closed_with_code) << text;
  EXPECT_TRUE(update_status) << text;
}

TEST(OpsLogTest, JsonValuesAreTheTextLogsEscapesQuoted) {
  // Escaping happens in two layers, and reading the JSON undoes just the outer one. A backslash is
  // doubled by the log's escape and stays doubled after parsing; a quote is left to JSON and comes
  // back plain; a line feed becomes the four characters \x0a.
  const struct {
    std::string path;
    std::string logged;  // the "path" value once the JSON is read
  } cases[] = {
      {"/gettop", "/gettop"},
      {"/a\"b", "/a\"b"},
      {"/a\\b", "/a\\\\b"},
      {"/\n\t\x1b[2J", "/\\x0a\\x09\\x1b[2J"},
      {"/\xd7\x90\xe2\x80\xae", "/\\xd7\\x90\\xe2\\x80\\xae"},  // Hebrew, then a right-to-left mark
  };
  for (const auto& c : cases) {
    const std::string line =
        format_event({.kind = "http", .address = "1.2.3.4:5", .event = "request", .path = c.path},
                     LogFormat::json, "2026-01-01T00:00:00.000Z");
    const json entry = json::parse(line);
    EXPECT_EQ(entry["path"], c.logged) << line;
    // Ties the JSON value to the text log's own function, so the two formats cannot drift apart;
    // the line before it pins the exact result.
    EXPECT_EQ(entry["path"], escape_for_log(c.path)) << line;
  }
}

}  // namespace
}  // namespace chidon::server::testing
