// The account store: nicknames, token hashes and win totals, in SQLite (one host) or
// PostgreSQL (several hosts sharing one store). Every method is safe from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace chidon::server {

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Account {
  std::string nickname;
  std::string token_hash;
  int64_t wins = 0;
  // Rises with every change of any account's wins: the lower of two equal totals was
  // reached first.
  int64_t reached = 0;
  // Wall-clock milliseconds of the last raise a win report made, or of the account's making:
  // reports are bounded by the time since. The match server's own records leave it as it is.
  int64_t raised_at = 0;
  // Set by an operator (chidon-admin ban): read with the token, so that refusing a banned name
  // costs no query of its own.
  bool banned = false;
};

// Milliseconds since the Unix epoch by the system clock.
inline int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

struct Standing;
struct AccountRow;
struct AuditEntry;
enum class ModerationResult;

class AccountStore {
 public:
  virtual ~AccountStore() = default;

  // Adds an account; its reached mark, or nullopt when the nickname is taken.
  virtual std::optional<int64_t> insert(std::string_view nickname, std::string_view token_hash,
                                        int64_t wins, int64_t raised_at) = 0;
  virtual std::optional<Account> find(std::string_view nickname) = 0;
  // Sets the wins from `from` to `to`, and raised_at, only while the wins still are `from`, so
  // that two hosts racing on one account never both apply; the new reached mark, or nullopt.
  // raised_at never changes without the wins, so the check on the wins covers it too.
  virtual std::optional<int64_t> raise_wins(std::string_view nickname, int64_t from, int64_t to,
                                            int64_t raised_at) = 0;
  // Accounts with at least one win: most wins first, then the earlier to reach them.
  // `token_hash` is left empty.
  virtual std::vector<Account> top(int limit) = 0;
  // Calls one thread makes between begin_group() and end_group() share one transaction, so that
  // what gathered meanwhile costs one commit. group_lost() tells that an error ended it early
  // (later calls would commit on their own); end_group() commits, and says whether the group's
  // writes were kept. A store whose every call commits by itself has nothing to group.
  virtual void begin_group() {}
  virtual bool group_lost() { return false; }
  virtual bool end_group() { return true; }
  // Makes everything written so far durable; called at shutdown.
  virtual void flush() = 0;
  // How many calls it serves at once (its connections); one thread of calls each.
  virtual unsigned connections() const { return 1; }
  // Whether other processes may write to the same accounts.
  virtual bool shared() const = 0;

  // Moderation (see the block below). A store that keeps none (an in-memory one) has decided
  // nothing about any name and refuses every change.
  // Gives a name handed back, while its time runs, the token `token_hash`; false otherwise.
  virtual bool take_handed_back(std::string_view nickname, std::string_view token_hash,
                                int64_t now_ms);
  // Names the top list leaves out: hidden, banned, and the old names of renamed accounts.
  virtual std::vector<std::string> unlisted();
  // Rises with every operator's change, so that a server sees one made by another process.
  virtual int64_t moderation_mark();
  // Every account (reserved old names included) whose name contains `containing`, by name.
  virtual std::vector<AccountRow> accounts(std::string_view containing);
  // Each change below writes `audit` with it, or neither.
  virtual ModerationResult rename(std::string_view from, std::string_view to,
                                  const AuditEntry& audit);
  virtual ModerationResult hand_back(std::string_view nickname, int64_t until_ms,
                                     const AuditEntry& audit);
  virtual ModerationResult set_hidden(std::string_view nickname, bool hidden,
                                      const AuditEntry& audit);
  virtual ModerationResult set_banned(std::string_view nickname, bool banned,
                                      const AuditEntry& audit);
  virtual void write_audit(const AuditEntry& audit);
  virtual std::vector<AuditEntry> audit_rows();
};

// ---- Moderation: what operators decided about names (chidon-admin), kept beside the accounts.
//
// A renamed account's old name stays behind as a row of its own with no token, no wins and
// `renamed_to` set: /nickname/ finds it taken and no handshake or report can use it. A name
// handed back has no token until the next /nickname/ of it before `handback_until` takes a
// fresh one. Hidden, banned and reserved names are left out of the top list.

struct Standing {
  bool banned = false;
  bool hidden = false;
  std::optional<int64_t> handback_until;  // wall-clock ms; set while a hand-back is open
  std::optional<std::string> renamed_to;  // set on the reserved old name of a renamed account
};

struct AccountRow {
  Account account;  // token_hash empty
  Standing standing;
};

// One operator's change, written in the same transaction as the change. Never a token.
struct AuditEntry {
  int64_t at = 0;  // wall-clock ms
  std::string operator_name;
  std::string command;
  std::string nickname;
  std::string detail;
  std::string reason;
};

enum class ModerationResult { done, no_such_name, name_taken };

// The file beside a SQLite store that every process with the store open holds a shared lock on.
inline std::string store_lock_path(const std::string& sqlite_path) {
  return sqlite_path + ".lock";
}

inline bool AccountStore::take_handed_back(std::string_view, std::string_view, int64_t) {
  return false;
}
inline std::vector<std::string> AccountStore::unlisted() {
  return {};
}
inline int64_t AccountStore::moderation_mark() {
  return 0;
}
inline std::vector<AccountRow> AccountStore::accounts(std::string_view) {
  throw StoreError("this store keeps no moderation");
}
inline ModerationResult AccountStore::rename(std::string_view, std::string_view,
                                             const AuditEntry&) {
  throw StoreError("this store keeps no moderation");
}
inline ModerationResult AccountStore::hand_back(std::string_view, int64_t, const AuditEntry&) {
  throw StoreError("this store keeps no moderation");
}
inline ModerationResult AccountStore::set_hidden(std::string_view, bool, const AuditEntry&) {
  throw StoreError("this store keeps no moderation");
}
inline ModerationResult AccountStore::set_banned(std::string_view, bool, const AuditEntry&) {
  throw StoreError("this store keeps no moderation");
}
inline void AccountStore::write_audit(const AuditEntry&) {
  throw StoreError("this store keeps no moderation");
}
inline std::vector<AuditEntry> AccountStore::audit_rows() {
  throw StoreError("this store keeps no moderation");
}

// ---- end of moderation

std::unique_ptr<AccountStore> open_sqlite_store(const std::string& path);
std::unique_ptr<AccountStore> open_postgres_store(const std::string& url);

// A "postgresql://" or "postgres://" URL opens PostgreSQL, anything else is a SQLite path.
std::unique_ptr<AccountStore> open_store(const std::string& db);

}  // namespace chidon::server
