// The PostgreSQL account store, for several match hosts sharing one account store: a few
// connections, each call on whichever is free, prepared statements, reconnecting once when a
// link drops.
#include <libpq-fe.h>

#include <condition_variable>
#include <mutex>

#include "server/store.h"

namespace chidon::server {
namespace {

// Hosts that start at the same moment take turns at creating the schema. A store made before
// reports were bounded by time lacks raised_at; its accounts get the moment of the migration
// (MIGRATED_AT), since a zero would let a forged total jump by every match since 1970.
const char* const kSchema = R"sql(
SELECT pg_advisory_lock(72436001);
CREATE SEQUENCE IF NOT EXISTS chidon_reached;
CREATE TABLE IF NOT EXISTS accounts (
  nickname TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL,
  wins BIGINT NOT NULL DEFAULT 0,
  reached BIGINT NOT NULL,
  raised_at BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS accounts_top ON accounts (wins DESC, reached ASC);
DO $$ BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_attribute WHERE attrelid = 'accounts'::regclass
                 AND attname = 'raised_at' AND NOT attisdropped) THEN
    ALTER TABLE accounts ADD COLUMN raised_at BIGINT NOT NULL DEFAULT 0;
    UPDATE accounts SET raised_at = MIGRATED_AT;
    ALTER TABLE accounts ALTER COLUMN raised_at DROP DEFAULT;
  END IF;
END $$;
SELECT pg_advisory_unlock(72436001);
)sql";

// The schema with the migration's moment in place: a number of this process's, not outside
// input, as a DO block takes no parameters.
std::string schema_at(int64_t migrated_at) {
  std::string sql = kSchema;
  const std::string_view mark = "MIGRATED_AT";
  sql.replace(sql.find(mark), mark.size(), std::to_string(migrated_at));
  return sql;
}

struct Prepared {
  const char* name;
  const char* sql;
  int params;
};

const Prepared kStatements[] = {
    {"insert",
     "INSERT INTO accounts (nickname, token_hash, wins, reached, raised_at) "
     "VALUES ($1, $2, $3::bigint, nextval('chidon_reached'), $4::bigint) "
     "ON CONFLICT (nickname) DO NOTHING RETURNING reached",
     4},
    {"find", "SELECT token_hash, wins, reached, raised_at FROM accounts WHERE nickname = $1", 1},
    {"raise",
     "UPDATE accounts SET wins = $3::bigint, reached = nextval('chidon_reached'), "
     "raised_at = $4::bigint WHERE nickname = $1 AND wins = $2::bigint RETURNING reached",
     4},
    {"top",
     "SELECT nickname, wins, reached FROM accounts WHERE wins > 0 "
     "ORDER BY wins DESC, reached ASC LIMIT $1::integer",
     1},
};

using Result = std::unique_ptr<PGresult, void (*)(PGresult*)>;

// Calls served at once. Each is a round trip to the server, so a few connections already keep a
// host's writes from queueing behind one another; many hosts share the server's connection limit.
constexpr unsigned kConnections = 4;

std::string first_line(const char* message) {
  std::string text = message ? message : "";
  const size_t end = text.find('\n');
  return end == std::string::npos ? text : text.substr(0, end);
}

class PostgresStore final : public AccountStore {
 public:
  explicit PostgresStore(const std::string& url) : url_(url) {
    try {
      for (unsigned i = 0; i < kConnections; ++i) {
        PGconn* conn = connect();
        idle_.push_back(conn);
        if (i == 0) {
          Result r(PQexec(conn, schema_at(wall_clock_ms()).c_str()), PQclear);
          if (PQresultStatus(r.get()) != PGRES_TUPLES_OK &&
              PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
            throw StoreError("PostgreSQL accounts store: " + first_line(PQerrorMessage(conn)));
          }
        }
        prepare(conn);
      }
    } catch (...) {
      for (PGconn* conn : idle_) PQfinish(conn);
      throw;
    }
  }

  ~PostgresStore() override {
    for (PGconn* conn : idle_) PQfinish(conn);
  }

  std::optional<int64_t> insert(std::string_view nickname, std::string_view hash, int64_t wins,
                                int64_t raised_at) override {
    const std::string w = std::to_string(wins), at = std::to_string(raised_at);
    Result r = run("insert", {nickname, hash, w, at});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return integer(r, 0, 0);
  }

  std::optional<Account> find(std::string_view nickname) override {
    Result r = run("find", {nickname});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return Account{std::string(nickname), PQgetvalue(r.get(), 0, 0), integer(r, 0, 1),
                   integer(r, 0, 2), integer(r, 0, 3)};
  }

  std::optional<int64_t> raise_wins(std::string_view nickname, int64_t from, int64_t to,
                                    int64_t raised_at) override {
    const std::string f = std::to_string(from), t = std::to_string(to);
    const std::string at = std::to_string(raised_at);
    Result r = run("raise", {nickname, f, t, at});
    if (PQntuples(r.get()) == 0) return std::nullopt;
    return integer(r, 0, 0);
  }

  std::vector<Account> top(int limit) override {
    const std::string l = std::to_string(limit);
    Result r = run("top", {l});
    std::vector<Account> out;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      out.push_back(
          Account{PQgetvalue(r.get(), row, 0), {}, integer(r, row, 1), integer(r, row, 2)});
    }
    return out;
  }

  // Every statement commits on its own, so there is nothing left to write.
  void flush() override {}

  unsigned connections() const override { return kConnections; }

  bool shared() const override { return true; }

 private:
  static int64_t integer(const Result& r, int row, int col) {
    return std::stoll(PQgetvalue(r.get(), row, col));
  }

  PGconn* connect() const {
    PGconn* conn = PQconnectdb(url_.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
      // The message names the host and the reason; the URL, which may hold a password, is
      // never repeated.
      const std::string reason = first_line(PQerrorMessage(conn));
      PQfinish(conn);
      throw StoreError("PostgreSQL accounts store: " + reason);
    }
    // "already exists, skipping" and the like are not worth a log line.
    PQsetNoticeProcessor(
        conn, [](void*, const char*) {}, nullptr);
    return conn;
  }

  static void prepare(PGconn* conn) {
    for (const Prepared& p : kStatements) {
      Result r(PQprepare(conn, p.name, p.sql, p.params, nullptr), PQclear);
      if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
        throw StoreError("PostgreSQL accounts store: " + first_line(PQerrorMessage(conn)));
      }
    }
  }

  // A connection of the pool for one call; every connection is always either idle or lent.
  class Lent {
   public:
    explicit Lent(PostgresStore& store) : store_(store) {
      std::unique_lock lock(store_.mutex_);
      store_.returned_.wait(lock, [this] { return !store_.idle_.empty(); });
      conn_ = store_.idle_.back();
      store_.idle_.pop_back();
    }
    ~Lent() {
      {
        std::lock_guard lock(store_.mutex_);
        store_.idle_.push_back(conn_);
      }
      store_.returned_.notify_one();
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;
    PGconn* get() const { return conn_; }

   private:
    PostgresStore& store_;
    PGconn* conn_;
  };

  Result run(const char* name, std::initializer_list<std::string_view> params) {
    std::vector<std::string> copies(params.begin(), params.end());
    std::vector<const char*> values;
    for (const std::string& p : copies) values.push_back(p.c_str());
    Lent lent(*this);
    PGconn* conn = lent.get();
    for (int attempt = 0;; ++attempt) {
      Result r(PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr,
                              nullptr, 0),
               PQclear);
      const ExecStatusType status = PQresultStatus(r.get());
      if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return r;
      if (attempt == 0 && PQstatus(conn) != CONNECTION_OK) {
        PQreset(conn);
        if (PQstatus(conn) == CONNECTION_OK) {
          prepare(conn);
          continue;
        }
      }
      throw StoreError("PostgreSQL accounts store: " + first_line(PQerrorMessage(conn)));
    }
  }

  std::string url_;
  std::mutex mutex_;
  std::condition_variable returned_;
  std::vector<PGconn*> idle_;  // guarded by mutex_
};

}  // namespace

std::unique_ptr<AccountStore> open_postgres_store(const std::string& url) {
  return std::make_unique<PostgresStore>(url);
}

}  // namespace chidon::server
