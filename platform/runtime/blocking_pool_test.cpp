/*
 * Exercises the quoting and panic texts directly, then submits small tasks and checks what comes
 * back through a coroutine, a future or a plain handler. Coroutine tests are driven by a Runtime,
 * while future-based ones block the test thread in get(). Where timing matters, tasks are held
 * back with atomics or a promise, or the test polls a shared count up to a limit. An executor that
 * logs into a shared record shows which thread drops the work held for an awaiter.
 */
#include "platform/runtime/blocking_pool.hpp"

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/system/system_error.hpp>
#include <gtest/gtest.h>

#include "platform/runtime/runtime.hpp"

namespace platform::runtime {
namespace {

namespace asio = boost::asio;

TEST(DebugQuote, EscapesLikeADebugString) {
  struct Case {
    std::string_view in;
    std::string_view out;
  };
  // The NUL case passes its length, 3 + 1 + 3 = 7, because a view built from the bare literal
  // would end at the NUL. The last case is a three-byte sequence cut after two bytes, and each
  // leftover byte becomes its own U+FFFD.
  const Case cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"say \"hi\"", R"("say \"hi\"")"},
      {"back\\slash", R"("back\\slash")"},
      {"a\nb\rc\td", R"("a\nb\rc\td")"},
      {std::string_view("nul\0end", 7), R"("nul\0end")"},
      {"\x01\x1f\x7f", R"("\u{1}\u{1f}\u{7f}")"},
      {"c1 \xC2\x85 here", R"("c1 \u{85} here")"},
      {"契約書 'quoted'", R"("契約書 'quoted'")"},
      {"bad \xFF byte", "\"bad \xEF\xBF\xBD byte\""},
      {"cut \xE5\xA5", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const auto& c : cases) EXPECT_EQ(debug_quote(c.in), c.out) << c.in;
}

TEST(PanicMessage, WithAndWithoutText) {
  const std::string text = "index out of range";
  EXPECT_EQ(panic_message(12, &text), "task 12 panicked with message \"index out of range\"");
  EXPECT_EQ(panic_message(3, nullptr), "task 3 panicked");
}

TEST(BlockingPool, ReturnsValuesAndFailuresWithIncreasingIds) {
  Runtime rt(2);
  BlockingPool pool(4);
  auto main = [&]() -> asio::awaitable<void> {
    auto v = co_await pool.run([] { return std::string("done"); });
    // EXPECT, not ASSERT: the ASSERT macros leave through a plain return, which a coroutine may
    // not contain.
    EXPECT_TRUE(v.ok());
    EXPECT_EQ(v.value(), "done");

    auto void_task = co_await pool.run([] {});
    EXPECT_TRUE(void_task.ok());

    auto thrown = co_await pool.run([]() -> int { throw std::runtime_error("bad \"input\"\n"); });
    EXPECT_FALSE(thrown.ok());
    // Ids start at 1 in a fresh pool and the awaits run one after another, so the string task took
    // 1, the void task 2 and this one 3. A task added above shifts the numbers expected below.
    EXPECT_EQ(thrown.error().id, 3u);
    EXPECT_EQ(thrown.error().message, R"(task 3 panicked with message "bad \"input\"\n")");

    // An int matches none of the typed handlers in describe_current_exception, so the message has
    // no text part.
    auto no_text = co_await pool.run([]() -> int { throw 42; });
    EXPECT_FALSE(no_text.ok());
    EXPECT_EQ(no_text.error().message, "task 4 panicked");

    auto str = co_await pool.run([]() -> int { throw std::string("plain string"); });
    EXPECT_FALSE(str.ok());
    EXPECT_EQ(str.error().message, R"(task 5 panicked with message "plain string")");
  };
  rt.block_on(main());
}

TEST(Runtime, BlockOnReturnsTheValueOrRethrows) {
  Runtime rt(2);
  EXPECT_EQ(rt.block_on([]() -> asio::awaitable<int> {
              auto outcome = co_await run_blocking([] { return 40; });
              co_return outcome.value() + 2;
            }()),
            42);
  EXPECT_THROW(rt.block_on([]() -> asio::awaitable<void> {
                 throw std::runtime_error("main failed");
                 // Never reached, but it makes the lambda a coroutine. Without it the throw would
                 // happen while the argument is evaluated, before block_on is entered, and the
                 // test would pass without checking block_on.
                 co_return;
               }()),
               std::runtime_error);
}

TEST(BlockingPool, ResumesOnTheAwaitingExecutor) {
  Runtime rt(2);
  BlockingPool pool(2);
  auto strand = asio::make_strand(rt.context());
  std::promise<bool> result;
  asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<bool> {
        auto ran = co_await pool.run([] { return 1; });
        EXPECT_TRUE(ran.ok());
        // True only if the coroutine was resumed through the strand and not directly on the pool
        // thread.
        co_return strand.running_in_this_thread();
      },
      [&](std::exception_ptr, bool on_strand) { result.set_value(on_strand); });
  EXPECT_TRUE(result.get_future().get());
}

TEST(BlockingPool, GrowsOnDemandUpToItsMaximum) {
  Runtime rt(2);
  constexpr int kTasks = 6;
  // All six tasks wait for each other, so they need six threads at once.
  BlockingPool wide(kTasks);
  std::atomic<int> started{0};
  std::vector<std::future<TaskOutcome<int>>> futures;
  for (int i = 0; i < kTasks; ++i) {
    // No task can finish before all six have started, so no thread is idle during these submits:
    // each finds idle at 0 with a job queued and starts another thread, from 1 up to 6.
    futures.push_back(wide.async_run(
        [&] {
          ++started;
          while (started.load() < kTasks) std::this_thread::yield();
          return 1;
        },
        asio::use_future));
  }
  // If the pool stopped short of six threads, the tasks would spin forever and this would hang
  // instead of failing.
  for (auto& f : futures) EXPECT_TRUE(f.get().ok());
  EXPECT_LE(wide.thread_count(), static_cast<std::size_t>(kTasks));

  // A pool of two still runs every queued task.
  BlockingPool narrow(2);
  std::vector<std::future<TaskOutcome<int>>> queued;
  for (int i = 0; i < 8; ++i) queued.push_back(narrow.async_run([i] { return i; }, asio::use_future));
  for (int i = 0; i < 8; ++i) EXPECT_EQ(queued[i].get().value(), i);
  // The count may be below 2: a thread that is already idle takes the next job without a second
  // one being started.
  EXPECT_LE(narrow.thread_count(), 2u);
}

// An executor over an io_context that records on which thread each piece of
// tracked work it handed out was released.
struct WorkRecord {
  // Guards both fields, since executors are copied and destroyed on the pool thread as well as on
  // the thread running the context.
  std::mutex mu;
  int outstanding = 0;
  std::vector<std::thread::id> released_on;
};

// Tracked is part of the type, so asking for the other kind of work through require yields a
// different type. Only RecordingExecutor<true> objects count in the record.
template <bool Tracked>
class RecordingExecutor {
 public:
  RecordingExecutor(asio::io_context& ctx, std::shared_ptr<WorkRecord> rec) : ctx_(&ctx), rec_(std::move(rec)) {
    start();
  }
  RecordingExecutor(const RecordingExecutor& o) noexcept : ctx_(o.ctx_), rec_(o.rec_) { start(); }
  // Takes the unit over without counting: the source is left with a null rec_, so its destructor
  // records nothing. With one unit out, a move keeps outstanding at 1. The pool thread destroys
  // such an emptied object when it resets op.work, and that must not show up as a release.
  RecordingExecutor(RecordingExecutor&& o) noexcept : ctx_(o.ctx_), rec_(std::move(o.rec_)) {}
  RecordingExecutor& operator=(const RecordingExecutor&) = delete;
  ~RecordingExecutor() {
    if (!Tracked || !rec_) return;
    std::lock_guard lock(rec_->mu);
    --rec_->outstanding;
    rec_->released_on.push_back(std::this_thread::get_id());
  }

  asio::execution_context& query(asio::execution::context_t) const noexcept { return *ctx_; }
  // Holds because execute only posts: the function never runs inside the call.
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  static constexpr asio::execution::outstanding_work_t query(asio::execution::outstanding_work_t) noexcept {
    if constexpr (Tracked) return asio::execution::outstanding_work.tracked;
    else return asio::execution::outstanding_work.untracked;
  }
  // Goes through the main constructor, so the new object counts as one more unit whichever kind it
  // was made from.
  RecordingExecutor<true> require(asio::execution::outstanding_work_t::tracked_t) const { return {*ctx_, rec_}; }
  RecordingExecutor<false> require(asio::execution::outstanding_work_t::untracked_t) const { return {*ctx_, rec_}; }
  RecordingExecutor require(asio::execution::blocking_t::never_t) const { return *this; }

  template <class F>
  void execute(F f) const {
    asio::post(ctx_->get_executor(), std::move(f));
  }
  friend bool operator==(const RecordingExecutor& a, const RecordingExecutor& b) noexcept { return a.ctx_ == b.ctx_; }
  friend bool operator!=(const RecordingExecutor& a, const RecordingExecutor& b) noexcept { return a.ctx_ != b.ctx_; }

 private:
  void start() noexcept {
    if (!Tracked || !rec_) return;
    std::lock_guard lock(rec_->mu);
    ++rec_->outstanding;
  }
  asio::io_context* ctx_;
  std::shared_ptr<WorkRecord> rec_;
};

// The work that keeps an awaiter's context alive is released where the
// completion runs, never by the pool thread after it has posted the
// completion: by then the awaiter may have resumed and its owner destroyed
// the context (a later context built at the same address then lost a unit of
// work and stopped early).
TEST(BlockingPool, TheAwaitersWorkIsReleasedWhereItsCompletionRuns) {
  BlockingPool pool(1);
  asio::io_context ctx;
  // The recorded work is not known to ctx itself, so this guard alone keeps run() from returning
  // before the pool thread posts. The handler resets it to let run() end.
  auto guard = asio::make_work_guard(ctx);
  auto rec = std::make_shared<WorkRecord>();
  int value = 0;
  pool.async_run([] { return 3; }, asio::bind_executor(RecordingExecutor<false>(ctx, rec),
                                                       [&](boost::system::error_code, TaskOutcome<int> o) {
                                                         value = o.value();
                                                         guard.reset();
                                                       }));
  ctx.run();
  EXPECT_EQ(value, 3);
  // A release on the pool thread could come after run() has returned. Polling up to 500 times 10
  // ms, about 5 s, lets it reach the record before the check, with the lock dropped during each
  // sleep.
  for (int i = 0; i < 500; ++i) {
    {
      std::lock_guard lock(rec->mu);
      if (rec->outstanding == 0) break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(rec->mu);
  EXPECT_EQ(rec->outstanding, 0);
  // With an empty list the loop below would pass without comparing anything.
  ASSERT_FALSE(rec->released_on.empty());
  for (std::thread::id id : rec->released_on) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(BlockingPool, IdleThreadsExit) {
  BlockingPool pool(4, std::chrono::milliseconds(20));
  EXPECT_TRUE(pool.async_run([] { return 1; }, asio::use_future).get().ok());
  // The thread leaves once its 20 ms wait times out with the queue empty. The limit of about 5 s
  // leaves room for a slow machine.
  for (int i = 0; i < 500 && pool.thread_count() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pool.thread_count(), 0u);
}

TEST(BlockingPool, CancelledAwaitUnwindsWhileTheTaskKeepsRunning) {
  Runtime rt(2);
  BlockingPool pool(2);
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> task_started{false};
  std::atomic<bool> task_finished{false};
  std::atomic<bool> guard_destroyed{false};
  std::atomic<bool> task_running_at_unwind{false};

  struct Guard {
    std::atomic<bool>* destroyed;
    std::atomic<bool>* finished;
    std::atomic<bool>* running_at_unwind;
    // Runs while the exception unwinds the coroutine, before the completion handler sets outcome,
    // so both flags are settled once the test has the exception.
    ~Guard() {
      running_at_unwind->store(!finished->load());
      destroyed->store(true);
    }
  };

  asio::cancellation_signal signal;
  std::promise<std::exception_ptr> outcome;
  auto strand = asio::make_strand(rt.context());
  asio::co_spawn(
      strand,
      [&]() -> asio::awaitable<int> {
        Guard g{&guard_destroyed, &task_finished, &task_running_at_unwind};
        auto r = co_await pool.run([&] {
          task_started = true;
          // Keeps the task from completing first, so the cancellation is sure to claim the
          // operation.
          released.wait();
          task_finished = true;
          return 7;
        });
        co_return r.value();
      },
      asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, int) { outcome.set_value(e); }));

  while (!task_started) std::this_thread::yield();
  // Emitted on the strand because a cancellation signal is not thread-safe and the coroutine's
  // state belongs to that strand. Terminal is the type a spawned coroutine lets through by
  // default.
  asio::post(strand, [&] { signal.emit(asio::cancellation_type::terminal); });

  auto e = outcome.get_future().get();
  // Rethrowing a null exception_ptr is undefined, so the test stops here if the coroutine returned
  // normally.
  ASSERT_TRUE(e);
  try {
    std::rethrow_exception(e);
  } catch (const boost::system::system_error& err) {
    EXPECT_EQ(err.code(), asio::error::operation_aborted);
  }
  EXPECT_TRUE(guard_destroyed);
  EXPECT_TRUE(task_running_at_unwind);
  EXPECT_FALSE(task_finished);

  // The pool's destructor waits for its threads, so the parked task must be let go. The spin that
  // follows waits for its last write to the locals it holds by reference.
  release.set_value();
  while (!task_finished) std::this_thread::yield();
  // The late result is discarded; the pool stays usable.
  EXPECT_EQ(pool.async_run([] { return 5; }, asio::use_future).get().value(), 5);
}

}  // namespace
}  // namespace platform::runtime
