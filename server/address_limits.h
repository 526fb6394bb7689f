// Limits that keep one client from taking more than its share of the server: a rate per
// address (nickname checks), a rate per connection (messages) and open connections per address.
#pragma once

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <mutex>
#include <string>
#include <unordered_map>

namespace chidon::server {

using Clock = std::chrono::steady_clock;

// Who a limit counts against: an IPv4 address (or an IPv4-mapped one) whole, an IPv6 address
// by its /64, the block that one subscriber is usually given.
using AddressKey = std::string;
AddressKey address_key(const boost::asio::ip::address& address);
// The far end's key; empty when the socket has none any more (the peer is already gone).
AddressKey address_key(const boost::asio::ip::tcp::socket& socket);

// At most `count` events in any `period`, all of them at once if they come at once (a generic
// cell rate algorithm: one time point of state per client, no timers). A count of 0 is no limit.
class Rate {
 public:
  Rate(unsigned count, Clock::duration period);
  bool unlimited() const { return interval_ == Clock::duration::zero(); }
  // Whether one more event at `now` fits; `due` is the client's state, moved on when it does.
  bool admit(Clock::time_point& due, Clock::time_point now) const;

 private:
  Clock::duration interval_{}, period_{};
};

// One Rate per address, shared by every loop.
class AddressRate {
 public:
  explicit AddressRate(Rate rate) : rate_(rate) {}
  void set_rate(Rate rate);
  bool admit(const AddressKey& key, Clock::time_point now);
  size_t tracked() const;

 private:
  Rate rate_;
  mutable std::mutex mutex_;
  std::unordered_map<AddressKey, Clock::time_point> due_;
  size_t prune_at_ = kPruneFloor;
  static constexpr size_t kPruneFloor = 4096;
};

// Open connections per address, shared by every loop. A connection over the limit is answered
// 429 and closed; one far over it (twice the limit) is closed at once, so that refusing costs
// no more than the limit allows.
class ConnectionCount {
 public:
  enum class Verdict { ok, refuse, drop };

  // Holds one connection's place in the count until it is destroyed.
  class Slot {
   public:
    Slot() = default;
    Slot(Slot&& other) noexcept;
    Slot& operator=(Slot&& other) noexcept;
    ~Slot();

   private:
    friend class ConnectionCount;
    Slot(ConnectionCount* owner, AddressKey key) : owner_(owner), key_(std::move(key)) {}
    ConnectionCount* owner_ = nullptr;
    AddressKey key_;
  };

  struct Admission {
    Verdict verdict = Verdict::ok;
    AddressKey key;
    Slot slot;
  };

  explicit ConnectionCount(unsigned limit) : limit_(limit) {}
  Admission admit(const boost::asio::ip::tcp::socket& socket) { return admit(address_key(socket)); }
  Admission admit(AddressKey key);
  unsigned open(const AddressKey& key) const;

 private:
  void release(const AddressKey& key);

  unsigned limit_;
  mutable std::mutex mutex_;
  std::unordered_map<AddressKey, unsigned> open_;
};

}  // namespace chidon::server
