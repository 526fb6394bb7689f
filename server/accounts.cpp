// Account service rules: names are checked before the store sees them, a win report never
// lowers a total nor raises it faster than matches can be played, and every name needs its
// owner's token.
#include "server/accounts.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

#include "net/protocol/account_paths.h"
#include "net/protocol/match_paths.h"
#include "server/log.h"
#include "server/names.h"
#include "server/store_executor.h"
#include "server/tokens.h"

namespace chidon::server {
namespace {

std::shared_ptr<const std::string> text(std::string body) {
  return std::make_shared<const std::string>(std::move(body));
}

HttpAnswer answer(unsigned status, std::string body) {
  return HttpAnswer{status, "text/plain; charset=utf-8", text(std::move(body)), {}};
}

bool better(const Account& a, const Account& b) {
  return a.wins != b.wins ? a.wins > b.wins : a.reached < b.reached;
}

}  // namespace

AccountService::AccountService(AccountStore& store, const std::vector<std::string>& servers,
                               ReportBound reports)
    : store_(store), reports_(std::move(reports)) {
  servers_body_ = text(nlohmann::json{{"servers", servers}}.dump());
  reload_top();
}

void AccountService::set_nickname_checks_per_minute(unsigned count) {
  nickname_checks_.set_rate(Rate(count, std::chrono::minutes(1)));
}

HttpAnswer AccountService::get(std::string_view target, std::string_view authorization,
                               const AddressKey* from) {
  // The hall of fame is asked for most often, and its answer is ready.
  if (target == protocol::kTopPath) return HttpAnswer{200, "application/json", top_body(), {}};
  if (target.find_first_of("?#") != std::string_view::npos) return answer(404, "Not Found");
  auto segments = protocol::split_path(target);
  if (!segments) return answer(400, "Bad Request");
  const auto request = protocol::parse_account_segments(std::move(*segments));
  if (!request) return answer(404, "Not Found");
  using Kind = protocol::AccountRequest::Kind;
  try {
    switch (request->kind) {
      case Kind::servers:
        return HttpAnswer{200, "application/json", servers_body_, {}};
      case Kind::top:
        return HttpAnswer{200, "application/json", top_body(), {}};
      case Kind::nickname:
        return register_nickname(request->name, from);
      case Kind::update:
        return update(request->name, request->wins, authorization, from);
    }
  } catch (const StoreError& e) {
    log_line(std::string("store error: ") + e.what());
    return answer(503, "Service Unavailable");
  }
  return answer(404, "Not Found");
}

void AccountService::use_executor(StoreExecutor& store) {
  executor_ = &store;
}

void AccountService::get(std::string_view target, std::string_view authorization,
                         const AddressKey* from, boost::asio::any_io_executor loop,
                         std::function<void(HttpAnswer)> done) {
  // Only /nickname/ and /update/ reach the store; their name is the account whose turn it is.
  std::optional<protocol::AccountRequest> request;
  if (executor_ && target != protocol::kTopPath &&
      target.find_first_of("?#") == std::string_view::npos) {
    if (auto segments = protocol::split_path(target)) {
      request = protocol::parse_account_segments(std::move(*segments));
    }
  }
  using Kind = protocol::AccountRequest::Kind;
  if (!request || (request->kind != Kind::nickname && request->kind != Kind::update)) {
    return done(get(target, authorization, from));
  }
  std::optional<AddressKey> address;
  if (from) address = *from;
  executor_->run<HttpAnswer>(
      std::string(request->name),
      request->kind == Kind::nickname ? StoreCall::insert : StoreCall::raise_wins,
      [this, target = std::string(target), authorization = std::string(authorization),
       address = std::move(address)] {
        return get(target, authorization, address ? &*address : nullptr);
      },
      answer(503, "Service Unavailable"), std::move(loop), std::move(done));
}

void AccountService::may_play(std::string_view nickname, std::string_view token,
                              const AddressKey* from, boost::asio::any_io_executor loop,
                              std::function<void(PlayAdmission)> done) {
  if (!executor_) return done(may_play(nickname, token, from));
  std::optional<AddressKey> address;
  if (from) address = *from;
  executor_->run<PlayAdmission>(
      std::string(nickname), StoreCall::find,
      [this, nickname = std::string(nickname), token = std::string(token),
       address = std::move(address)] {
        return may_play(nickname, token, address ? &*address : nullptr);
      },
      PlayAdmission{PlayVerdict::unavailable, {}}, std::move(loop), std::move(done));
}

HttpAnswer AccountService::register_nickname(std::string_view name, const AddressKey* from) {
  // Counted before the name is even looked at: probing for taken names is what is limited.
  if (from && !nickname_checks_.admit(*from, Clock::now())) {
    return answer(429, "Too Many Requests");
  }
  if (!is_registrable_nickname(name)) return answer(400, "False");
  // Told apart from a taken name by nothing, so that probing learns no more than that.
  if (blocked_.found_in(name)) return answer(409, "False");
  std::string token = new_token();
  if (!store_.insert(name, token_hash(token), 0, now_ms()) &&
      !store_.take_handed_back(name, token_hash(token), now_ms())) {
    return answer(409, "False");
  }
  HttpAnswer a = answer(200, "True");
  a.token = std::move(token);
  return a;
}

std::optional<std::string> AccountService::claim_guest(std::string_view name, int64_t wins) {
  std::string token = new_token();
  const std::optional<int64_t> reached = store_.insert(name, token_hash(token), wins, now_ms());
  if (!reached) return std::nullopt;
  note_wins(name, wins, *reached);
  return token;
}

HttpAnswer AccountService::update(std::string_view name, std::string_view wins_text,
                                  std::string_view authorization, const AddressKey* from) {
  const std::optional<int64_t> wins = parse_wins(wins_text);
  if (!is_player_name(name) || !wins) return answer(400, "Bad Request");

  // A failed try means another request changed this account first; totals only rise and the
  // claim bounds them, so trying again soon ends. A report given up on would be a lost win.
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::optional<Account> account = store_.find(name);
    if (!account) {
      // Only a guest's name becomes an account with its first report: guests never register.
      // Any other free name is claimed through /nickname/, whose per-address limit would be
      // bypassed here.
      if (!is_guest_name(name)) return answer(403, "Forbidden");
      // A claim takes a name as a registration does, so it is counted as one.
      if (attempt == 0 && from && !nickname_checks_.admit(*from, Clock::now())) {
        return answer(429, "Too Many Requests");
      }
      const int64_t first = std::min<int64_t>(*wins, 1);
      std::optional<std::string> token = claim_guest(name, first);
      if (!token) continue;
      HttpAnswer a = answer(200, std::to_string(first));
      a.token = std::move(*token);
      return a;
    }
    const std::string_view token = protocol::bearer_token(authorization);
    if (token.empty() || !token_matches(token, account->token_hash)) {
      return answer(403, "Forbidden");
    }
    if (account->banned) return answer(403, "Forbidden");
    // A win the match server saw but has not yet written is in the total already: the report
    // of the same match must not add it a second time.
    const int64_t pending = pending_witnessed(name);
    const int64_t total = account->wins + pending;
    if (*wins <= total) return answer(200, std::to_string(total));
    // A report may bring wins whose own reports were lost, but no more than matches against the
    // simulated opponent could have been played since the last raise a report made: the wins
    // that report counted were played before it, every later one after it. So the raise starts
    // the time afresh; carrying unused time over would let an idle account bank a jump.
    const int64_t now = now_ms();
    const int64_t added = std::min(*wins - total, reportable_wins(account->raised_at, now));
    if (added <= 0) return answer(200, std::to_string(total));
    const int64_t next = total + added - pending;
    if (const auto reached = store_.raise_wins(name, account->wins, next, now)) {
      note_wins(name, next, *reached);
      return answer(200, std::to_string(next + pending));
    }
  }
  return answer(503, "Service Unavailable");
}

PlayAdmission AccountService::may_play(std::string_view nickname, std::string_view token,
                                       const AddressKey* from) {
  try {
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (const std::optional<Account> account = store_.find(nickname)) {
        const bool own = !token.empty() && token_matches(token, account->token_hash);
        if (!own) return {PlayVerdict::forbidden, {}};
        if (account->banned) return {PlayVerdict::banned, {}};
        return {PlayVerdict::allowed, {}};
      }
      // Every other name is registered before it plays; only a guest's is taken on first use.
      if (!is_guest_name(nickname)) return {PlayVerdict::forbidden, {}};
      if (attempt == 0 && from && !nickname_checks_.admit(*from, Clock::now())) {
        return {PlayVerdict::too_many, {}};
      }
      // A token for a guest name nobody holds (a store started afresh) proves nothing: the
      // name is claimed anew and the device gets the new token.
      if (std::optional<std::string> claimed = claim_guest(nickname, 0)) {
        return {PlayVerdict::allowed, std::move(*claimed)};
      }
      // Another device claimed it a moment ago: it is now a registered name like any other.
    }
    return {PlayVerdict::forbidden, {}};
  } catch (const StoreError& e) {
    log_line(std::string("store error: ") + e.what());
    return {PlayVerdict::unavailable, {}};
  }
}

int64_t AccountService::now_ms() const {
  return reports_.wall_clock_ms ? reports_.wall_clock_ms() : wall_clock_ms();
}

int64_t AccountService::reportable_wins(int64_t raised_at, int64_t now) const {
  const int64_t per_match = reports_.per_match.count();
  if (per_match <= 0) return std::numeric_limits<int64_t>::max();
  return now > raised_at ? (now - raised_at) / per_match : 0;
}

void AccountService::expect_witnessed_win(const std::string& nickname) {
  std::lock_guard lock(pending_mutex_);
  ++pending_[nickname];
}

int64_t AccountService::pending_witnessed(std::string_view nickname) const {
  std::lock_guard lock(pending_mutex_);
  const auto it = pending_.find(nickname);
  return it == pending_.end() ? 0 : it->second;
}

void AccountService::record_witnessed_win(const std::string& nickname) {
  try {
    // Two hosts may raise the same account at once; the raise applies only to the total read.
    for (int attempt = 0; attempt < 1000; ++attempt) {
      const std::optional<Account> account = store_.find(nickname);
      if (!account) break;  // every player's name is held before it plays
      // A witnessed win is no report's: the time that bounds reports runs on.
      if (const auto reached =
              store_.raise_wins(nickname, account->wins, account->wins + 1, account->raised_at)) {
        note_wins(nickname, account->wins + 1, *reached);
        break;
      }
    }
  } catch (const StoreError& e) {
    log_line(std::string("store error: ") + e.what());
  }
  std::lock_guard lock(pending_mutex_);
  const auto it = pending_.find(nickname);
  if (it != pending_.end() && --it->second <= 0) pending_.erase(it);
}

void AccountService::reload_top() {
  std::vector<std::string> unlisted = store_.unlisted();
  std::vector<Account> fresh = store_.top(kTopSize);
  std::lock_guard lock(top_mutex_);
  unlisted_ = std::set<std::string, std::less<>>(unlisted.begin(), unlisted.end());
  top_ = std::move(fresh);
  publish_top();
}

void AccountService::set_blocked_words(BlockedWords words) {
  blocked_ = std::move(words);
}

void AccountService::reload_if_moderated() {
  const int64_t mark = store_.moderation_mark();
  if (mark == moderation_seen_.load()) return;
  reload_top();  // when it fails, the next look tries again
  moderation_seen_ = mark;
}

std::shared_ptr<const std::string> AccountService::top_body() const {
  std::lock_guard lock(top_mutex_);
  return top_body_;
}

void AccountService::note_wins(std::string_view nickname, int64_t wins, int64_t reached) {
  if (wins <= 0) return;
  std::lock_guard lock(top_mutex_);
  if (unlisted_.contains(nickname)) return;
  auto it = std::find_if(top_.begin(), top_.end(),
                         [&](const Account& a) { return a.nickname == nickname; });
  if (it != top_.end()) {
    // A slower thread may bring an older total after a newer one.
    if (it->reached > reached) return;
    it->wins = wins;
    it->reached = reached;
  } else {
    const Account entry{std::string(nickname), {}, wins, reached};
    if (top_.size() >= static_cast<size_t>(kTopSize) && !better(entry, top_.back())) return;
    top_.push_back(entry);
  }
  // Totals only ever rise, so an account outside the list can enter it only through a
  // change that passes here: the list stays exact without reading the store.
  std::stable_sort(top_.begin(), top_.end(), better);
  if (top_.size() > static_cast<size_t>(kTopSize)) top_.resize(kTopSize);
  publish_top();
}

void AccountService::publish_top() {
  nlohmann::json users = nlohmann::json::array();
  for (const Account& a : top_) users.push_back({{"nickname", a.nickname}, {"wins", a.wins}});
  top_body_ = text(nlohmann::json{{"users", users}}.dump());
}

}  // namespace chidon::server
