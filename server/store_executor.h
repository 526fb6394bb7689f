// The account store's own threads: event loops only post work here and take the answers back on
// their own executor, so a slow store never holds up a match's messages.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "server/metrics.h"
#include "server/options.h"
#include "server/store.h"

namespace chidon::server {

class StoreExecutor {
 public:
  // With one thread every call runs in the order posted, and what has gathered while the last
  // group committed runs as one group (one transaction). With more, calls for one key (an
  // account's name) still run one at a time in the order posted, calls for others side by side.
  // The threads run at `priority`.
  StoreExecutor(AccountStore& store, unsigned threads, ThreadPriority priority = {});
  ~StoreExecutor();
  StoreExecutor(const StoreExecutor&) = delete;
  StoreExecutor& operator=(const StoreExecutor&) = delete;

  // Runs `work` on a store thread, then `done` with its result on `answer_on`. The result is
  // `failed` instead when the group `work` ran in did not commit, and when the executor has
  // stopped (then `work` does not run at all). The time `work` takes goes into the store latency
  // histogram of `call`, the store call it is made for.
  template <class R>
  void run(std::string key, StoreCall call, std::function<R()> work, R failed,
           boost::asio::any_io_executor answer_on, std::function<void(R)> done) {
    auto result = std::make_shared<R>(failed);
    Job job;
    job.key = std::move(key);
    job.call = call;
    job.work = [result, work = std::move(work)] { *result = work(); };
    job.answer = [result, failed = std::move(failed),
                  done = std::move(done)](bool committed) mutable {
      done(committed ? std::move(*result) : std::move(failed));
    };
    job.answer_on = std::move(answer_on);
    submit(std::move(job));
  }

  // Work whose outcome nobody waits for (a witnessed win): it runs in its key's turn, timed as
  // `call` when one is given.
  void run(std::string key, std::function<void()> work,
           std::optional<StoreCall> call = std::nullopt);

  // Called on a store thread after a group was lost, so that what was learnt from its calls
  // (a cached top list) can be read afresh from the store.
  void on_lost_group(std::function<void()> resync);

  // Finishes every call posted so far, joins the threads and flushes the store; later calls are
  // answered as failures at once. Safe to call twice.
  void stop();

 private:
  struct Job {
    std::string key;                // empty: in no account's turn
    std::optional<StoreCall> call;  // the histogram its time goes into, if any
    std::function<void()> work;
    std::function<void(bool committed)> answer;  // may be empty
    // Where `answer` runs; without one it runs on the store thread.
    std::optional<boost::asio::any_io_executor> answer_on;
  };

  void submit(Job job);
  void serve();
  // Runs a gathered group in one transaction; the jobs it could not run go back to the front.
  void run_group(std::vector<Job>& group);
  void run_one(Job& job);
  // Answers the first `count` jobs. Waking a loop is a good part of a write's cost on the store
  // thread, so one post per loop carries every answer of the group bound for it, in order.
  static void send_answers(std::vector<Job>& jobs, size_t count, bool committed);
  static void send_answer(Job& job, bool committed);
  // Runs the job's work, timed; what it throws is logged.
  static void work_on(Job& job);
  // With the mutex held: the key's next job, if any, becomes ready.
  void release(const std::string& key);

  AccountStore& store_;
  const bool grouped_;  // one thread: groups, and no turns needed
  std::function<void()> resync_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> ready_;
  // Keys with a job running or ready, and the jobs that wait behind it.
  std::unordered_map<std::string, std::deque<Job>> turns_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace chidon::server
