#include "platform/runtime/blocking_pool.hpp"

#include "platform/text/debug.hpp"

#include <exception>
#include <thread>

namespace platform::runtime {

std::string debug_quote(std::string_view text) { return platform::text::debug_quote(text); }

std::string panic_message(std::uint64_t id, const std::string* text) {
  std::string out = "task " + std::to_string(id) + " panicked";
  if (text != nullptr) {
    out += " with message ";
    out += debug_quote(*text);
  }
  return out;
}

std::string describe_current_exception(std::uint64_t id) {
  try {
    throw;
  } catch (const std::exception& e) {
    const std::string text = e.what();
    return panic_message(id, &text);
  } catch (const std::string& s) {
    return panic_message(id, &s);
  } catch (const char* s) {
    if (s == nullptr) return panic_message(id, nullptr);
    const std::string text = s;
    return panic_message(id, &text);
  } catch (...) {
    return panic_message(id, nullptr);
  }
}

struct BlockingPool::Shared {
  std::mutex mu;
  std::condition_variable cv;
  std::condition_variable exited;  // signalled when a thread ends
  std::deque<std::unique_ptr<Job>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  std::size_t max_threads;
  std::chrono::milliseconds keep_alive;
  bool shutdown = false;
};

BlockingPool::BlockingPool(std::size_t max_threads, std::chrono::milliseconds keep_alive)
    : shared_(std::make_shared<Shared>()) {
  shared_->max_threads = max_threads == 0 ? 1 : max_threads;
  shared_->keep_alive = keep_alive;
}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(shared_->mu);
  shared_->shutdown = true;
  shared_->cv.notify_all();
  shared_->exited.wait(lock, [&] { return shared_->threads == 0; });
}

BlockingPool& BlockingPool::global() {
  // Never destroyed: tasks may still be running while the process exits.
  static BlockingPool* pool = new BlockingPool(512);
  return *pool;
}

std::size_t BlockingPool::thread_count() const {
  std::lock_guard lock(shared_->mu);
  return shared_->threads;
}

void BlockingPool::submit(std::unique_ptr<Job> job) {
  auto shared = shared_;
  bool spawn = false;
  {
    std::lock_guard lock(shared->mu);
    shared->queue.push_back(std::move(job));
    if (shared->idle < shared->queue.size() && shared->threads < shared->max_threads) {
      ++shared->threads;
      spawn = true;
    }
  }
  if (!spawn) {
    shared->cv.notify_one();
    return;
  }
  // Threads own a reference to the shared state, so the pool object may go
  // away while they finish their work.
  try {
    std::thread([shared]() mutable {
      Shared& s = *shared;
      std::unique_lock lock(s.mu);
      for (;;) {
        if (!s.queue.empty()) {
          auto job = std::move(s.queue.front());
          s.queue.pop_front();
          lock.unlock();
          try {
            job->run();
          } catch (...) {
            // A job catches its task's failure itself; what escapes is that
            // the failure could not be delivered (no memory for it). The job
            // is dropped, and with it what waits for it; the thread goes on.
          }
          job.reset();
          lock.lock();
          continue;
        }
        if (s.shutdown) break;
        ++s.idle;
        const bool woken = s.cv.wait_for(lock, s.keep_alive,
                                         [&] { return !s.queue.empty() || s.shutdown; });
        --s.idle;
        if (!woken) break;
      }
      --s.threads;
      s.exited.notify_all();
    }).detach();
  } catch (const std::exception&) {
    // No thread could be made (no memory for its stack, or the process's
    // limit): the job stays queued for a thread that exists or is made by a
    // later submit.
    std::lock_guard lock(shared->mu);
    --shared->threads;
    shared->exited.notify_all();
  }
}

}  // namespace platform::runtime
