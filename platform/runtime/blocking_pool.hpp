// Blocking pool: runs CPU-bound or blocking work off the I/O worker threads
// and hands the outcome back to the awaiting coroutine.
//
//   auto outcome = co_await platform::runtime::run_blocking([&] { return heavy(); });
//   if (!outcome) log(outcome.error().message);     // "task 7 panicked with message \"...\""
//   else use(outcome.value());
//
// Each task gets a numeric id (1, 2, 3, ... per pool). An exception escaping the
// task becomes a `TaskFailure` whose message is the task's panic text (see
// `panic_message`). Threads are started on demand up to a maximum (512 for the
// process-wide pool) and exit after a while without work.
//
// Cancellation: the await honours Asio per-operation cancellation. When the
// awaiting coroutine is cancelled (for instance because the HTTP client went
// away and the server emitted a terminal cancellation), the await completes at
// once with `boost::asio::error::operation_aborted`, which `use_awaitable`
// throws as `boost::system::system_error`, so the coroutine unwinds and its
// RAII guards run. The task itself keeps running on its pool thread; its
// result is discarded when it finishes.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include "platform/result/result.hpp"

namespace platform::runtime {

// A task that stopped by throwing instead of returning.
struct TaskFailure {
  std::uint64_t id = 0;
  // "task <id> panicked with message <quoted text>" or "task <id> panicked".
  std::string message;
};

// The value of a finished task, or its failure. `T` is `std::monostate` for
// tasks that return void.
template <class T>
using TaskOutcome = platform::Result<T, TaskFailure>;

template <class F>
using TaskResultOf = std::conditional_t<std::is_void_v<std::invoke_result_t<F&>>, std::monostate,
                                        std::invoke_result_t<F&>>;

// The text of a task failure: "task <id> panicked with message <quoted>" when
// the failure has a text, else "task <id> panicked". The quoted form is the
// text between double quotes with \" \\ \n \r \t \0 escaped and other control
// characters written as \u{hex}; bytes that are not UTF-8 become U+FFFD.
std::string panic_message(std::uint64_t id, const std::string* text);

// Writes `text` in that quoted, escaped form.
std::string debug_quote(std::string_view text);

// Runs the current exception (inside a catch block) through `panic_message`:
// std::exception gives what(), a thrown std::string or const char* gives
// itself, anything else has no text.
std::string describe_current_exception(std::uint64_t id);

class BlockingPool {
 public:
  // `max_threads` threads at most; an idle thread exits after `keep_alive`.
  explicit BlockingPool(std::size_t max_threads = 512,
                        std::chrono::milliseconds keep_alive = std::chrono::seconds(10));
  // Runs the queued tasks, then waits until every thread has ended. A task
  // that never returns makes this wait forever. Destroy the pool before the
  // io_context its awaiters run on: a finishing task still touches that
  // executor while it posts its completion.
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // The process-wide pool (512 threads at most), built on first use.
  static BlockingPool& global();

  // Runs `f` on a pool thread; the returned awaitable resumes the coroutine on
  // its own executor with the outcome. Throws system_error(operation_aborted)
  // into the coroutine when it is cancelled while waiting.
  template <class F>
  boost::asio::awaitable<TaskOutcome<TaskResultOf<F>>> run(F f);

  // Same as `run`, for callers that want a completion token of their own.
  template <class F, class Token>
  auto async_run(F f, Token&& token);

  // Threads currently alive (busy or idle). For tests and diagnostics.
  std::size_t thread_count() const;

 private:
  struct Job {
    virtual ~Job() = default;
    virtual void run() = 0;
  };
  template <class Fn>
  struct JobImpl final : Job {
    explicit JobImpl(Fn&& fn) : fn(std::move(fn)) {}
    void run() override { fn(); }
    Fn fn;
  };
  struct Shared;

  template <class Fn>
  void execute(Fn&& fn) {
    submit(std::make_unique<JobImpl<std::decay_t<Fn>>>(std::forward<Fn>(fn)));
  }
  void submit(std::unique_ptr<Job> job);
  std::uint64_t next_id() { return next_id_.fetch_add(1, std::memory_order_relaxed); }

  template <class F>
  struct Initiation;

  std::shared_ptr<Shared> shared_;
  std::atomic<std::uint64_t> next_id_{1};
};

// `BlockingPool::global().run(f)`.
template <class F>
boost::asio::awaitable<TaskOutcome<TaskResultOf<F>>> run_blocking(F f) {
  return BlockingPool::global().run(std::move(f));
}

// ---------------------------------------------------------------------------
// Implementation

template <class F>
struct BlockingPool::Initiation {
  BlockingPool* pool;

  template <class Handler>
  void operator()(Handler&& handler, F f) const {
    using R = TaskResultOf<F>;
    using Outcome = TaskOutcome<R>;
    using H = std::decay_t<Handler>;
    namespace asio = boost::asio;

    auto ex = asio::get_associated_executor(handler);
    using Work = std::decay_t<decltype(asio::prefer(ex, asio::execution::outstanding_work.tracked))>;

    // Shared between the pool thread and the cancellation handler; whichever
    // claims `done` first moves the handler and the work guard out and
    // delivers the completion, so nothing here refers to the executor once
    // the completion has been posted (a task that outlives its io_context
    // then touches nothing of it).
    struct Op {
      Op(H&& h, Work w) : handler(std::move(h)), work(std::move(w)) {}
      std::atomic<bool> done{false};
      std::optional<H> handler;
      std::optional<Work> work;
    };
    auto slot = asio::get_associated_cancellation_slot(handler);
    auto op = std::make_shared<Op>(std::forward<Handler>(handler),
                                   asio::prefer(ex, asio::execution::outstanding_work.tracked));

    // The work guard travels inside the posted completion and is released
    // where the completion runs (or is destroyed, at shutdown). Released here
    // after the post, it could reach an io_context that the completion has
    // already let its owner destroy.
    auto complete = [](Op& op, boost::system::error_code ec, Outcome outcome) {
      Work w = std::move(*op.work);
      op.work.reset();
      auto target = asio::prefer(w, asio::execution::outstanding_work.untracked);
      asio::post(target, [h = std::move(*op.handler), w = std::move(w), ec, outcome = std::move(outcome)]() mutable {
        auto s = asio::get_associated_cancellation_slot(h);
        if (s.is_connected()) s.clear();
        std::move(h)(ec, std::move(outcome));
      });
      op.handler.reset();
    };

    if (slot.is_connected()) {
      slot.assign([weak = std::weak_ptr<Op>(op), complete](asio::cancellation_type type) {
        if (type == asio::cancellation_type::none) return;
        if (auto o = weak.lock()) {
          if (!o->done.exchange(true)) complete(*o, asio::error::operation_aborted, Outcome(platform::Failure(TaskFailure{})));
        }
      });
    }

    const std::uint64_t id = pool->next_id();
    pool->execute([op = std::move(op), f = std::move(f), id, complete]() mutable {
      Outcome outcome;
      try {
        if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
          f();
          outcome = Outcome(std::monostate{});
        } else {
          outcome = Outcome(f());
        }
      } catch (...) {
        outcome = platform::Failure(TaskFailure{id, describe_current_exception(id)});
      }
      if (!op->done.exchange(true)) complete(*op, {}, std::move(outcome));
    });
  }
};

template <class F, class Token>
auto BlockingPool::async_run(F f, Token&& token) {
  using Outcome = TaskOutcome<TaskResultOf<F>>;
  return boost::asio::async_initiate<Token, void(boost::system::error_code, Outcome)>(
      Initiation<F>{this}, token, std::move(f));
}

template <class F>
boost::asio::awaitable<TaskOutcome<TaskResultOf<F>>> BlockingPool::run(F f) {
  return async_run(std::move(f), boost::asio::use_awaitable);
}

}  // namespace platform::runtime
