// One thread per io_context, and what a thread does to give way to the others.
#include "server/io_pool.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

#include "server/log.h"

namespace chidon::server {
namespace {

// The kernel's struct sched_attr (linux/sched/types.h, which clashes with glibc's sched.h).
struct SchedAttr {
  uint32_t size;
  uint32_t sched_policy;
  uint64_t sched_flags;
  int32_t sched_nice;
  uint32_t sched_priority;
  uint64_t sched_runtime;  // SCHED_OTHER: the slice asked for (Linux 6.12 on; earlier ignored)
  uint64_t sched_deadline;
  uint64_t sched_period;
  uint32_t sched_util_min;
  uint32_t sched_util_max;
};

}  // namespace

void apply_to_this_thread(const ThreadPriority& priority) {
  if (priority.nice <= 0 && priority.slice.count() <= 0) return;
  // PRIO_PROCESS with a thread's id is that thread alone, as pid 0 of sched_setattr is.
  const auto self = static_cast<id_t>(gettid());
  errno = 0;
  const int got = getpriority(PRIO_PROCESS, self);
  const int now = errno == 0 ? got : 0;
  const int nice = std::min(19, now + std::max(0, priority.nice));
  SchedAttr attr{};
  attr.size = sizeof attr;
  attr.sched_policy = SCHED_OTHER;
  attr.sched_nice = nice;
  attr.sched_runtime = static_cast<uint64_t>(priority.slice.count()) * 1000;
  if (syscall(SYS_sched_setattr, 0, &attr, 0) == 0) return;
  std::string failed = std::string("sched_setattr: ") + std::strerror(errno);
  // Without sched_setattr the slice is the kernel's, but a niceness can still be had.
  if (priority.nice > 0 && setpriority(PRIO_PROCESS, self, nice) == 0) return;
  if (priority.nice > 0) failed += std::string(", setpriority: ") + std::strerror(errno);
  static std::once_flag said;
  std::call_once(said,
                 [&failed] { log_line("a thread runs at the process's own priority: " + failed); });
}

IoPool::IoPool(unsigned loops, ThreadPriority priority) : priority_(priority) {
  for (unsigned i = 0; i < std::max(1u, loops); ++i) {
    contexts_.push_back(std::make_unique<boost::asio::io_context>(1));
  }
}

IoPool::~IoPool() {
  stop();
}

void IoPool::start() {
  for (auto& context : contexts_) {
    guards_.emplace_back(context->get_executor());
    threads_.emplace_back([c = context.get(), priority = priority_] {
      apply_to_this_thread(priority);
      c->run();
    });
  }
}

void IoPool::stop() {
  guards_.clear();
  for (auto& context : contexts_) context->stop();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

boost::asio::io_context& IoPool::next() {
  return *contexts_[turn_.fetch_add(1, std::memory_order_relaxed) % contexts_.size()];
}

boost::asio::io_context& IoPool::next_of_two() {
  return *contexts_[pair_turn_.fetch_add(1, std::memory_order_relaxed) / 2 % contexts_.size()];
}

}  // namespace chidon::server
