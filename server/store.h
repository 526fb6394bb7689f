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
};

// Milliseconds since the Unix epoch by the system clock.
inline int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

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
};

std::unique_ptr<AccountStore> open_sqlite_store(const std::string& path);
std::unique_ptr<AccountStore> open_postgres_store(const std::string& url);

// A "postgresql://" or "postgres://" URL opens PostgreSQL, anything else is a SQLite path.
std::unique_ptr<AccountStore> open_store(const std::string& db);

}  // namespace chidon::server
