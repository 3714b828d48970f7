#include "platform/runtime/parallel.hpp"

#include <algorithm>
#include <chrono>
#include <new>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

namespace {

void pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

}  // namespace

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

void ParallelPool::offer(const std::shared_ptr<Source>& source, std::size_t wanted) noexcept {
  std::size_t idle = 0;
  {
    std::lock_guard lock(mu_);
    if (!source->listed_) {
      try {
        listed_.push_back(source);
      } catch (const std::exception&) {
        return;  // no memory for the list: the owner does the work alone
      }
      source->listed_ = true;
      listed_count_.store(listed_.size(), std::memory_order_relaxed);
    }
    idle = idle_;
  }
  // Woken outside the lock, so that they do not wake only to wait for it.
  if (idle == 0) return;
  if (wanted >= idle) {
    work_.notify_all();
  } else {
    for (std::size_t i = 0; i < wanted; ++i) work_.notify_one();
  }
}

void ParallelPool::withdraw(Source& source) noexcept {
  // Mostly a thread that found nothing left in it has already taken it off.
  if (!source.listed_.load(std::memory_order_relaxed)) return;
  std::lock_guard lock(mu_);
  if (!source.listed_) return;
  listed_.erase(std::find_if(listed_.begin(), listed_.end(), [&](const auto& s) { return s.get() == &source; }));
  source.listed_ = false;
  listed_count_.store(listed_.size(), std::memory_order_relaxed);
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
    if (listed_.empty() && !stop_) {
      // Runs often come one after another (a request's next step, the next
      // request): the thread looks for one a little while before it sleeps,
      // as waking it would take longer than such a run.
      lock.unlock();
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(50);
      while (listed_count_.load(std::memory_order_relaxed) == 0 && std::chrono::steady_clock::now() < until) {
        for (int i = 0; i < 16; ++i) pause();
        std::this_thread::yield();  // the processor goes to whoever has work
      }
      lock.lock();
    }
    ++idle_;
    work_.wait(lock, [&] { return stop_ || !listed_.empty(); });
    --idle_;
    if (stop_) return;
    // The first source listed, moved to the back (in place: nothing to
    // allocate here): sources listed together share the threads.
    std::shared_ptr<Source> source = listed_.front();
    std::rotate(listed_.begin(), listed_.begin() + 1, listed_.end());
    lock.unlock();
    source->help();
    lock.lock();
    // Its work is taken. Asked again under the lock: work its owner added
    // since either is seen here or finds the source off the list and lists
    // it again.
    if (source->listed_ && !source->has_work()) {
      listed_.erase(std::find(listed_.begin(), listed_.end(), source));
      source->listed_ = false;
      listed_count_.store(listed_.size(), std::memory_order_relaxed);
    }
    // The last reference may be this one: dropped without the lock.
    lock.unlock();
    source.reset();
    lock.lock();
  }
}

// ---------------------------------------------------------------- task group

struct TaskGroup::Tasks final : Source {
  void help() noexcept override { drain(); }
  bool has_work() noexcept override {
    std::lock_guard lock(mu);
    return !queue.empty();
  }
  // Runs queued tasks on this thread until none is left to take.
  void drain() noexcept;

  std::mutex mu;
  std::condition_variable idle;  // no task is running
  std::deque<std::function<void()>> queue;
  std::size_t running = 0;
  bool cancelled = false;
  std::exception_ptr failure;
};

TaskGroup::TaskGroup(ParallelPool& workers) : workers_(workers), tasks_(std::make_shared<Tasks>()) {}

TaskGroup::~TaskGroup() {
  cancel();
  finish();
}

void TaskGroup::run(std::function<void()> task) {
  {
    std::lock_guard lock(tasks_->mu);
    if (tasks_->cancelled) return;
    tasks_->queue.push_back(std::move(task));
  }
  workers_.offer(tasks_, 1);
}

void TaskGroup::cancel() {
  std::lock_guard lock(tasks_->mu);
  tasks_->cancelled = true;
  tasks_->queue.clear();
}

void TaskGroup::wait() {
  finish();
  std::exception_ptr failure;
  {
    std::lock_guard lock(tasks_->mu);
    failure = std::exchange(tasks_->failure, nullptr);
  }
  if (failure) std::rethrow_exception(failure);
}

void TaskGroup::finish() noexcept {
  if (finished_) return;
  tasks_->drain();
  {
    std::unique_lock lock(tasks_->mu);
    tasks_->idle.wait(lock, [&] { return tasks_->running == 0; });
    // Nothing is added any more: a thread that still comes finds nothing.
    tasks_->cancelled = true;
  }
  workers_.withdraw(*tasks_);
  finished_ = true;
}

void TaskGroup::Tasks::drain() noexcept {
  std::unique_lock lock(mu);
  while (!queue.empty()) {
    std::function<void()> task = std::move(queue.front());
    queue.pop_front();
    ++running;
    lock.unlock();
    std::exception_ptr thrown;
    try {
      task();
    } catch (...) {
      thrown = std::current_exception();
    }
    task = nullptr;
    lock.lock();
    if (thrown) {
      if (!failure) failure = std::move(thrown);
      cancelled = true;
      queue.clear();
    }
    if (--running == 0) idle.notify_all();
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
  // The chunks still running are short, and a thread that sleeps may wait
  // far longer than they take to be woken on a busy machine: the caller
  // looks for their end a while before it sleeps.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
  while (finished_.load(std::memory_order_acquire) != n_ && std::chrono::steady_clock::now() < until) {
    for (int i = 0; i < 32; ++i) pause();
  }
  std::unique_lock lock(mu_);
  done_.wait(lock, [&] { return finished_.load(std::memory_order_acquire) == n_; });
  // Handed over, so that a helper dropping the run last never frees it.
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void run_indices(ParallelPool& workers, std::size_t n, std::function<void(std::size_t)> body) {
  // Chunks small enough that threads finishing early find more to take, large
  // enough that claiming them costs nothing beside the work.
  const std::size_t parts = 8 * (workers.thread_count() + 1);
  const std::size_t chunk = std::max<std::size_t>(1, n / parts);
  std::shared_ptr<IndexRun> run;
  try {
    run = std::make_shared<IndexRun>(n, chunk, body);
  } catch (const std::bad_alloc&) {
    // No memory to share the run: the caller does it alone.
    for (std::size_t i = 0; i < n; ++i) body(i);
    return;
  }
  workers.offer(run, std::min(n / chunk, workers.thread_count()));
  run->help();
  // Every chunk is claimed; those the pool's threads took may still be
  // running. A thread that takes the run later finds nothing to claim.
  std::exception_ptr failure;
  try {
    run->wait_done();
  } catch (...) {
    failure = std::current_exception();
  }
  workers.withdraw(*run);
  if (failure) std::rethrow_exception(failure);
}

}  // namespace detail

}  // namespace platform::runtime
