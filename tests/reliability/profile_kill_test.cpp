// A game killed with SIGKILL in the middle of saving its balance, a thousand times: coins.txt
// must always hold a whole number, and it must be the balance before that save or after it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "core/profile.h"
#include "tests/support/harness.h"

namespace chidon::reliability {
namespace {

// What the child tells the parent through shared memory: the balance it read and the one it
// is saving now. Both are written before the save begins.
struct Shared {
  std::atomic<long long> before{0};
  std::atomic<long long> after{0};
  std::atomic<long long> saves{0};
  std::atomic<bool> running{false};
};

[[noreturn]] void save_forever(const std::string& dir, Shared& shared) {
  Profile profile(dir);
  shared.running = true;
  for (long long n = 0;; ++n) {
    const long long balance = profile.number("coins.txt", 500, false);
    // Stakes, refunds and rewards alike: down 50, up 100, up 50.
    const long long next = balance + (n % 3 == 0 ? -50 : n % 3 == 1 ? 100 : 50);
    shared.before = balance;
    shared.after = next;
    profile.save("coins.txt", next);
    ++shared.saves;
  }
}

// The file's text as a whole number, with nothing around it.
std::optional<long long> whole_number(const std::string& text) {
  if (text.empty()) return std::nullopt;
  const size_t digits = text[0] == '-' ? 1 : 0;
  if (text.size() == digits || text.find_first_not_of("0123456789", digits) != std::string::npos)
    return std::nullopt;
  return std::stoll(text);
}

TEST(ProfileKill, CoinsHoldTheOldOrTheNewBalanceAfterEveryKill) {
  test::TempDir dir;
  Profile(dir.path()).save("coins.txt", 500);
  auto* shared = static_cast<Shared*>(
      ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  new (shared) Shared{};

  std::mt19937 random(12345);
  std::uniform_int_distribution<int> delay_us(0, 4000);
  int kept_old = 0, took_new = 0;
  long long saves = 0;
  for (int round = 0; round < 1000; ++round) {
    const long long start = shared->saves;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) save_forever(dir.path(), *shared);
    // Let it get into its loop, then kill it at some moment of a save.
    while (!shared->running) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    std::ifstream in(dir.path() + "/coins.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const std::optional<long long> value = whole_number(text);
    ASSERT_TRUE(value) << "round " << round << ": coins.txt holds \"" << text << "\"";
    const long long before = shared->before, after = shared->after;
    ASSERT_TRUE(*value == before || *value == after)
        << "round " << round << ": " << *value << ", neither " << before << " nor " << after;
    (*value == after ? took_new : kept_old)++;
    saves += shared->saves - start;
    shared->running = false;
  }
  std::printf(
      "1000 kills, %lld saves finished between them; the kill left the old balance %d "
      "times and the new one %d times\n",
      saves, kept_old, took_new);
  ::munmap(shared, sizeof(Shared));
}

}  // namespace
}  // namespace chidon::reliability
