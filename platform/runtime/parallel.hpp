// Data-parallel work on a fixed set of threads: the threads are made once,
// when the set is made (the service makes its set at start-up), and kept
// until it goes, so a parallel run never makes a thread. A run's tasks are
// done by the calling thread and by whichever of the set's threads are free:
// with no thread free, or none the system let the set make, the caller does
// them all.
//
//   platform::runtime::TaskGroup group;          // on ParallelPool::shared()
//   for (Item& item : items) group.run([&item] { work(item); });
//   group.wait();                                  // rethrows a task's exception
//
//   platform::runtime::parallel_for(n, [&](std::size_t i) { out[i] = f(in[i]); });
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform::runtime {

class ParallelPool;

// Work the set's threads may help with. `help` does pieces of it until none
// is left to take and returns; it is called on several threads at once, and
// also after its owner is done with it (a thread that took it from the list
// just before it was withdrawn), when it must find nothing to do.
class Source {
 public:
  virtual ~Source() = default;
  virtual void help() noexcept = 0;
  // Whether help() would find a piece to take now.
  virtual bool has_work() noexcept = 0;

 private:
  friend class ParallelPool;
  // In the set's list of work: changed under the set's lock; read without it
  // by the owner, the only one that lists it.
  std::atomic<bool> listed_{false};
};

class ParallelPool {
 public:
  // Makes up to `threads` threads. A thread the system refuses (no memory for
  // its stack, the process's limit of threads) is not made, nor are the ones
  // after it: the set runs with those it has.
  explicit ParallelPool(std::size_t threads);
  // Waits for the threads to leave the work they are in, then joins them.
  // Sources still listed are dropped.
  ~ParallelPool();
  ParallelPool(const ParallelPool&) = delete;
  ParallelPool& operator=(const ParallelPool&) = delete;

  std::size_t thread_count() const { return threads_.size(); }

  // The process's set: one thread less than the processors this process may
  // run on (the caller of a run is the other one). Made on first use; the
  // service makes it at start-up, before any request. Never destroyed.
  static ParallelPool& shared();

  // Lists `source` as having work and wakes up to `wanted` idle threads for
  // it; a source already listed is only woken for. When the source cannot be
  // listed (no memory) nothing is woken and its owner does the work alone.
  void offer(const std::shared_ptr<Source>& source, std::size_t wanted) noexcept;
  // Takes `source` off the list. A thread inside its help() keeps it alive.
  void withdraw(Source& source) noexcept;

 private:
  void run_thread();

  std::mutex mu_;
  std::condition_variable work_;  // a source was listed, or the set stops
  std::deque<std::shared_ptr<Source>> listed_;
  std::atomic<std::size_t> listed_count_{0};  // listed_.size(), read without the lock
  std::size_t idle_ = 0;
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Tasks run on the calling thread and the set's threads. Tasks may be added
// while others run; wait() runs the ones still queued on the calling thread
// too and returns when every task has run. A task that throws cancels the
// tasks not yet started, and wait() rethrows its exception.
class TaskGroup {
 public:
  explicit TaskGroup(ParallelPool& workers = ParallelPool::shared());
  // Cancels what has not started and waits for what has.
  ~TaskGroup();
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;

  void run(std::function<void()> task);
  // Drops the tasks not yet started; the ones running finish.
  void cancel();
  void wait();

 private:
  struct Tasks;
  void finish() noexcept;

  ParallelPool& workers_;
  std::shared_ptr<Tasks> tasks_;
  bool finished_ = false;
};

namespace detail {

// The indices [0, n) in chunks, claimed one chunk at a time by the caller
// and the helpers.
class IndexRun final : public Source {
 public:
  IndexRun(std::size_t n, std::size_t chunk, std::function<void(std::size_t)> body)
      : n_(n), chunk_(chunk), body_(std::move(body)) {}
  void help() noexcept override;
  bool has_work() noexcept override;
  // Waits until every claimed chunk is done; rethrows a body's exception.
  void wait_done();

 private:
  const std::size_t n_;
  const std::size_t chunk_;
  std::function<void(std::size_t)> body_;
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> failed_{false};
  std::atomic<std::size_t> finished_{0};  // indices done or given up
  std::mutex mu_;
  std::condition_variable done_;  // the last index is finished
  std::exception_ptr failure_;    // under mu_
};

void run_indices(ParallelPool& workers, std::size_t n, std::function<void(std::size_t)> body);

}  // namespace detail

// Calls `body(i)` for every i in [0, n), on the calling thread and the set's
// free threads, and returns when every call has returned. A body that throws
// stops the calls not yet made, and its exception is rethrown here.
template <class F>
void parallel_for(std::size_t n, F&& body, ParallelPool& workers = ParallelPool::shared()) {
  if (n == 0) return;
  if (n == 1 || workers.thread_count() == 0) {
    for (std::size_t i = 0; i < n; ++i) body(i);
    return;
  }
  detail::run_indices(workers, n, std::function<void(std::size_t)>(std::ref(body)));
}

}  // namespace platform::runtime
