// A real store with a hand on its calls, for the tests of how the server calls it: it counts
// the conditional raises that found the total already changed (two calls for one account that
// raced), and it can hold back the calls for one account until the test lets them go.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "server/store.h"

namespace chidon::server::testing {

class HeldStore final : public AccountStore {
 public:
  explicit HeldStore(std::unique_ptr<AccountStore> real) : real_(std::move(real)) {}

  // Calls for `nickname` wait from now on until release().
  void hold(std::string nickname) {
    std::lock_guard lock(mutex_);
    held_name_ = std::move(nickname);
  }
  void release() {
    {
      std::lock_guard lock(mutex_);
      held_name_.clear();
    }
    changed_.notify_all();
  }
  // Whether a call is waiting in hold within `bound`.
  bool wait_held(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return waiting_ > 0; });
  }
  int lost_races() const {
    std::lock_guard lock(mutex_);
    return lost_races_;
  }

  std::optional<int64_t> insert(std::string_view nickname, std::string_view token_hash,
                                int64_t wins, int64_t raised_at) override {
    pass(nickname);
    return real_->insert(nickname, token_hash, wins, raised_at);
  }
  std::optional<Account> find(std::string_view nickname) override {
    pass(nickname);
    return real_->find(nickname);
  }
  std::optional<int64_t> raise_wins(std::string_view nickname, int64_t from, int64_t to,
                                    int64_t raised_at) override {
    pass(nickname);
    auto reached = real_->raise_wins(nickname, from, to, raised_at);
    if (!reached) {
      std::lock_guard lock(mutex_);
      ++lost_races_;
    }
    return reached;
  }
  std::vector<Account> top(int limit) override { return real_->top(limit); }
  void begin_group() override { real_->begin_group(); }
  bool group_lost() override { return real_->group_lost(); }
  bool end_group() override { return real_->end_group(); }
  void flush() override { real_->flush(); }
  unsigned connections() const override { return real_->connections(); }
  bool shared() const override { return real_->shared(); }

 private:
  void pass(std::string_view nickname) {
    std::unique_lock lock(mutex_);
    if (held_name_.empty() || held_name_ != nickname) return;
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return held_name_ != nickname; });
    --waiting_;
  }

  std::unique_ptr<AccountStore> real_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string held_name_;
  int waiting_ = 0;
  int lost_races_ = 0;
};

}  // namespace chidon::server::testing
