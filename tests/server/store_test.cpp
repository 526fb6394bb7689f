// The same store cases against SQLite and against a real PostgreSQL cluster that the test
// starts on a loopback port of its own and removes afterwards.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>

#include "server/pg_cluster.h"
#include "server/store.h"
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
