// Store threads: a single one groups what has gathered into one transaction; several give each
// account its turn, so that two calls for one account never race.
#include "server/store_executor.h"

#include <algorithm>
#include <chrono>

#include "server/io_pool.h"
#include "server/log.h"

namespace chidon::server {
namespace {

// A group's answers wait for its commit, so a group is kept short enough that the first of its
// calls does not wait long behind the last.
constexpr size_t kMaxGroup = 256;

}  // namespace

StoreExecutor::StoreExecutor(AccountStore& store, unsigned threads, ThreadPriority priority)
    : store_(store), grouped_(threads <= 1) {
  for (unsigned i = 0; i < std::max(1u, threads); ++i) {
    threads_.emplace_back([this, priority] {
      apply_to_this_thread(priority);
      serve();
    });
  }
}

StoreExecutor::~StoreExecutor() {
  stop();
}

void StoreExecutor::run(std::string key, std::function<void()> work,
                        std::optional<StoreCall> call) {
  Job job;
  job.key = std::move(key);
  job.call = call;
  job.work = std::move(work);
  submit(std::move(job));
}

void StoreExecutor::on_lost_group(std::function<void()> resync) {
  std::lock_guard lock(mutex_);
  resync_ = std::move(resync);
}

void StoreExecutor::submit(Job job) {
  {
    std::unique_lock lock(mutex_);
    if (!stopping_) {
      if (!grouped_ && !job.key.empty()) {
        auto [turn, first] = turns_.try_emplace(job.key);
        if (!first) {
          turn->second.push_back(std::move(job));
          return;
        }
      }
      ready_.push_back(std::move(job));
      lock.unlock();
      wake_.notify_one();
      return;
    }
  }
  send_answer(job, false);
}

void StoreExecutor::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  // Every write already posted (a witnessed win among them) is in before the store is flushed.
  const auto start = std::chrono::steady_clock::now();
  try {
    store_.flush();
  } catch (const std::exception& e) {
    log_line(std::string("store error: ") + e.what());
  }
  metrics().store_seconds[static_cast<size_t>(StoreCall::flush)].observe(
      std::chrono::steady_clock::now() - start);
}

void StoreExecutor::work_on(Job& job) {
  // Every call of the store passes here, so its latency figures are taken here: the time of
  // the work, not of its wait in the queue, as an operator sizing the store needs.
  const auto start = std::chrono::steady_clock::now();
  try {
    job.work();
  } catch (const std::exception& e) {
    log_line(std::string("store error: ") + e.what());
  }
  if (job.call) {
    metrics().store_seconds[static_cast<size_t>(*job.call)].observe(
        std::chrono::steady_clock::now() - start);
  }
}

void StoreExecutor::serve() {
  std::vector<Job> group;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // Stopping still drains: a job taken in waits behind its key, and goes when released.
      wake_.wait(lock, [this] { return !ready_.empty() || (stopping_ && turns_.empty()); });
      if (ready_.empty()) return;
      const size_t n = grouped_ ? std::min(ready_.size(), kMaxGroup) : 1;
      for (size_t i = 0; i < n; ++i) {
        group.push_back(std::move(ready_.front()));
        ready_.pop_front();
      }
    }
    if (grouped_) {
      run_group(group);
    } else {
      run_one(group.front());
      std::lock_guard lock(mutex_);
      release(group.front().key);
    }
    group.clear();
    // The last job of a stopping executor lets the other threads see that all is done.
    wake_.notify_all();
  }
}

void StoreExecutor::run_one(Job& job) {
  work_on(job);
  send_answer(job, true);
}

void StoreExecutor::send_answer(Job& job, bool committed) {
  if (!job.answer) return;
  if (!job.answer_on) return job.answer(committed);
  boost::asio::post(*job.answer_on,
                    [reply = std::move(job.answer), committed]() mutable { reply(committed); });
}

void StoreExecutor::send_answers(std::vector<Job>& jobs, size_t count, bool committed) {
  // A few loops at most: a list searched in turn beats a map.
  std::vector<std::pair<boost::asio::any_io_executor, std::vector<std::function<void(bool)>>>>
      by_loop;
  for (size_t i = 0; i < count; ++i) {
    Job& job = jobs[i];
    if (!job.answer) continue;
    if (!job.answer_on) {
      job.answer(committed);
      continue;
    }
    auto loop = std::find_if(by_loop.begin(), by_loop.end(),
                             [&](const auto& entry) { return entry.first == *job.answer_on; });
    if (loop == by_loop.end()) loop = by_loop.insert(by_loop.end(), {*job.answer_on, {}});
    loop->second.push_back(std::move(job.answer));
  }
  for (auto& [loop, answers] : by_loop) {
    boost::asio::post(loop, [answers = std::move(answers), committed]() mutable {
      for (auto& reply : answers) reply(committed);
    });
  }
}

void StoreExecutor::run_group(std::vector<Job>& group) {
  size_t ran = 0;
  bool committed = false;
  try {
    store_.begin_group();
  } catch (const std::exception& e) {
    // No group to run in (the file is locked or gone): every call is answered as a failure.
    log_line(std::string("store error: ") + e.what());
    send_answers(group, group.size(), false);
    return;
  }
  try {
    for (; ran < group.size() && !store_.group_lost(); ++ran) work_on(group[ran]);
    committed = store_.end_group();
  } catch (const std::exception& e) {
    log_line(std::string("store error: ") + e.what());
  }
  send_answers(group, ran, committed);
  if (!committed) {
    std::function<void()> resync;
    {
      std::lock_guard lock(mutex_);
      resync = resync_;
      // What the lost group did not reach runs in the next one, still ahead of later work; a
      // group that ran nothing gives up on the rest, so that a broken store cannot loop.
      for (size_t i = group.size(); ran > 0 && i-- > ran;) ready_.push_front(std::move(group[i]));
    }
    if (ran == 0) send_answers(group, group.size(), false);
    try {
      if (resync) resync();
    } catch (const std::exception& e) {
      log_line(std::string("store error: ") + e.what());
    }
  }
}

void StoreExecutor::release(const std::string& key) {
  if (key.empty()) return;
  const auto turn = turns_.find(key);
  if (turn == turns_.end()) return;
  if (turn->second.empty()) {
    turns_.erase(turn);
  } else {
    ready_.push_back(std::move(turn->second.front()));
    turn->second.pop_front();
  }
}

}  // namespace chidon::server
