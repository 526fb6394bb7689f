// The SQLite account store: one file in WAL mode, one connection behind a mutex, every
// statement prepared once with bound parameters; a group of calls shares one transaction.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "server/store.h"

namespace chidon::server {
namespace {

const char* const kSchema = R"sql(
CREATE TABLE IF NOT EXISTS accounts (
  nickname TEXT PRIMARY KEY,
  token_hash TEXT NOT NULL,
  wins INTEGER NOT NULL DEFAULT 0,
  reached INTEGER NOT NULL,
  raised_at INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS accounts_top ON accounts (wins DESC, reached ASC);
CREATE INDEX IF NOT EXISTS accounts_reached ON accounts (reached);
)sql";

// The reached mark is the next after the highest in use; it is read and used in one write
// transaction (the mutex and SQLite's own lock), which keeps it unique. The writes return nothing:
// a RETURNING clause gathers its rows in a table of its own, whose memory, allocated and freed
// for every call, made the allocator hand pages back to the system (and interrupt every other
// thread of the process to do so) once a write.
const char* const kNextMark = "SELECT COALESCE(MAX(reached), 0) + 1 FROM accounts";
const char* const kInsert =
    "INSERT INTO accounts (nickname, token_hash, wins, reached, raised_at) VALUES (?1, ?2, ?3, "
    "?5, ?4) ON CONFLICT (nickname) DO NOTHING";
const char* const kFind =
    "SELECT token_hash, wins, reached, raised_at, banned FROM accounts WHERE nickname = ?1";
const char* const kRaise =
    "UPDATE accounts SET wins = ?3, reached = ?5, raised_at = ?4 WHERE nickname = ?1 AND wins = "
    "?2";
// A store made before reports were bounded by time lacks raised_at. Its accounts get the moment
// of the migration: a zero would let a forged total jump by every match since 1970.
const char* const kHasRaisedAt =
    "SELECT COUNT(*) FROM pragma_table_info('accounts') WHERE name = 'raised_at'";
const char* const kAddRaisedAt =
    "ALTER TABLE accounts ADD COLUMN raised_at INTEGER NOT NULL DEFAULT 0";
const char* const kSetRaisedAt = "UPDATE accounts SET raised_at = ?1";
const char* const kTop =
    "SELECT nickname, wins, reached FROM accounts WHERE wins > 0 "
    "AND banned = 0 AND hidden = 0 AND renamed_to IS NULL "
    "ORDER BY wins DESC, reached ASC LIMIT ?1";

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK) {
      throw StoreError(std::string("accounts database: ") + sqlite3_errmsg(db));
    }
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds the parameters in order; texts are copied by SQLite.
  template <typename... Args>
  Statement& bind(const Args&... args) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    int i = 0;
    (bind_one(++i, args), ...);
    return *this;
  }
  // True while a row is ready; throws on an error.
  bool step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw StoreError(std::string("accounts database: ") + sqlite3_errmsg(db_));
  }
  void done() { sqlite3_reset(stmt_); }
  int64_t integer(int col) { return sqlite3_column_int64(stmt_, col); }
  bool null(int col) { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
  std::string text(int col) {
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, col)))
             : std::string();
  }

 private:
  void bind_one(int i, std::string_view text) {
    sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
  void bind_one(int i, int64_t value) { sqlite3_bind_int64(stmt_, i, value); }
  void bind_one(int i, int value) { sqlite3_bind_int64(stmt_, i, value); }

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStore final : public AccountStore {
 public:
  explicit SqliteStore(const std::string& path) {
    hold_.take(path);
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      const std::string reason = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError(path + ": " + reason);
    }
    try {
      exec("PRAGMA journal_mode=WAL", path);
      exec("PRAGMA synchronous=NORMAL", path);
      sqlite3_busy_timeout(db_, 5000);
      exec(kSchema, path);
      migrate(path);
      migrate_moderation(path);
      next_mark_ = std::make_unique<Statement>(db_, kNextMark);
      insert_ = std::make_unique<Statement>(db_, kInsert);
      find_ = std::make_unique<Statement>(db_, kFind);
      raise_ = std::make_unique<Statement>(db_, kRaise);
      top_ = std::make_unique<Statement>(db_, kTop);
    } catch (...) {
      next_mark_.reset();
      insert_.reset();
      find_.reset();
      raise_.reset();
      top_.reset();
      sqlite3_close(db_);
      throw;
    }
  }

  ~SqliteStore() override {
    moderation_.clear();
    next_mark_.reset();
    insert_.reset();
    find_.reset();
    raise_.reset();
    top_.reset();
    sqlite3_close(db_);
  }

  std::optional<int64_t> insert(std::string_view nickname, std::string_view hash, int64_t wins,
                                int64_t raised_at) override {
    std::lock_guard lock(mutex_);
    return marked_write([&](int64_t mark) {
      return changed(insert_->bind(nickname, hash, wins, raised_at, mark));
    });
  }

  std::optional<Account> find(std::string_view nickname) override {
    std::lock_guard lock(mutex_);
    Statement& s = find_->bind(nickname);
    std::optional<Account> account;
    if (s.step()) {
      account = Account{std::string(nickname), s.text(0),    s.integer(1),
                        s.integer(2),          s.integer(3), s.integer(4) != 0};
    }
    s.done();
    return account;
  }

  std::optional<int64_t> raise_wins(std::string_view nickname, int64_t from, int64_t to,
                                    int64_t raised_at) override {
    std::lock_guard lock(mutex_);
    return marked_write(
        [&](int64_t mark) { return changed(raise_->bind(nickname, from, to, raised_at, mark)); });
  }

  std::vector<Account> top(int limit) override {
    std::lock_guard lock(mutex_);
    Statement& s = top_->bind(limit);
    std::vector<Account> out;
    while (s.step()) out.push_back(Account{s.text(0), {}, s.integer(1), s.integer(2)});
    s.done();
    return out;
  }

  // The group holds SQLite's write lock from its start, so that no other process's write can
  // come between the reads and the writes of its calls.
  void begin_group() override {
    std::lock_guard lock(mutex_);
    exec("BEGIN IMMEDIATE", "accounts database");
    in_group_ = true;
    group_mark_.reset();
  }

  // SQLite rolls a transaction back by itself on some errors (a full disk, an I/O error).
  bool group_lost() override {
    std::lock_guard lock(mutex_);
    return in_group_ && sqlite3_get_autocommit(db_) != 0;
  }

  // A commit in WAL mode with synchronous=NORMAL is in the log, where a crash of the process
  // cannot take it back, as every single write was before groups.
  bool end_group() override {
    std::lock_guard lock(mutex_);
    in_group_ = false;
    group_mark_.reset();
    if (sqlite3_get_autocommit(db_) != 0) return false;
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return true;
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    return false;
  }

  void flush() override {
    std::lock_guard lock(mutex_);
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }

  bool shared() const override { return false; }

 private:
  // Runs `write` with the next reached mark, in the group's transaction or in one of its own;
  // the mark when `write` changed a row. With mutex_ held. A group holds the write lock from its
  // start and every write of reached in it passes here, so the highest mark is read once a group
  // and counted on from there.
  template <typename Write>
  std::optional<int64_t> marked_write(Write write) {
    const bool own = sqlite3_get_autocommit(db_) != 0;
    if (own) exec("BEGIN IMMEDIATE", "accounts database");
    const bool counted = !own && in_group_;
    try {
      int64_t mark = 0;
      if (counted && group_mark_) {
        mark = *group_mark_;
      } else {
        Statement& next = next_mark_->bind();
        next.step();
        mark = next.integer(0);
        next.done();
      }
      const bool wrote = write(mark);
      if (own) exec("COMMIT", "accounts database");
      if (counted) group_mark_ = wrote ? mark + 1 : mark;
      return wrote ? std::optional<int64_t>(mark) : std::nullopt;
    } catch (...) {
      group_mark_.reset();
      if (own) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // In one write transaction, so that two processes opening an old file add the column once.
  void migrate(const std::string& path) {
    exec("BEGIN IMMEDIATE", path);
    try {
      bool has = false;
      {
        Statement check(db_, kHasRaisedAt);
        has = check.step() && check.integer(0) > 0;
        check.done();
      }
      if (!has) {
        exec(kAddRaisedAt, path);
        Statement set(db_, kSetRaisedAt);
        set.bind(wall_clock_ms()).step();
        set.done();
      }
      exec("COMMIT", path);
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  void exec(const char* sql, const std::string& path) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
      const std::string reason = error ? error : sqlite3_errmsg(db_);
      sqlite3_free(error);
      throw StoreError(path + ": " + reason);
    }
  }

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
  bool in_group_ = false;
  std::optional<int64_t> group_mark_;  // the next reached mark within the group, once read
  std::unique_ptr<Statement> next_mark_, insert_, find_, raise_, top_;

  // ---- Moderation (store.h): the columns and the audit table, added to any older store.
 public:
  bool take_handed_back(std::string_view nickname, std::string_view hash, int64_t now) override {
    std::lock_guard lock(mutex_);
    return changed(prepared(kTakeBack).bind(nickname, hash, now));
  }

  std::vector<std::string> unlisted() override {
    std::lock_guard lock(mutex_);
    Statement& s = prepared(kUnlisted).bind();
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    s.done();
    return out;
  }

  int64_t moderation_mark() override {
    std::lock_guard lock(mutex_);
    Statement& s = prepared(kMark).bind();
    const int64_t mark = s.step() ? s.integer(0) : 0;
    s.done();
    return mark;
  }

  std::vector<AccountRow> accounts(std::string_view containing) override {
    std::lock_guard lock(mutex_);
    Statement& s = prepared(kAccounts).bind(containing);
    std::vector<AccountRow> out;
    while (s.step()) {
      out.push_back(AccountRow{Account{s.text(0), {}, s.integer(1), s.integer(2), s.integer(3)},
                               standing_of(s, 4)});
    }
    s.done();
    return out;
  }

  ModerationResult rename(std::string_view from, std::string_view to,
                          const AuditEntry& audit) override {
    return change(audit, [&] {
      if (exists(to)) return ModerationResult::name_taken;
      if (!changed(prepared(kRename).bind(from, to))) return ModerationResult::no_such_name;
      changed(prepared(kReserve).bind(from, to));
      return ModerationResult::done;
    });
  }

  ModerationResult hand_back(std::string_view nickname, int64_t until,
                             const AuditEntry& audit) override {
    return change(audit, [&] { return result(prepared(kHandBack).bind(nickname, until)); });
  }

  ModerationResult set_hidden(std::string_view nickname, bool hidden,
                              const AuditEntry& audit) override {
    return change(audit,
                  [&] { return result(prepared(kSetHidden).bind(nickname, hidden ? 1 : 0)); });
  }

  ModerationResult set_banned(std::string_view nickname, bool banned,
                              const AuditEntry& audit) override {
    return change(audit,
                  [&] { return result(prepared(kSetBanned).bind(nickname, banned ? 1 : 0)); });
  }

  void write_audit(const AuditEntry& audit) override {
    change(audit, [] { return ModerationResult::done; });
  }

  std::vector<AuditEntry> audit_rows() override {
    std::lock_guard lock(mutex_);
    Statement& s = prepared(kAuditRows).bind();
    std::vector<AuditEntry> out;
    while (s.step()) {
      out.push_back(
          AuditEntry{s.integer(0), s.text(1), s.text(2), s.text(3), s.text(4), s.text(5)});
    }
    s.done();
    return out;
  }

 private:
  static constexpr const char* kModerationColumns[][2] = {
      {"banned", "ALTER TABLE accounts ADD COLUMN banned INTEGER NOT NULL DEFAULT 0"},
      {"hidden", "ALTER TABLE accounts ADD COLUMN hidden INTEGER NOT NULL DEFAULT 0"},
      {"handback_until", "ALTER TABLE accounts ADD COLUMN handback_until INTEGER"},
      {"renamed_to", "ALTER TABLE accounts ADD COLUMN renamed_to TEXT"},
  };
  static constexpr const char* kAuditTable =
      "CREATE TABLE IF NOT EXISTS audit (id INTEGER PRIMARY KEY AUTOINCREMENT, "
      "at INTEGER NOT NULL, operator TEXT NOT NULL, command TEXT NOT NULL, "
      "nickname TEXT NOT NULL, detail TEXT NOT NULL, reason TEXT NOT NULL)";
  static constexpr const char* kHasColumn =
      "SELECT COUNT(*) FROM pragma_table_info('accounts') WHERE name = ?1";
  static constexpr const char* kTakeBack =
      "UPDATE accounts SET token_hash = ?2, handback_until = NULL WHERE nickname = ?1 "
      "AND handback_until >= ?3 AND renamed_to IS NULL";
  static constexpr const char* kUnlisted =
      "SELECT nickname FROM accounts WHERE banned <> 0 OR hidden <> 0 OR renamed_to IS NOT NULL";
  static constexpr const char* kMark = "SELECT COALESCE(MAX(id), 0) FROM audit";
  static constexpr const char* kAccounts =
      "SELECT nickname, wins, reached, raised_at, banned, hidden, handback_until, renamed_to "
      "FROM accounts WHERE instr(nickname, ?1) > 0 ORDER BY nickname";
  static constexpr const char* kExists = "SELECT 1 FROM accounts WHERE nickname = ?1";
  static constexpr const char* kRename =
      "UPDATE accounts SET nickname = ?2 WHERE nickname = ?1 AND renamed_to IS NULL";
  // The old name stays taken: a row with no token and no wins that no report can raise.
  static constexpr const char* kReserve =
      "INSERT INTO accounts (nickname, token_hash, wins, reached, raised_at, renamed_to) "
      "VALUES (?1, '', 0, (SELECT COALESCE(MAX(reached), 0) + 1 FROM accounts), 0, ?2)";
  // The token goes: the device that held it can no longer play under the name.
  static constexpr const char* kHandBack =
      "UPDATE accounts SET token_hash = '', handback_until = ?2 WHERE nickname = ?1 "
      "AND renamed_to IS NULL";
  static constexpr const char* kSetHidden =
      "UPDATE accounts SET hidden = ?2 WHERE nickname = ?1 AND renamed_to IS NULL";
  static constexpr const char* kSetBanned =
      "UPDATE accounts SET banned = ?2 WHERE nickname = ?1 AND renamed_to IS NULL";
  static constexpr const char* kAudit =
      "INSERT INTO audit (at, operator, command, nickname, detail, reason) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
  static constexpr const char* kAuditRows =
      "SELECT at, operator, command, nickname, detail, reason FROM audit ORDER BY id";

  // In one write transaction, as migrate() is.
  void migrate_moderation(const std::string& path) {
    exec("BEGIN IMMEDIATE", path);
    try {
      for (const auto& [column, add] : kModerationColumns) {
        Statement check(db_, kHasColumn);
        const bool has = check.bind(std::string_view(column)).step() && check.integer(0) > 0;
        check.done();
        if (!has) exec(add, path);
      }
      exec(kAuditTable, path);
      exec("COMMIT", path);
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // Prepared on first use; with mutex_ held.
  Statement& prepared(const char* sql) {
    std::unique_ptr<Statement>& s = moderation_[sql];
    if (!s) s = std::make_unique<Statement>(db_, sql);
    return *s;
  }

  static Standing standing_of(Statement& s, int first) {
    Standing out;
    out.banned = s.integer(first) != 0;
    out.hidden = s.integer(first + 1) != 0;
    if (!s.null(first + 2)) out.handback_until = s.integer(first + 2);
    if (!s.null(first + 3)) out.renamed_to = s.text(first + 3);
    return out;
  }

  // Runs a write that returns no rows; whether it changed a row.
  bool changed(Statement& s) {
    s.step();
    s.done();
    return sqlite3_changes(db_) > 0;
  }
  ModerationResult result(Statement& s) {
    return changed(s) ? ModerationResult::done : ModerationResult::no_such_name;
  }
  bool exists(std::string_view nickname) {
    Statement& s = prepared(kExists).bind(nickname);
    const bool found = s.step();
    s.done();
    return found;
  }

  // `apply` and its audit row in one transaction; nothing is kept unless it is done.
  template <typename Apply>
  ModerationResult change(const AuditEntry& audit, Apply apply) {
    std::lock_guard lock(mutex_);
    // A reserved name takes a mark of its own, so any counted on is read afresh.
    group_mark_.reset();
    exec("BEGIN IMMEDIATE", "accounts database");
    try {
      const ModerationResult r = apply();
      if (r == ModerationResult::done) {
        changed(
            prepared(kAudit).bind(audit.at, std::string_view(audit.operator_name),
                                  std::string_view(audit.command), std::string_view(audit.nickname),
                                  std::string_view(audit.detail), std::string_view(audit.reason)));
      }
      exec(r == ModerationResult::done ? "COMMIT" : "ROLLBACK", "accounts database");
      return r;
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  std::map<const char*, std::unique_ptr<Statement>> moderation_;

  // A shared flock on store_lock_path() while the store is open: chidon-admin restore takes it
  // exclusively, so that it never replaces a store a server has open, nor a server opens one
  // while it is being replaced. A member, so it is let go after the destructor closed the file.
  struct Hold {
    int fd = -1;
    void take(const std::string& path) {
      if (path.empty() || path == ":memory:" || path.starts_with("file:")) return;
      const std::string lock = store_lock_path(path);
      fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
      if (fd < 0) throw StoreError(lock + ": " + std::strerror(errno));
      if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        throw StoreError(path + " is being restored (chidon-admin restore); start again after it");
      }
    }
    ~Hold() {
      if (fd >= 0) ::close(fd);
    }
  } hold_;
  // ---- end of moderation
};

}  // namespace

std::unique_ptr<AccountStore> open_sqlite_store(const std::string& path) {
  return std::make_unique<SqliteStore>(path);
}

std::unique_ptr<AccountStore> open_store(const std::string& db) {
  if (db.starts_with("postgresql://") || db.starts_with("postgres://")) {
    return open_postgres_store(db);
  }
  return open_sqlite_store(db);
}

}  // namespace chidon::server
