// The Account service's answers (/getservers, /nickname/, /gettop, /update/) and the
// token rule, apart from HTTP itself so that any transport can serve them.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "net/protocol/account_paths.h"
#include "server/address_limits.h"
#include "server/moderation.h"
#include "server/options.h"
#include "server/store.h"

namespace chidon::server {

using protocol::kTokenHeader;

inline constexpr int kTopSize = 100;

struct HttpAnswer {
  unsigned status = 200;
  std::string_view content_type = "text/plain; charset=utf-8";
  std::shared_ptr<const std::string> body;
  std::string token;  // sent in kTokenHeader when not empty; never logged
};

enum class PlayVerdict { allowed, forbidden, banned, too_many, unavailable };

struct PlayAdmission {
  PlayVerdict verdict = PlayVerdict::forbidden;
  std::string claimed_token;  // a guest name claimed by this handshake: its new token
};

class StoreExecutor;

class AccountService {
 public:
  AccountService(AccountStore& store, const std::vector<std::string>& servers,
                 ReportBound reports = {});

  // The answer to a GET of `target`; `authorization` is the Authorization header's value, and
  // `from` the client's address when the per-address limits apply to it.
  HttpAnswer get(std::string_view target, std::string_view authorization,
                 const AddressKey* from = nullptr);

  // The answers of get() and may_play() with the store's part on `store`'s threads, `done`
  // running on `loop`; answers that need no store come at once. Without an executor (set by
  // use_executor) they are the calls above, made in place.
  void use_executor(StoreExecutor& store);
  void get(std::string_view target, std::string_view authorization, const AddressKey* from,
           boost::asio::any_io_executor loop, std::function<void(HttpAnswer)> done);
  void may_play(std::string_view nickname, std::string_view token, const AddressKey* from,
                boost::asio::any_io_executor loop, std::function<void(PlayAdmission)> done);

  // /nickname/ requests allowed per address per minute (0: no limit). Each one registers a name
  // when it is free, so the limit is what stands between one client and every short name.
  void set_nickname_checks_per_minute(unsigned count);

  // Whether `nickname` may play with `token` (empty: none brought): a registered name only with
  // its own, a free guest name by claiming it (counted against `from`'s allowance of
  // /nickname/ checks), any other name never.
  PlayAdmission may_play(std::string_view nickname, std::string_view token,
                         const AddressKey* from = nullptr);

  // A win the match server saw: `nickname` won a match that just ended. The first is called at
  // once (it only notes the win), the second from wherever the store may be called, after it.
  void expect_witnessed_win(const std::string& nickname);
  void record_witnessed_win(const std::string& nickname);

  // Reads the top list afresh from the store, for stores that other hosts write to.
  void reload_top();

  std::shared_ptr<const std::string> top_body() const;

  // Names containing one of these are refused by /nickname/ as taken ones are.
  void set_blocked_words(BlockedWords words);
  // Reads the top list afresh when an operator changed names since the last look (chidon-admin
  // writes to the store through a connection of its own).
  void reload_if_moderated();

 private:
  HttpAnswer register_nickname(std::string_view name, const AddressKey* from);
  HttpAnswer update(std::string_view name, std::string_view wins, std::string_view authorization,
                    const AddressKey* from);
  // Registers a free guest name with a new token; nullopt when someone took it first.
  std::optional<std::string> claim_guest(std::string_view name, int64_t wins);
  int64_t now_ms() const;
  // How many wins a report may add to an account last raised by a report at `raised_at`.
  int64_t reportable_wins(int64_t raised_at, int64_t now) const;
  // Folds one account's new total into the cached top list.
  void note_wins(std::string_view nickname, int64_t wins, int64_t reached);
  void publish_top();  // with top_mutex_ held

  // Wins noted but not yet in the store: a report that overtakes its match's own record must
  // not count the same win again.
  int64_t pending_witnessed(std::string_view nickname) const;
  mutable std::mutex pending_mutex_;
  std::map<std::string, int64_t, std::less<>> pending_;

  AccountStore& store_;
  StoreExecutor* executor_ = nullptr;
  ReportBound reports_;
  AddressRate nickname_checks_{Rate(0, std::chrono::minutes(1))};
  std::shared_ptr<const std::string> servers_body_;
  mutable std::mutex top_mutex_;
  std::vector<Account> top_;  // best first
  std::shared_ptr<const std::string> top_body_;
  // Hidden, banned and reserved names: a win of theirs must not bring them back to the list.
  std::set<std::string, std::less<>> unlisted_;
  BlockedWords blocked_;
  std::atomic<int64_t> moderation_seen_{-1};
};

}  // namespace chidon::server
