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
    {"find",
     "SELECT token_hash, wins, reached, raised_at, banned FROM accounts WHERE nickname = $1", 1},
    {"raise",
     "UPDATE accounts SET wins = $3::bigint, reached = nextval('chidon_reached'), "
     "raised_at = $4::bigint WHERE nickname = $1 AND wins = $2::bigint RETURNING reached",
     4},
    {"top",
     "SELECT nickname, wins, reached FROM accounts WHERE wins > 0 "
     "AND banned = 0 AND hidden = 0 AND renamed_to IS NULL ORDER BY wins DESC, reached ASC LIMIT "
     "$1::integer",
     1},
};

// ---- Moderation (store.h): the columns and the audit table, added to any older store.
const char* const kModerationSchema = R"sql(
SELECT pg_advisory_lock(72436001);
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS banned SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS hidden SMALLINT NOT NULL DEFAULT 0;
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS handback_until BIGINT;
ALTER TABLE accounts ADD COLUMN IF NOT EXISTS renamed_to TEXT;
CREATE TABLE IF NOT EXISTS audit (id BIGSERIAL PRIMARY KEY, at BIGINT NOT NULL,
  operator TEXT NOT NULL, command TEXT NOT NULL, nickname TEXT NOT NULL, detail TEXT NOT NULL,
  reason TEXT NOT NULL);
SELECT pg_advisory_unlock(72436001);
)sql";

const Prepared kModerationStatements[] = {
    {"take_back",
     "UPDATE accounts SET token_hash = $2, handback_until = NULL WHERE nickname = $1 "
     "AND handback_until >= $3::bigint AND renamed_to IS NULL",
     3},
    {"unlisted",
     "SELECT nickname FROM accounts WHERE banned <> 0 OR hidden <> 0 OR renamed_to IS NOT NULL", 0},
    {"mark", "SELECT COALESCE(MAX(id), 0) FROM audit", 0},
    {"accounts",
     "SELECT nickname, wins, reached, raised_at, banned, hidden, handback_until, renamed_to "
     "FROM accounts WHERE strpos(nickname, $1) > 0 ORDER BY nickname",
     1},
    {"exists", "SELECT 1 FROM accounts WHERE nickname = $1", 1},
    {"rename", "UPDATE accounts SET nickname = $2 WHERE nickname = $1 AND renamed_to IS NULL", 2},
    // The old name stays taken: a row with no token and no wins that no report can raise.
    {"reserve",
     "INSERT INTO accounts (nickname, token_hash, wins, reached, raised_at, renamed_to) "
     "VALUES ($1, '', 0, nextval('chidon_reached'), 0, $2)",
     2},
    // The token goes: the device that held it can no longer play under the name.
    {"hand_back",
     "UPDATE accounts SET token_hash = '', handback_until = $2::bigint WHERE nickname = $1 "
     "AND renamed_to IS NULL",
     2},
    {"set_hidden",
     "UPDATE accounts SET hidden = $2::smallint WHERE nickname = $1 AND renamed_to IS NULL", 2},
    {"set_banned",
     "UPDATE accounts SET banned = $2::smallint WHERE nickname = $1 AND renamed_to IS NULL", 2},
    {"audit",
     "INSERT INTO audit (at, operator, command, nickname, detail, reason) "
     "VALUES ($1::bigint, $2, $3, $4, $5, $6)",
     6},
    {"audit_rows", "SELECT at, operator, command, nickname, detail, reason FROM audit ORDER BY id",
     0},
};
// ---- end of moderation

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
          migrate_moderation(conn);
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
                   integer(r, 0, 2),      integer(r, 0, 3),          integer(r, 0, 4) != 0};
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
    for (const Prepared& p : kStatements) prepare_one(conn, p);
    for (const Prepared& p : kModerationStatements) prepare_one(conn, p);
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

  // ---- Moderation (store.h)
 public:
  bool take_handed_back(std::string_view nickname, std::string_view hash, int64_t now) override {
    const std::string at = std::to_string(now);
    return changed(run("take_back", {nickname, hash, at}));
  }

  std::vector<std::string> unlisted() override {
    Result r = run("unlisted", {});
    std::vector<std::string> out;
    for (int row = 0; row < PQntuples(r.get()); ++row) out.push_back(PQgetvalue(r.get(), row, 0));
    return out;
  }

  int64_t moderation_mark() override { return integer(run("mark", {}), 0, 0); }

  std::vector<AccountRow> accounts(std::string_view containing) override {
    Result r = run("accounts", {containing});
    std::vector<AccountRow> out;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      out.push_back(AccountRow{Account{PQgetvalue(r.get(), row, 0),
                                       {},
                                       integer(r, row, 1),
                                       integer(r, row, 2),
                                       integer(r, row, 3)},
                               standing_of(r, row, 4)});
    }
    return out;
  }

  ModerationResult rename(std::string_view from, std::string_view to,
                          const AuditEntry& audit) override {
    return change(audit, [&](PGconn* conn) {
      if (PQntuples(exec_on(conn, "exists", {to}).get()) > 0) return ModerationResult::name_taken;
      if (!changed(exec_on(conn, "rename", {from, to}))) return ModerationResult::no_such_name;
      exec_on(conn, "reserve", {from, to});
      return ModerationResult::done;
    });
  }

  ModerationResult hand_back(std::string_view nickname, int64_t until,
                             const AuditEntry& audit) override {
    const std::string u = std::to_string(until);
    return change(audit, [&](PGconn* conn) {
      return result(exec_on(conn, "hand_back", {nickname, u}));
    });
  }

  ModerationResult set_hidden(std::string_view nickname, bool hidden,
                              const AuditEntry& audit) override {
    return change(audit, [&](PGconn* conn) {
      return result(exec_on(conn, "set_hidden", {nickname, hidden ? "1" : "0"}));
    });
  }

  ModerationResult set_banned(std::string_view nickname, bool banned,
                              const AuditEntry& audit) override {
    return change(audit, [&](PGconn* conn) {
      return result(exec_on(conn, "set_banned", {nickname, banned ? "1" : "0"}));
    });
  }

  void write_audit(const AuditEntry& audit) override {
    change(audit, [](PGconn*) { return ModerationResult::done; });
  }

  std::vector<AuditEntry> audit_rows() override {
    Result r = run("audit_rows", {});
    std::vector<AuditEntry> out;
    for (int row = 0; row < PQntuples(r.get()); ++row) {
      out.push_back(AuditEntry{integer(r, row, 0), PQgetvalue(r.get(), row, 1),
                               PQgetvalue(r.get(), row, 2), PQgetvalue(r.get(), row, 3),
                               PQgetvalue(r.get(), row, 4), PQgetvalue(r.get(), row, 5)});
    }
    return out;
  }

 private:
  static void migrate_moderation(PGconn* conn) {
    Result r(PQexec(conn, kModerationSchema), PQclear);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK && PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      throw StoreError("PostgreSQL accounts store: " + first_line(PQerrorMessage(conn)));
    }
  }

  static void prepare_one(PGconn* conn, const Prepared& p) {
    Result r(PQprepare(conn, p.name, p.sql, p.params, nullptr), PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      throw StoreError("PostgreSQL accounts store: " + first_line(PQerrorMessage(conn)));
    }
  }

  static Standing standing_of(const Result& r, int row, int first) {
    Standing out;
    out.banned = integer(r, row, first) != 0;
    out.hidden = integer(r, row, first + 1) != 0;
    if (!PQgetisnull(r.get(), row, first + 2)) out.handback_until = integer(r, row, first + 2);
    if (!PQgetisnull(r.get(), row, first + 3)) out.renamed_to = PQgetvalue(r.get(), row, first + 3);
    return out;
  }

  static bool changed(const Result& r) {
    const char* rows = PQcmdTuples(r.get());
    return rows && *rows && std::stoll(rows) > 0;
  }
  static ModerationResult result(const Result& r) {
    return changed(r) ? ModerationResult::done : ModerationResult::no_such_name;
  }

  // One prepared statement on `conn`, inside change()'s transaction.
  static Result exec_on(PGconn* conn, const char* name,
                        std::initializer_list<std::string_view> params) {
    std::vector<std::string> copies(params.begin(), params.end());
    std::vector<const char*> values;
    for (const std::string& p : copies) values.push_back(p.c_str());
    Result r(PQexecPrepared(conn, name, static_cast<int>(values.size()), values.data(), nullptr,
                            nullptr, 0),
             PQclear);
    const ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
      throw StoreError("PostgreSQL accounts store: " + first_line(PQerrorMessage(conn)));
    }
    return r;
  }

  static void exec_plain(PGconn* conn, const char* sql) {
    Result r(PQexec(conn, sql), PQclear);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
      throw StoreError("PostgreSQL accounts store: " + first_line(PQerrorMessage(conn)));
    }
  }

  // `apply(conn)` and its audit row in one transaction on one connection of the pool; nothing is
  // kept unless it is done.
  template <typename Apply>
  ModerationResult change(const AuditEntry& audit, Apply apply) {
    Lent lent(*this);
    PGconn* conn = lent.get();
    exec_plain(conn, "BEGIN");
    try {
      const ModerationResult r = apply(conn);
      if (r == ModerationResult::done) {
        const std::string at = std::to_string(audit.at);
        exec_on(
            conn, "audit",
            {at, audit.operator_name, audit.command, audit.nickname, audit.detail, audit.reason});
      }
      exec_plain(conn, r == ModerationResult::done ? "COMMIT" : "ROLLBACK");
      return r;
    } catch (...) {
      Result ignored(PQexec(conn, "ROLLBACK"), PQclear);
      throw;
    }
  }
  // ---- end of moderation
};

}  // namespace

std::unique_ptr<AccountStore> open_postgres_store(const std::string& url) {
  return std::make_unique<PostgresStore>(url);
}

}  // namespace chidon::server
