// chidon-admin against a running chidon-server, on SQLite and on a throwaway PostgreSQL
// cluster: each change is seen through the server's own endpoints, and a backup taken while
// win reports pour in restores to one moment of the store.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <thread>

#include "server/pg_cluster.h"
#include "server/server.h"
#include "server/store.h"
#include "support.h"

extern char** environ;

namespace chidon::server::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const PgCluster& postgres() {
  static const PgCluster cluster;
  return cluster;
}

struct AdminRun {
  int status = -1;
  std::string out, err;
};

std::string slurp(const fs::path& file) {
  std::ifstream in(file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Runs the real tool as an operator would, with SUDO_USER set to "oper".
AdminRun admin(const fs::path& dir, const std::vector<std::string>& args) {
  std::vector<std::string> argv_text{CHIDON_ADMIN};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text{"SUDO_USER=oper", "USER=root"};
  if (const char* path = std::getenv("PATH")) env_text.push_back(std::string("PATH=") + path);
  std::vector<char*> env;
  for (std::string& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  const fs::path out = dir / "admin.out", err = dir / "admin.err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  AdminRun run;
  if (posix_spawn(&pid, CHIDON_ADMIN, &actions, nullptr, argv.data(), env.data()) == 0) {
    int status = 0;
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  run.out = slurp(out);
  run.err = slurp(err);
  return run;
}

enum class Kind { sqlite, postgres };

class AdminTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::postgres) {
      if (postgres().url().empty()) GTEST_SKIP() << postgres().why_not();
      postgres().reset();
      db_ = postgres().url();
    } else {
      db_ = (dir_.path() / "accounts.db").string();
    }
    start();
  }

  void start(const std::string& blocked_names = "") {
    server_.reset();
    Options o = test_options(dir_.path());
    o.db = db_;
    o.limits = {};
    o.reports.per_match = std::chrono::milliseconds(0);
    o.reports.wall_clock_ms = [this] { return wall_clock_ms() + ahead_ms_.load(); };
    o.blocked_names = blocked_names;
    server_ = std::make_unique<Server>(o);
    server_->start();
  }

  AdminRun run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--db", db_});
    return admin(dir_.path(), args);
  }

  HttpReply get(const std::string& target, const std::string& token = "") {
    return http_get(server_->http_port(), target, token.empty() ? "" : "Bearer " + token);
  }

  std::string registered(const std::string& name) {
    return register_name(server_->http_port(), name);
  }

  // `name` registered with `wins` reported.
  std::string player(const std::string& name, int wins) {
    const std::string token = registered(name);
    EXPECT_EQ(get("/update/" + name + "/" + std::to_string(wins), token).body,
              std::to_string(wins));
    return token;
  }

  using Top = std::vector<std::pair<std::string, int64_t>>;

  // The top list, best first.
  Top top() {
    Top out;
    const json body = json::parse(get("/gettop").body);
    for (const json& u : body["users"]) {
      out.emplace_back(u["nickname"].get<std::string>(), u["wins"].get<int64_t>());
    }
    return out;
  }
  std::optional<int64_t> wins_listed(const std::string& name) {
    for (const auto& [n, wins] : top()) {
      if (n == name) return wins;
    }
    return std::nullopt;
  }

  // The server reads operators' changes on a timer of its own: wait for the list to show it.
  bool top_becomes(const Top& expected) {
    return wait_until([&] { return top() == expected; });
  }

  unsigned handshake(const std::string& name, const std::string& token) {
    WsClient ws(server_->ws_port(), "/random/" + name + "/1", "Bearer " + token);
    return ws.open() ? 101 : ws.refused_status();
  }

  TempDir dir_;
  std::string db_;
  std::atomic<int64_t> ahead_ms_{0};  // how far the server's wall clock runs ahead
  std::unique_ptr<Server> server_;
};

TEST_P(AdminTest, RenameMovesTheAccountAndKeepsTheOldNameTaken) {
  const std::string token = player("tal", 3);
  player("dana", 1);
  const AdminRun r = run({"rename", "tal", "talia", "--reason", "asked by a parent"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(top_becomes({{"talia", 3}, {"dana", 1}}));
  EXPECT_EQ(get("/nickname/tal").body, "False");
  EXPECT_EQ(get("/nickname/tal").status, 409u);
  // The account's own token works under its new name and no longer under the old one.
  EXPECT_EQ(get("/update/tal/4", token).status, 403u);
  EXPECT_EQ(handshake("tal", token), 403u);
  EXPECT_EQ(get("/update/talia/4", token).body, "4");
  EXPECT_TRUE(top_becomes({{"talia", 4}, {"dana", 1}}));
  const AdminRun found = run({"search", "tal"});
  ASSERT_EQ(found.status, 0) << found.err;
  EXPECT_EQ(found.out,
            "nickname\twins\tstanding\thall of fame\n"
            "tal\t0\treserved: renamed to talia\tnot listed\n"
            "talia\t4\t-\tlisted\n");

  // A taken, reserved or malformed new name changes nothing.
  for (const char* to : {"dana", "tal", "Bad-Name", "guest12"}) {
    EXPECT_EQ(run({"rename", "talia", to, "--reason", "r"}).status, 1) << to;
  }
  EXPECT_EQ(run({"rename", "nobody", "someone", "--reason", "r"}).status, 1);
  EXPECT_EQ(run({"rename", "talia", "tally"}).status, 2) << "a rename needs a reason";
  EXPECT_EQ(run({"rename", "talia", "tally", "--reson", "typo"}).status, 2);

  const AdminRun audit = run({"audit"});
  ASSERT_EQ(audit.status, 0);
  EXPECT_NE(audit.out.find("oper\trename\ttal\tto talia\tasked by a parent"), std::string::npos)
      << audit.out;
  EXPECT_EQ(audit.out.find("tally"), std::string::npos) << "only changes made are audited";
  EXPECT_EQ(audit.out.find(token), std::string::npos);
}

TEST_P(AdminTest, AHandedBackNameGoesToTheNextNicknameWithinTheTime) {
  const std::string old_token = player("dana", 2);
  ASSERT_EQ(run({"hand-back", "dana", "--within", "2", "--reason", "new phone"}).status, 0);
  EXPECT_EQ(get("/update/dana/3", old_token).status, 403u);
  EXPECT_EQ(handshake("dana", old_token), 403u);

  const HttpReply again = get("/nickname/dana");
  ASSERT_EQ(again.body, "True");
  const std::string fresh = again.headers.at("x-chidon-token");
  EXPECT_NE(fresh, old_token);
  EXPECT_EQ(get("/update/dana/3", fresh).body, "3") << "the wins stay with the account";
  EXPECT_EQ(handshake("dana", fresh), 101u);
  EXPECT_EQ(get("/nickname/dana").body, "False") << "a hand-back is taken once";
  EXPECT_EQ(get("/update/dana/4", old_token).status, 403u);
}

TEST_P(AdminTest, AfterItsTimeAHandedBackNameIsJustTaken) {
  const std::string old_token = player("noa", 2);
  ASSERT_EQ(run({"hand-back", "noa", "--within", "1", "--reason", "new phone"}).status, 0);
  ahead_ms_ = 61 * 60 * 1000;
  EXPECT_EQ(get("/nickname/noa").body, "False");
  EXPECT_EQ(get("/update/noa/3", old_token).status, 403u);
  EXPECT_EQ(run({"hand-back", "noa", "--within", "0", "--reason", "r"}).status, 2);
  // A guest's name is never taken through /nickname/, so it is not handed back.
  ASSERT_EQ(get("/update/guest12/1").body, "1");
  const AdminRun guest = run({"hand-back", "guest12", "--within", "1", "--reason", "r"});
  EXPECT_EQ(guest.status, 1);
  EXPECT_NE(guest.err.find("guest"), std::string::npos) << guest.err;
}

struct Moderation {
  std::vector<std::vector<std::string>> commands;
  bool listed;
  unsigned handshake;
  unsigned report;
};

TEST_P(AdminTest, HideAndBanTakeANameOutOfTheTopListAndBanRefusesItsPlay) {
  const Moderation cases[] = {
      {{{"hide"}}, false, 101, 200},
      {{{"hide"}, {"unhide"}}, true, 101, 200},
      {{{"ban"}}, false, 403, 403},
      {{{"ban"}, {"unban"}}, true, 101, 200},
      {{{"ban"}, {"hide"}, {"unban"}}, false, 101, 200},
  };
  player("omer", 5);
  int round = 0;
  for (const Moderation& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.commands));
    const std::string name = "maya" + std::to_string(round++);
    const std::string token = player(name, 1);
    for (const auto& command : c.commands) ASSERT_EQ(run({command[0], name}).status, 0);
    EXPECT_TRUE(wait_until([&] { return wins_listed(name).has_value() == c.listed; }));
    EXPECT_EQ(handshake(name, token), c.handshake);
    EXPECT_EQ(get("/update/" + name + "/2", token).status, c.report);
    // A win of a name left out does not bring it back.
    EXPECT_EQ(wins_listed(name).has_value(), c.listed);
    EXPECT_EQ(wins_listed("omer"), 5);
  }
  EXPECT_EQ(run({"ban", "nobody"}).status, 1);
  const AdminRun audit = run({"audit"});
  EXPECT_NE(audit.out.find("oper\tban\tmaya2"), std::string::npos) << audit.out;
}

TEST_P(AdminTest, ABlockedWordIsRefusedAndAppliedToNamesTakenBefore) {
  player("badboy", 2);
  player("dana", 1);
  const fs::path list = dir_.path() / "blocked.txt";
  std::ofstream(list) << "# test list\nbad\n";

  const AdminRun listed = run({"blocked", "apply", list.string()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  EXPECT_NE(listed.out.find("badboy\t2\tcontains bad"), std::string::npos) << listed.out;
  EXPECT_EQ(listed.out.find("dana"), std::string::npos);
  EXPECT_TRUE(top_becomes({{"badboy", 2}, {"dana", 1}})) << "listing changes nothing";

  player("player1", 0);  // taken: the next number is used
  const AdminRun renamed = run({"blocked", "apply", list.string(), "--rename-to", "player"});
  ASSERT_EQ(renamed.status, 0) << renamed.err;
  EXPECT_TRUE(top_becomes({{"player2", 2}, {"dana", 1}}));
  EXPECT_EQ(get("/nickname/badboy").body, "False");

  start(list.string());
  const struct {
    const char* name;
    const char* answer;
  } cases[] = {
      {"bad", "False"}, {"xbadx", "False"}, {"b4d", "False"}, {"ba4d", "True"}, {"good", "True"}};
  for (const auto& c : cases) EXPECT_EQ(get(std::string("/nickname/") + c.name).body, c.answer);
  EXPECT_EQ(get("/nickname/bad").status, 409u) << "answered as a taken name";
  EXPECT_EQ(
      run({"rename", "dana", "danabad", "--reason", "r", "--blocked-names", list.string()}).status,
      1);
}

INSTANTIATE_TEST_SUITE_P(Stores, AdminTest, ::testing::Values(Kind::sqlite, Kind::postgres),
                         [](const auto& info) {
                           return info.param == Kind::sqlite ? "SQLite" : "PostgreSQL";
                         });

// SQLite's online backup during concurrent reports: every account of the restored store holds
// either its total from before its report or the one the server answered, and the reports it
// holds are the earliest ones (by the store's own reached marks): one moment of the store.
TEST(AdminBackup, ABackupDuringConcurrentReportsRestoresOneMomentOfTheStore) {
  TempDir dir;
  Options o = test_options(dir.path());
  o.limits = {};
  o.reports.per_match = std::chrono::milliseconds(0);
  Server server(o);
  server.start();
  const uint16_t port = server.http_port();
  constexpr int kReports = 200;
  std::vector<std::string> tokens(kReports);
  for (int i = 0; i < kReports; ++i) tokens[i] = register_name(port, "p" + std::to_string(i));

  std::vector<std::string> answered(kReports);
  std::atomic<int> done{0};
  std::vector<std::thread> reporters;
  for (int i = 0; i < kReports; ++i) {
    reporters.emplace_back([&, i] {
      // Each account's report is 1 to 3 wins: the counted ones tell apart from the others.
      const std::string wins = std::to_string(1 + i % 3);
      answered[i] =
          http_get(port, "/update/p" + std::to_string(i) + "/" + wins, "Bearer " + tokens[i]).body;
      ++done;
    });
  }
  const fs::path backup = dir.path() / "backup.db";
  const AdminRun b = admin(dir.path(), {"--db", o.db, "backup", backup.string()});
  const int done_at_backup = done.load();
  for (std::thread& t : reporters) t.join();
  ASSERT_EQ(b.status, 0) << b.err;

  // What the live store holds now: every report counted.
  std::map<std::string, Account> live;
  for (const AccountRow& row : open_store(o.db)->accounts(""))
    live[row.account.nickname] = row.account;
  ASSERT_EQ(live.size(), static_cast<size_t>(kReports));
  for (int i = 0; i < kReports; ++i) {
    ASSERT_EQ(answered[i], std::to_string(1 + i % 3)) << i;
    EXPECT_EQ(live["p" + std::to_string(i)].wins, 1 + i % 3);
  }

  const fs::path restored = dir.path() / "restored.db";
  const AdminRun r = admin(dir.path(), {"--db", restored.string(), "restore", backup.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<AccountRow> rows = open_store(restored.string())->accounts("");
  ASSERT_EQ(rows.size(), static_cast<size_t>(kReports)) << "nothing else";
  int64_t latest_counted = 0, earliest_missing = std::numeric_limits<int64_t>::max();
  int counted = 0;
  for (const AccountRow& row : rows) {
    const Account& now = live.at(row.account.nickname);
    if (row.account.wins == 0) {
      earliest_missing = std::min(earliest_missing, now.reached);
    } else {
      EXPECT_EQ(row.account.wins, now.wins) << row.account.nickname;
      EXPECT_EQ(row.account.reached, now.reached) << row.account.nickname;
      latest_counted = std::max(latest_counted, now.reached);
      ++counted;
    }
  }
  EXPECT_LT(latest_counted, earliest_missing) << "a report counted after one that was not";
  std::cout << counted << " of " << kReports << " reports in the backup (" << done_at_backup
            << " answered when it finished)\n";
  const std::vector<AuditEntry> audit = open_store(restored.string())->audit_rows();
  ASSERT_FALSE(audit.empty());
  EXPECT_EQ(audit.back().command, "restore");
  EXPECT_EQ(audit.back().operator_name, "oper");

  // Not under a running server: it would go on with the store it has open.
  const AdminRun refused = admin(dir.path(), {"--db", o.db, "restore", backup.string()});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("stop it first"), std::string::npos) << refused.err;
  EXPECT_EQ(admin(dir.path(), {"--db", o.db, "backup", backup.string()}).status, 1)
      << "a backup never overwrites a file";
  EXPECT_EQ(fs::status(backup).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// The tool's drain goes to the running server's admin port; with no server there it fails and
// says where it looked.
TEST(AdminDrain, AsksTheRunningServerToDrain) {
  TempDir dir;
  Options o = test_options(dir.path());
  o.admin_port = 0;
  Server server(o);
  server.start();
  const std::string port = std::to_string(server.admin_port());
  const AdminRun drained = admin(dir.path(), {"drain", "--admin-port", port});
  EXPECT_EQ(drained.status, 0) << drained.out << drained.err;
  EXPECT_TRUE(server.draining());
  server.stop();

  const AdminRun nobody = admin(dir.path(), {"drain", "--admin-port", port});
  EXPECT_EQ(nobody.status, 1);
  EXPECT_NE(nobody.err.find("no server on 127.0.0.1:" + port), std::string::npos) << nobody.err;
}

}  // namespace
}  // namespace chidon::server::testing
