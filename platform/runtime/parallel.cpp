#include "platform/runtime/parallel.hpp"

#include <algorithm>
#include <new>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

// ------------------------------------------------------------------ the pool

ParallelPool::ParallelPool(std::size_t threads) {
  try {
    threads_.reserve(threads);
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { run_thread(); });
  } catch (const std::exception&) {
    // Refused (no room for a stack, the limit of threads, no memory for the
    // list): the pool keeps the threads it has, none if need be.
  }
}

ParallelPool::~ParallelPool() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
}

ParallelPool& ParallelPool::shared() {
  // Never destroyed: a run may still be going on while the process exits.
  static ParallelPool* pool = new ParallelPool(processor_count() - 1);
  return *pool;
}

void ParallelPool::offer(Source& source, std::size_t wanted) noexcept {
  std::lock_guard lock(mu_);
  if (!source.listed_) {
    try {
      listed_.push_back(&source);
    } catch (const std::exception&) {
      return;  // no memory for the list: the owner does the work alone
    }
    source.listed_ = true;
  }
  if (idle_ == 0) return;
  if (wanted >= idle_) {
    work_.notify_all();
  } else {
    for (std::size_t i = 0; i < wanted; ++i) work_.notify_one();
  }
}

void ParallelPool::withdraw(Source& source) {
  std::unique_lock lock(mu_);
  if (source.listed_) {
    listed_.erase(std::find(listed_.begin(), listed_.end(), &source));
    source.listed_ = false;
  }
  left_.wait(lock, [&] { return source.helpers_ == 0; });
}

void ParallelPool::run_thread() {
  // The allocator's records for this thread (its cache, its arena) are made
  // now, while the pool is made, not by the first run's first allocation.
  try {
    ::operator delete(::operator new(1));
  } catch (const std::bad_alloc&) {
  }
  std::unique_lock lock(mu_);
  for (;;) {
    ++idle_;
    work_.wait(lock, [&] { return stop_ || !listed_.empty(); });
    --idle_;
    if (stop_) return;
    // The first source listed, moved to the back: sources listed together
    // share the threads.
    Source* source = listed_.front();
    listed_.pop_front();
    listed_.push_back(source);
    ++source->helpers_;
    lock.unlock();
    source->help();
    lock.lock();
    // Its work is taken. Asked again under the lock: work its owner added
    // since either is seen here or finds the source off the list and lists
    // it again.
    if (source->listed_ && !source->has_work()) {
      listed_.erase(std::find(listed_.begin(), listed_.end(), source));
      source->listed_ = false;
    }
    if (--source->helpers_ == 0) left_.notify_all();
  }
}

// ---------------------------------------------------------------- task group

TaskGroup::~TaskGroup() {
  cancel();
  finish();
}

void TaskGroup::run(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    if (cancelled_) return;
    queue_.push_back(std::move(task));
  }
  workers_.offer(*this, 1);
}

void TaskGroup::cancel() {
  std::lock_guard lock(mu_);
  cancelled_ = true;
  queue_.clear();
}

void TaskGroup::wait() {
  finish();
  std::exception_ptr failure;
  {
    std::lock_guard lock(mu_);
    failure = std::exchange(failure_, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void TaskGroup::finish() noexcept {
  if (finished_) return;
  drain();
  {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [&] { return running_ == 0; });
  }
  workers_.withdraw(*this);
  finished_ = true;
}

bool TaskGroup::has_work() noexcept {
  std::lock_guard lock(mu_);
  return !queue_.empty();
}

void TaskGroup::help() noexcept { drain(); }

void TaskGroup::drain() noexcept {
  std::unique_lock lock(mu_);
  while (!queue_.empty()) {
    std::function<void()> task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    std::exception_ptr failure;
    try {
      task();
    } catch (...) {
      failure = std::current_exception();
    }
    task = nullptr;
    lock.lock();
    if (failure) {
      if (!failure_) failure_ = std::move(failure);
      cancelled_ = true;
      queue_.clear();
    }
    if (--running_ == 0) idle_.notify_all();
  }
}

// ------------------------------------------------------------------- indices

namespace detail {

void IndexRun::help() noexcept {
  // After a failure the chunks are still claimed, and counted, but not run.
  for (;;) {
    const std::size_t first = next_.fetch_add(chunk_, std::memory_order_relaxed);
    if (first >= n_) return;
    const std::size_t last = std::min(first + chunk_, n_);
    std::size_t i = first;
    try {
      for (; i < last; ++i) {
        if (failed_.load(std::memory_order_relaxed)) break;
        body_(i);
      }
    } catch (...) {
      std::lock_guard lock(mu_);
      if (!failure_) failure_ = std::current_exception();
      failed_.store(true, std::memory_order_relaxed);
    }
    // What failed or was stopped counts as finished: nothing waits for it.
    if (finished_.fetch_add(last - first, std::memory_order_acq_rel) + (last - first) == n_) {
      std::lock_guard lock(mu_);
      done_.notify_all();
    }
  }
}

bool IndexRun::has_work() noexcept {
  return !failed_.load(std::memory_order_relaxed) && next_.load(std::memory_order_relaxed) < n_;
}

void IndexRun::wait_done() {
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == n_; });
  if (failure_) std::rethrow_exception(failure_);
}

void run_indices(ParallelPool& workers, std::size_t n, std::function<void(std::size_t)> body) {
  // Chunks small enough that threads finishing early find more to take, large
  // enough that claiming them costs nothing beside the work.
  const std::size_t parts = 4 * (workers.thread_count() + 1);
  IndexRun run(n, std::max<std::size_t>(1, n / parts), std::move(body));
  workers.offer(run, std::min(n, workers.thread_count()));
  run.help();
  // Every chunk is claimed; those the pool's threads took may still be running.
  std::exception_ptr failure;
  try {
    run.wait_done();
  } catch (...) {
    failure = std::current_exception();
  }
  workers.withdraw(run);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

}  // namespace platform::runtime
