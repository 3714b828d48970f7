#include "platform/runtime/runtime.hpp"

#include <sched.h>

#include "platform/log/log.hpp"

namespace platform::runtime {

namespace {
// Logs a completion handler's failure. The failure is often that memory could
// not be had, and the log record needs some: when it cannot be made either,
// the failure goes unlogged and the worker runs on.
void log_failure(const char* what) noexcept {
  try {
    platform::log::error_event("platform::runtime", "an asynchronous operation failed",
                               {platform::log::error(what)});
  } catch (...) {
  }
}

// Runs the io_context until it stops. A completion handler that throws loses
// only its own operation (and the connection or task it served): the worker
// logs the error and goes on running the others.
void run_worker(boost::asio::io_context& ioc) {
  for (;;) {
    try {
      ioc.run();
      return;
    } catch (const std::exception& e) {
      log_failure(e.what());
    } catch (...) {
      log_failure("unknown exception");
    }
  }
}

}  // namespace

std::size_t processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<std::size_t>(n);
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}

Runtime::Runtime(std::size_t workers)
    : ioc_(static_cast<int>(workers == 0 ? processor_count() : workers)),
      guard_(boost::asio::make_work_guard(ioc_)) {
  const std::size_t n = workers == 0 ? processor_count() : workers;
  threads_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { run_worker(ioc_); });
}

Runtime::~Runtime() {
  guard_.reset();
  ioc_.stop();
  for (auto& t : threads_) t.join();
}

}  // namespace platform::runtime
