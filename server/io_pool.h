// The event loops: one io_context per thread, so that a connection's handlers never run
// on two threads at once; connections are dealt out to the loops in turn.
#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "server/options.h"

namespace chidon::server {

// Gives the calling thread `priority`. Neither a niceness nor a slice needs a privilege; where
// setting them fails all the same (an old kernel, a sandbox), the thread keeps the process's
// priority, and the first failure of the process is logged.
void apply_to_this_thread(const ThreadPriority& priority);

class IoPool {
 public:
  // Each loop's thread runs at `priority`.
  explicit IoPool(unsigned loops, ThreadPriority priority = {});
  ~IoPool();
  IoPool(const IoPool&) = delete;
  IoPool& operator=(const IoPool&) = delete;

  void start();
  // Stops every loop and joins its thread; pending handlers are dropped.
  void stop();

  boost::asio::io_context& first() { return *contexts_.front(); }
  boost::asio::io_context& at(size_t loop) { return *contexts_[loop]; }
  boost::asio::io_context& next();
  // The same loop for two connections in a row: players are paired in arrival order, so
  // both sides of most matches share a loop and reach each other without a thread hop.
  boost::asio::io_context& next_of_two();
  size_t size() const { return contexts_.size(); }

 private:
  using Guard = boost::asio::executor_work_guard<boost::asio::io_context::executor_type>;
  std::vector<std::unique_ptr<boost::asio::io_context>> contexts_;
  std::vector<Guard> guards_;
  std::vector<std::thread> threads_;
  ThreadPriority priority_;
  std::atomic<size_t> turn_{0};
  std::atomic<size_t> pair_turn_{0};
};

}  // namespace chidon::server
