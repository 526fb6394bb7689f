// The state of every limit is a time point or a count per client; entries that no longer
// change anything are forgotten, so a stream of new addresses can't grow memory for ever.
#include "server/address_limits.h"

#include <algorithm>
#include <utility>

namespace chidon::server {

AddressKey address_key(const boost::asio::ip::address& address) {
  if (address.is_v4()) {
    const auto bytes = address.to_v4().to_bytes();
    return AddressKey(bytes.begin(), bytes.end());
  }
  const boost::asio::ip::address_v6 v6 = address.to_v6();
  if (v6.is_v4_mapped())
    return address_key(boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6));
  const auto bytes = v6.to_bytes();
  return AddressKey(bytes.begin(), bytes.begin() + 8);
}

AddressKey address_key(const boost::asio::ip::tcp::socket& socket) {
  boost::system::error_code ec;
  const auto end = socket.remote_endpoint(ec);
  return ec ? AddressKey() : address_key(end.address());
}

Rate::Rate(unsigned count, Clock::duration period) {
  if (count == 0) return;
  interval_ = std::max<Clock::duration>(period / count, Clock::duration(1));
  period_ = interval_ * count;
}

bool Rate::admit(Clock::time_point& due, Clock::time_point now) const {
  if (unlimited()) return true;
  const Clock::time_point next = std::max(due, now) + interval_;
  if (next - now > period_) return false;
  due = next;
  return true;
}

void AddressRate::set_rate(Rate rate) {
  std::lock_guard lock(mutex_);
  rate_ = rate;
  due_.clear();
}

bool AddressRate::admit(const AddressKey& key, Clock::time_point now) {
  std::lock_guard lock(mutex_);
  if (rate_.unlimited()) return true;
  if (due_.size() >= prune_at_) {
    // An address whose state lies in the past has its whole allowance back: forgetting it
    // changes no answer.
    std::erase_if(due_, [now](const auto& entry) { return entry.second <= now; });
    prune_at_ = std::max(kPruneFloor, due_.size() * 2);
  }
  return rate_.admit(due_[key], now);
}

size_t AddressRate::tracked() const {
  std::lock_guard lock(mutex_);
  return due_.size();
}

ConnectionCount::Slot::Slot(Slot&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}

ConnectionCount::Slot& ConnectionCount::Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->release(key_);
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

ConnectionCount::Slot::~Slot() {
  if (owner_) owner_->release(key_);
}

ConnectionCount::Admission ConnectionCount::admit(AddressKey key) {
  Admission a;
  a.key = std::move(key);
  if (limit_ == 0 || a.key.empty()) return a;
  unsigned now_open = 0;
  {
    std::lock_guard lock(mutex_);
    now_open = ++open_[a.key];
  }
  a.slot = Slot(this, a.key);
  if (now_open > 2 * limit_) {
    a.verdict = Verdict::drop;
  } else if (now_open > limit_) {
    a.verdict = Verdict::refuse;
  }
  return a;
}

unsigned ConnectionCount::open(const AddressKey& key) const {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(key);
  return it == open_.end() ? 0 : it->second;
}

void ConnectionCount::release(const AddressKey& key) {
  std::lock_guard lock(mutex_);
  const auto it = open_.find(key);
  if (it != open_.end() && --it->second == 0) open_.erase(it);
}

}  // namespace chidon::server
