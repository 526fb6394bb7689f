// One thread per io_context.
#include "server/io_pool.h"

namespace chidon::server {

IoPool::IoPool(unsigned loops) {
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
    threads_.emplace_back([c = context.get()] { c->run(); });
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
