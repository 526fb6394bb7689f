// The per-client limits as plain rules in virtual time: how many events a rate lets through and
// when it lets the next one, which addresses count as one client, and the connection verdicts.
#include <gtest/gtest.h>

#include "server/address_limits.h"

namespace chidon::server {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address;

const Clock::time_point t0 = Clock::time_point{} + 1000h;

TEST(RateTest, ABurstOfTheWholeAllowanceThenOneEveryShare) {
  // 200 a minute: one every 300 ms once the first 200 are spent.
  const Rate rate(200, 1min);
  struct Step {
    Clock::duration at;
    int tries;
    int admitted;
  };
  const std::vector<Step> steps = {
      {0ms, 200, 200},       // the whole allowance at once
      {0ms, 1, 0},           // and not one more
      {299ms, 1, 0},         // a share is 300 ms
      {300ms, 2, 1},         // one share back
      {60'300ms, 250, 200},  // a quiet minute gives all of it back, no more
  };
  Clock::time_point due{};
  for (const Step& s : steps) {
    int admitted = 0;
    for (int i = 0; i < s.tries; ++i) admitted += rate.admit(due, t0 + s.at);
    EXPECT_EQ(admitted, s.admitted)
        << "at " << std::chrono::duration_cast<std::chrono::milliseconds>(s.at).count() << " ms";
  }
}

TEST(RateTest, NoCountIsNoLimit) {
  const Rate rate(0, 1s);
  Clock::time_point due{};
  for (int i = 0; i < 100'000; ++i) ASSERT_TRUE(rate.admit(due, t0));
}

TEST(RateTest, MessagesPerSecondEdge) {
  const Rate rate(50, 1s);
  Clock::time_point due{};
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(rate.admit(due, t0));
  EXPECT_FALSE(rate.admit(due, t0 + 19ms));
  EXPECT_TRUE(rate.admit(due, t0 + 20ms));
  // Steady at the limit, a message every 20 ms, is never refused.
  for (int i = 2; i < 500; ++i) ASSERT_TRUE(rate.admit(due, t0 + i * 20ms)) << i;
}

TEST(AddressTest, OneClientPerIpv4AddressAndPerIpv6Block) {
  const auto key = [](const char* a) { return address_key(make_address(a)); };
  EXPECT_EQ(key("127.0.0.1"), key("::ffff:127.0.0.1"));
  EXPECT_NE(key("127.0.0.1"), key("127.0.0.2"));
  EXPECT_EQ(key("2001:db8:1:2::1"), key("2001:db8:1:2:ffff::9"));
  EXPECT_NE(key("2001:db8:1:2::1"), key("2001:db8:1:3::1"));
  EXPECT_NE(key("::1"), key("127.0.0.1"));
}

TEST(AddressTest, EachAddressHasItsOwnAllowance) {
  AddressRate checks(Rate(3, 1min));
  const AddressKey one = address_key(make_address("127.0.0.1"));
  const AddressKey two = address_key(make_address("127.0.0.2"));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(checks.admit(one, t0));
  EXPECT_FALSE(checks.admit(one, t0));
  EXPECT_TRUE(checks.admit(two, t0));
  EXPECT_TRUE(checks.admit(one, t0 + 20s));
}

TEST(AddressTest, AddressesWithTheirWholeAllowanceBackAreForgotten) {
  AddressRate checks(Rate(1, 1s));
  for (uint32_t i = 0; i < 10'000; ++i) {
    ASSERT_TRUE(checks.admit(address_key(boost::asio::ip::address_v4(i)), t0 + i * 1ms));
  }
  // Only the last second's addresses still owe anything.
  EXPECT_LE(checks.tracked(), 4096u);
  EXPECT_FALSE(checks.admit(address_key(boost::asio::ip::address_v4(9'999)), t0 + 10s));
}

TEST(ConnectionCountTest, OverTheLimitRefusedFarOverDroppedAndPlacesComeBack) {
  ConnectionCount count(2);
  const AddressKey one = address_key(make_address("127.0.0.1"));
  const AddressKey two = address_key(make_address("127.0.0.2"));
  using V = ConnectionCount::Verdict;
  std::vector<ConnectionCount::Admission> held;
  for (V expected : {V::ok, V::ok, V::refuse, V::refuse, V::drop}) {
    held.push_back(count.admit(one));
    EXPECT_EQ(held.back().verdict, expected) << held.size();
  }
  EXPECT_EQ(count.admit(two).verdict, V::ok);
  EXPECT_EQ(count.open(two), 0u);  // that admission was not kept
  held.erase(held.begin(), held.begin() + 4);
  EXPECT_EQ(count.open(one), 1u);
  EXPECT_EQ(count.admit(one).verdict, V::ok);
  held.clear();
  EXPECT_EQ(count.open(one), 0u);
}

TEST(ConnectionCountTest, NoLimitCountsNothing) {
  ConnectionCount count(0);
  const AddressKey one = address_key(make_address("127.0.0.1"));
  std::vector<ConnectionCount::Admission> held;
  for (int i = 0; i < 1000; ++i) {
    held.push_back(count.admit(one));
    ASSERT_EQ(held.back().verdict, ConnectionCount::Verdict::ok);
  }
  EXPECT_EQ(count.open(one), 0u);
}

}  // namespace
}  // namespace chidon::server
