// The same store cases against SQLite and against a real PostgreSQL cluster that the test
// starts on a loopback port of its own and removes afterwards.
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "server/store.h"
#include "support.h"

namespace chidon::server::testing {
namespace {

namespace fs = std::filesystem;

// A throwaway PostgreSQL cluster for this test program.
class Postgres {
 public:
  static Postgres& instance() {
    static Postgres pg;
    return pg;
  }
  const std::string& url() const { return url_; }
  const std::string& missing() const { return missing_; }

  // Empties the accounts store between cases.
  void reset() {
    PGconn* conn = PQconnectdb(url_.c_str());
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    PQclear(PQexec(conn, "DROP TABLE IF EXISTS accounts; DROP SEQUENCE IF EXISTS chidon_reached"));
    PQfinish(conn);
  }

  ~Postgres() {
    if (!url_.empty()) run("pg_ctl -D " + (dir_ / "data").string() + " -m immediate -w stop");
    if (!dir_.empty()) fs::remove_all(dir_);
  }

 private:
  Postgres() {
    for (const char* version : {"17", "16", "15", "14", "13"}) {
      const fs::path bin = fs::path("/usr/lib/postgresql") / version / "bin";
      if (fs::exists(bin / "initdb") && fs::exists(bin / "pg_ctl")) {
        bin_ = bin;
        break;
      }
    }
    if (bin_.empty()) {
      missing_ =
          "PostgreSQL server binaries not found under /usr/lib/postgresql/*/bin "
          "(Debian package postgresql)";
      return;
    }
    char pattern[] = "/tmp/chidon-pg-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    // The server refuses to run as root, so the cluster belongs to the postgres user.
    as_root_ = ::geteuid() == 0;
    if (as_root_ && std::system(("chown postgres: " + dir_.string()).c_str()) != 0) {
      missing_ = "cannot hand " + dir_.string() + " to the postgres user";
      return;
    }
    const uint16_t port = free_port();
    const fs::path data = dir_ / "data";
    if (!run("initdb -D " + data.string() + " -A trust -U postgres -E UTF8 --no-sync") ||
        !run("pg_ctl -D " + data.string() + " -l " + (dir_ / "log").string() +
             " -w -t 60 -o \"-p " + std::to_string(port) + " -k " + dir_.string() +
             " -c listen_addresses=127.0.0.1 -c fsync=off\" start")) {
      std::ifstream log(dir_ / "log");
      missing_ = "could not start PostgreSQL: " +
                 std::string(std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>());
      return;
    }
    url_ = "postgresql://postgres@127.0.0.1:" + std::to_string(port) + "/postgres";
  }

  bool run(const std::string& command) {
    const std::string full = (as_root_ ? "runuser -u postgres -- " : "") +
                             (bin_ / command).string() + " >>" + (dir_ / "setup.log").string() +
                             " 2>&1";
    return std::system(full.c_str()) == 0;
  }

  static uint16_t free_port() {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context,
                                            {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
  }

  fs::path bin_;
  fs::path dir_;
  bool as_root_ = false;
  std::string url_;
  std::string missing_;
};

enum class Kind { sqlite, postgres };

class StoreTest : public ::testing::TestWithParam<Kind> {
 protected:
  void SetUp() override {
    if (GetParam() == Kind::postgres) {
      Postgres& pg = Postgres::instance();
      if (!pg.missing().empty()) GTEST_SKIP() << pg.missing();
      pg.reset();
    }
    store_ = open();
  }

  std::unique_ptr<AccountStore> open() {
    return GetParam() == Kind::sqlite ? open_store((dir_.path() / "accounts.db").string())
                                      : open_store(Postgres::instance().url());
  }

  TempDir dir_;
  std::unique_ptr<AccountStore> store_;
};

TEST_P(StoreTest, InsertsOnceAndFinds) {
  const auto reached = store_->insert("dana", "hash1", 0);
  ASSERT_TRUE(reached);
  EXPECT_EQ(store_->insert("dana", "hash2", 5), std::nullopt);
  const auto dana = store_->find("dana");
  ASSERT_TRUE(dana);
  EXPECT_EQ(dana->token_hash, "hash1");
  EXPECT_EQ(dana->wins, 0);
  EXPECT_EQ(store_->find("dan"), std::nullopt);
}

TEST_P(StoreTest, RaisesOnlyFromTheValueItStillHas) {
  store_->insert("dana", "h", 2);
  EXPECT_EQ(store_->raise_wins("dana", 1, 3), std::nullopt);
  const auto first = store_->raise_wins("dana", 2, 3);
  ASSERT_TRUE(first);
  EXPECT_EQ(store_->raise_wins("dana", 2, 3), std::nullopt);
  const auto second = store_->raise_wins("dana", 3, 4);
  ASSERT_TRUE(second);
  EXPECT_LT(*first, *second);
  EXPECT_EQ(store_->find("dana")->wins, 4);
  EXPECT_EQ(store_->raise_wins("nobody", 0, 1), std::nullopt);
}

TEST_P(StoreTest, TopIsMostWinsThenEarliest) {
  store_->insert("zero", "h", 0);
  store_->insert("a", "h", 1);
  store_->insert("b", "h", 1);
  store_->insert("c", "h", 1);
  store_->raise_wins("c", 1, 2);
  store_->raise_wins("a", 1, 2);
  std::vector<std::pair<std::string, int64_t>> got;
  for (const Account& a : store_->top(10)) got.emplace_back(a.nickname, a.wins);
  EXPECT_EQ(got, (std::vector<std::pair<std::string, int64_t>>{{"c", 2}, {"a", 2}, {"b", 1}}));
  EXPECT_EQ(store_->top(2).size(), 2u);
}

TEST_P(StoreTest, NamesAreDataNotSql) {
  const std::string name = "x'); DROP TABLE accounts; --";
  ASSERT_TRUE(store_->insert(name, "h'\"", 1));
  EXPECT_EQ(store_->find(name)->token_hash, "h'\"");
  EXPECT_TRUE(store_->insert("after", "h", 0));
}

TEST_P(StoreTest, KeepsEverythingAcrossAReopen) {
  store_->insert("dana", "h", 3);
  store_->flush();
  store_.reset();
  store_ = open();
  EXPECT_EQ(store_->find("dana")->wins, 3);
  EXPECT_TRUE(store_->insert("eli", "h", 0));
}

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values(Kind::sqlite, Kind::postgres),
                         [](const auto& info) {
                           return info.param == Kind::sqlite ? "SQLite" : "PostgreSQL";
                         });

TEST(SqliteStoreTest, TheFileIsInWalModeAndAWrongPathFailsClearly) {
  TempDir dir;
  const fs::path path = dir.path() / "accounts.db";
  open_store(path.string())->insert("dana", "h", 0);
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
