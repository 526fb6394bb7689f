// The same store cases against SQLite and against a real PostgreSQL cluster that the test
// starts on a loopback port of its own and removes afterwards.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <thread>

#include "held_store.h"
#include "server/accounts.h"
#include "server/pg_cluster.h"
#include "server/store.h"
#include "server/store_executor.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

namespace fs = std::filesystem;

// One cluster for every case of this program.
const PgCluster& postgres() {
  static const PgCluster cluster;
  return cluster;
}

enum class Kind { sqlite, postgres };

class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::postgres) {
      if (postgres().url().empty()) GTEST_SKIP() << postgres().why_not();
      postgres().reset();
    }
    store_ = open();
  }

  std::unique_ptr<AccountStore> open() {
    return GetParam() == Kind::sqlite ? open_store((dir_.path() / "accounts.db").string())
                                      : open_store(postgres().url());
  }

  // Replaces the store by one of the schema from before raised_at, holding `sql`'s rows.
  void make_old_store(const std::string& rows) {
    store_.reset();
    const std::string sql =
        "CREATE TABLE accounts (nickname TEXT PRIMARY KEY, token_hash TEXT NOT NULL, "
        "wins BIGINT NOT NULL DEFAULT 0, reached BIGINT NOT NULL); " +
        rows;
    if (GetParam() == Kind::sqlite) {
      const fs::path path = dir_.path() / "accounts.db";
      for (const char* end : {"", "-wal", "-shm"}) fs::remove(path.string() + end);
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << sqlite3_errmsg(db);
      sqlite3_close(db);
    } else {
      postgres().reset();
      PGconn* conn = PQconnectdb(postgres().url().c_str());
      PGresult* r = PQexec(conn, ("CREATE SEQUENCE chidon_reached START 10; " + sql).c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << PQerrorMessage(conn);
      PQclear(r);
      PQfinish(conn);
    }
  }

  TempDir dir_;
  std::unique_ptr<AccountStore> store_;
};

TEST_P(StoreTest, InsertsOnceAndFinds) {
  const auto reached = store_->insert("dana", "hash1", 0, 1'700'000'000'123);
  ASSERT_TRUE(reached);
  EXPECT_EQ(store_->insert("dana", "hash2", 5, 7), std::nullopt);
  const auto dana = store_->find("dana");
  ASSERT_TRUE(dana);
  EXPECT_EQ(dana->token_hash, "hash1");
  EXPECT_EQ(dana->wins, 0);
  EXPECT_EQ(dana->raised_at, 1'700'000'000'123);
  EXPECT_EQ(store_->find("dan"), std::nullopt);
}

TEST_P(StoreTest, RaisesOnlyFromTheValueItStillHas) {
  store_->insert("dana", "h", 2, 100);
  EXPECT_EQ(store_->raise_wins("dana", 1, 3, 200), std::nullopt);
  EXPECT_EQ(store_->find("dana")->raised_at, 100);  // a refused raise leaves the time too
  const auto first = store_->raise_wins("dana", 2, 3, 300);
  ASSERT_TRUE(first);
  EXPECT_EQ(store_->raise_wins("dana", 2, 3, 400), std::nullopt);
  const auto second = store_->raise_wins("dana", 3, 4, 300);
  ASSERT_TRUE(second);
  EXPECT_LT(*first, *second);
  EXPECT_EQ(store_->find("dana")->wins, 4);
  EXPECT_EQ(store_->find("dana")->raised_at, 300);
  EXPECT_EQ(store_->raise_wins("nobody", 0, 1, 500), std::nullopt);
}

// The store's threads run what gathered in one group: every write in it still takes a mark of
// its own, later than the one before, and a refused write takes none.
TEST_P(StoreTest, WritesInOneGroupTakeMarksInTheirOrder) {
  store_->insert("dana", "h", 1, 0);
  store_->begin_group();
  const auto eli = store_->insert("eli", "h", 1, 0);
  const auto refused = store_->raise_wins("dana", 5, 6, 0);
  const auto dana = store_->raise_wins("dana", 1, 2, 0);
  const auto again = store_->raise_wins("eli", 1, 2, 0);
  ASSERT_TRUE(store_->end_group());
  ASSERT_TRUE(eli && dana && again);
  EXPECT_EQ(refused, std::nullopt);
  EXPECT_LT(*eli, *dana);
  EXPECT_LT(*dana, *again);
  EXPECT_EQ(store_->find("eli")->reached, *again);
  EXPECT_EQ(store_->top(1).front().nickname, "dana");  // two wins each; dana's came first
}

// A group counts marks on from the highest it read, so it must read afresh what another
// connection wrote between two groups, and a write after the group must come after it.
TEST_P(StoreTest, MarksStayInOrderAcrossGroupsAndConnections) {
  store_->insert("dana", "h", 1, 0);
  const std::unique_ptr<AccountStore> other = open();
  std::vector<std::optional<int64_t>> marks;
  store_->begin_group();
  marks.push_back(store_->raise_wins("dana", 1, 2, 0));
  marks.push_back(store_->raise_wins("dana", 2, 3, 0));
  ASSERT_TRUE(store_->end_group());
  marks.push_back(other->insert("eli", "h", 1, 0));
  store_->begin_group();
  marks.push_back(store_->raise_wins("dana", 3, 4, 0));
  ASSERT_TRUE(store_->end_group());
  marks.push_back(store_->raise_wins("dana", 4, 5, 0));
  for (size_t i = 0; i < marks.size(); ++i) {
    ASSERT_TRUE(marks[i]) << i;
    if (i > 0) {
      EXPECT_LT(*marks[i - 1], *marks[i]) << i;
    }
  }
  EXPECT_EQ(store_->find("dana")->reached, *marks.back());
}

TEST_P(StoreTest, TopIsMostWinsThenEarliest) {
  store_->insert("zero", "h", 0, 0);
  store_->insert("a", "h", 1, 0);
  store_->insert("b", "h", 1, 0);
  store_->insert("c", "h", 1, 0);
  store_->raise_wins("c", 1, 2, 0);
  store_->raise_wins("a", 1, 2, 0);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const Account& a : store_->top(10)) got.emplace_back(a.nickname, a.wins);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"c", 2}, {"a", 2}, {"b", 1}}));
  EXPECT_EQ(store_->top(2).size(), 2u);
}

TEST_P(StoreTest, NamesAreDataNotSql) {
  const std::string name = "x'); DROP TABLE accounts; --";
  ASSERT_TRUE(store_->insert(name, "h'\"", 1, 0));
  EXPECT_EQ(store_->find(name)->token_hash, "h'\"");
  EXPECT_TRUE(store_->insert("after", "h", 0, 0));
}

TEST_P(StoreTest, KeepsEverythingAcrossAReopen) {
  store_->insert("dana", "h", 3, 42);
  store_->flush();
  store_.reset();
  store_ = open();
  EXPECT_EQ(store_->find("dana")->wins, 3);
  EXPECT_EQ(store_->find("dana")->raised_at, 42);  // a store of today's schema is not migrated
  EXPECT_TRUE(store_->insert("eli", "h", 0, 0));
}

// A store from before reports were bounded by time: its accounts get the moment the store was
// opened, so that a total forged just before cannot jump by every match since 1970; everything
// else is kept, and the store works as a new one does.
TEST_P(StoreTest, AnOldStoreGetsRaisedAtFromTheMigration) {
  make_old_store(
      "INSERT INTO accounts VALUES ('dana', 'h1', 7, 3); "
      "INSERT INTO accounts VALUES ('eli', 'h2', 0, 4);");
  const int64_t before = wall_clock_ms();
  store_ = open();
  const int64_t after = wall_clock_ms();
  for (const char* name : {"dana", "eli"}) {
    const std::optional<Account> a = store_->find(name);
    ASSERT_TRUE(a) << name;
    EXPECT_GE(a->raised_at, before) << name;
    EXPECT_LE(a->raised_at, after) << name;
  }
  const Account dana = *store_->find("dana");
  EXPECT_EQ(dana.token_hash, "h1");
  EXPECT_EQ(dana.wins, 7);
  EXPECT_EQ(dana.reached, 3);

  ASSERT_TRUE(store_->raise_wins("dana", 7, 8, 5));
  EXPECT_TRUE(store_->insert("fay", "h3", 0, 6));
  EXPECT_EQ(store_->find("fay")->raised_at, 6);
  EXPECT_EQ(store_->top(10).front().nickname, "dana");
  // Opened again, it is migrated no more.
  store_.reset();
  store_ = open();
  EXPECT_EQ(store_->find("dana")->raised_at, 5);
  EXPECT_EQ(store_->find("dana")->wins, 8);
}

// A store from before moderation gets its columns and audit table on open, with nobody banned,
// hidden or handed back; a change and its audit row then go in together, or neither does.
TEST_P(StoreTest, AnOldStoreTakesModeration) {
  make_old_store(
      "INSERT INTO accounts VALUES ('dana', 'h1', 7, 3); "
      "INSERT INTO accounts VALUES ('eli', 'h2', 2, 4);");
  store_ = open();
  EXPECT_FALSE(store_->find("dana")->banned);
  EXPECT_TRUE(store_->unlisted().empty());
  EXPECT_EQ(store_->moderation_mark(), 0);
  EXPECT_TRUE(store_->audit_rows().empty());

  const AuditEntry audit{1, "oper", "rename", "dana", "to dina", "r"};
  EXPECT_EQ(store_->rename("dana", "eli", audit), ModerationResult::name_taken);
  EXPECT_EQ(store_->rename("nobody", "dina", audit), ModerationResult::no_such_name);
  EXPECT_TRUE(store_->audit_rows().empty()) << "a change not made is not audited";
  ASSERT_EQ(store_->rename("dana", "dina", audit), ModerationResult::done);
  EXPECT_EQ(store_->find("dina")->wins, 7);
  EXPECT_EQ(store_->find("dina")->token_hash, "h1");
  EXPECT_EQ(store_->find("dana")->token_hash, "") << "the old name stays, with no token";
  EXPECT_EQ(store_->insert("dana", "h9", 0, 1), std::nullopt);
  EXPECT_EQ(store_->rename("dana", "dora", audit), ModerationResult::no_such_name)
      << "a reserved name is no account to rename";

  ASSERT_EQ(store_->set_banned("eli", true, audit), ModerationResult::done);
  EXPECT_TRUE(store_->find("eli")->banned);
  ASSERT_EQ(store_->audit_rows().size(), 2u);
  EXPECT_GT(store_->moderation_mark(), 0);
  std::vector<Account> top = store_->top(10);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_EQ(top[0].nickname, "dina");
  std::vector<std::string> unlisted = store_->unlisted();
  std::sort(unlisted.begin(), unlisted.end());
  EXPECT_EQ(unlisted, (std::vector<std::string>{"dana", "eli"}));

  // A hand-back is taken once, and only while its time runs.
  ASSERT_EQ(store_->hand_back("dina", 100, audit), ModerationResult::done);
  EXPECT_EQ(store_->find("dina")->token_hash, "");
  EXPECT_FALSE(store_->take_handed_back("dina", "late", 101));
  EXPECT_TRUE(store_->take_handed_back("dina", "h5", 100));
  EXPECT_FALSE(store_->take_handed_back("dina", "h6", 50));
  EXPECT_EQ(store_->find("dina")->token_hash, "h5");
  EXPECT_EQ(store_->find("dina")->wins, 7);
}

// The store's calls as the server makes them: on the executor's threads, answered on a loop.
class StoreCalls {
 public:
  explicit StoreCalls(std::unique_ptr<AccountStore> real)
      : store_(std::move(real)),
        accounts_(store_, {"h"}, ReportBound{std::chrono::milliseconds(0), {}}),
        calls_(store_, store_.connections()) {
    accounts_.use_executor(calls_);
  }

  // Posts `/update/`s from several threads at once, then takes every answer; their bodies in
  // the order of `targets`.
  std::vector<std::string> update_all(const std::vector<std::string>& targets,
                                      const std::string& token) {
    std::vector<std::string> bodies(targets.size());
    auto guard = boost::asio::make_work_guard(loop_);
    std::atomic<size_t> answered = 0;
    std::vector<std::thread> posters;
    for (size_t t = 0; t < 4; ++t) {
      posters.emplace_back([&, t] {
        for (size_t k = t; k < targets.size(); k += 4) {
          accounts_.get(targets[k], "Bearer " + token, nullptr, loop_.get_executor(),
                        [&, k](HttpAnswer a) {
                          bodies[k] = std::to_string(a.status) + " " + *a.body;
                          if (++answered == targets.size()) guard.reset();
                        });
        }
      });
    }
    for (std::thread& t : posters) t.join();
    loop_.run();
    loop_.restart();
    return bodies;
  }

  // Wins the match server saw, noted and posted from several threads at once.
  void witness_all(const std::vector<std::string>& winners) {
    std::vector<std::thread> posters;
    for (size_t t = 0; t < 4; ++t) {
      posters.emplace_back([&, t] {
        for (size_t k = t; k < winners.size(); k += 4) {
          accounts_.expect_witnessed_win(winners[k]);
          calls_.run(winners[k],
                     [this, name = winners[k]] { accounts_.record_witnessed_win(name); });
        }
      });
    }
    for (std::thread& t : posters) t.join();
  }

  HeldStore store_;
  AccountService accounts_;
  StoreExecutor calls_;
  boost::asio::io_context loop_;
};

TEST_P(StoreTest, ConcurrentReportsAndWinsForOneAccountEachCountOnceWithoutRacing) {
  StoreCalls c(std::move(store_));
  const std::string token = c.accounts_.get("/nickname/dana", "").token;
  std::vector<std::string> reports;
  for (int k = 1; k <= 64; ++k) reports.push_back("/update/dana/" + std::to_string(k));
  const std::vector<std::string> bodies = c.update_all(reports, token);
  for (int k = 1; k <= 64; ++k) {
    // A report answers the total after it: its own value, or a higher one a later report set.
    const std::string& body = bodies[static_cast<size_t>(k - 1)];
    ASSERT_EQ(body.substr(0, 4), "200 ") << k;
    EXPECT_GE(std::stoi(body.substr(4)), k) << k;
  }
  c.witness_all(std::vector<std::string>(64, "dana"));
  c.calls_.stop();
  EXPECT_EQ(c.store_.find("dana")->wins, 64 + 64);
  // Calls for one account took turns: no conditional raise found the total moved under it.
  EXPECT_EQ(c.store_.lost_races(), 0);
}

// Answers gathered from one group go back together: each must still reach the loop that asked,
// once, with its own result, in the order that loop asked.
TEST_P(StoreTest, EachAnswerComesBackOnceOnItsOwnLoopInOrder) {
  constexpr int kCalls = 400;
  StoreExecutor calls(*store_, store_->connections());
  boost::asio::io_context loops[2];
  std::thread::id loop_thread[2];
  std::vector<int> got[2];
  std::vector<bool> on_own_loop[2];
  std::atomic<int> answered = 0;
  auto guard0 = boost::asio::make_work_guard(loops[0]);
  auto guard1 = boost::asio::make_work_guard(loops[1]);
  std::vector<std::thread> runners;
  for (int l = 0; l < 2; ++l) {
    runners.emplace_back([&, l] {
      loop_thread[l] = std::this_thread::get_id();
      loops[l].run();
    });
  }
  for (int k = 0; k < kCalls; ++k) {
    const int l = k % 3 == 0 ? 1 : 0;
    calls.run<int>(
        "p" + std::to_string(k % 7), StoreCall::find,
        [this, k] {
          store_->find("nobody");
          return k;
        },
        -1, loops[l].get_executor(),
        [&, l](int value) {
          got[l].push_back(value);
          on_own_loop[l].push_back(std::this_thread::get_id() == loop_thread[l]);
          if (++answered == kCalls) {
            guard0.reset();
            guard1.reset();
          }
        });
  }
  for (std::thread& t : runners) t.join();
  for (int l = 0; l < 2; ++l) {
    std::vector<int> expected;
    for (int k = 0; k < kCalls; ++k) {
      if ((k % 3 == 0 ? 1 : 0) == l) expected.push_back(k);
    }
    std::vector<int> sorted = got[l];
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, expected) << "loop " << l;
    EXPECT_EQ(std::count(on_own_loop[l].begin(), on_own_loop[l].end(), false), 0) << l;
    // One thread runs the calls in the order posted; several only keep one account's order.
    if (store_->connections() <= 1) {
      EXPECT_EQ(got[l], expected) << "loop " << l;
    }
  }
}

TEST_P(StoreTest, AStopFinishesWhatWasPostedAndAnswersLaterCallsAsFailures) {
  StoreCalls c(std::move(store_));
  std::vector<std::string> names;
  for (int i = 0; i < 20; ++i) {
    names.push_back("p" + std::to_string(i));
    ASSERT_TRUE(c.store_.insert(names.back(), "h", 0, 0));
  }
  std::vector<std::string> winners;
  for (int round = 0; round < 10; ++round)
    winners.insert(winners.end(), names.begin(), names.end());
  // Held back, so that every win is still pending when the stop comes.
  c.store_.hold("p0");
  c.witness_all(winners);
  ASSERT_TRUE(c.store_.wait_held(std::chrono::seconds(5)));
  std::thread stopper([&] { c.calls_.stop(); });
  c.store_.release();
  stopper.join();
  for (const std::string& name : names) EXPECT_EQ(c.store_.find(name)->wins, 10) << name;
  EXPECT_EQ(c.store_.lost_races(), 0);

  std::vector<std::string> bodies = c.update_all({"/nickname/late"}, "");
  EXPECT_EQ(bodies[0], "503 Service Unavailable");
  EXPECT_EQ(c.store_.find("late"), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Kind::sqlite, Kind::postgres),
                         [](const auto& info) {
                           return info.param == Kind::sqlite ? "SQLite" : "PostgreSQL";
                         });

TEST(SqliteStoreTest, TheFileIsInWalModeAndAWrongPathFailsClearly) {
  TempDir dir;
  const fs::path path = dir.path() / "accounts.db";
  open_store(path.string())->insert("dana", "h", 0, 0);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA journal_mode", -1, &stmt, nullptr);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "wal");
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  try {
    open_store((dir.path() / "no" / "such" / "accounts.db").string());
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("accounts.db"), std::string::npos) << e.what();
  }
}

TEST(PostgresStoreTest, AnUnreachableServerFailsWithoutRepeatingTheUrl) {
  try {
    open_store("postgresql://user:secretword@127.0.0.1:1/db?connect_timeout=2");
    FAIL();
  } catch (const StoreError& e) {
    EXPECT_EQ(std::string(e.what()).find("secretword"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace chidon::server::testing
