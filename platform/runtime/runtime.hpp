// The asynchronous runtime: one io_context run by a fixed set of worker
// threads (one per logical processor the process may run on, by default). Connections, layers and
// handlers run here; blocking work goes to `BlockingPool`.
#pragma once

#include <cstddef>
#include <exception>
#include <future>
#include <thread>
#include <type_traits>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

namespace platform::runtime {

// The logical processors this process may run on: a process held to some
// processors (by taskset, or a container's CPU set) counts those, not the
// machine's. At least 1.
std::size_t processor_count();

class Runtime {
 public:
  // `workers` threads run the io_context; 0 means one per logical processor
  // the process may run on. With one worker the io_context runs without locks.
  explicit Runtime(std::size_t workers = 0);
  // Stops the io_context and joins the workers. Coroutines still suspended are
  // destroyed with the io_context.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return ioc_; }
  boost::asio::any_io_executor executor() { return ioc_.get_executor(); }
  std::size_t worker_count() const { return threads_.size(); }

  // Runs `main` on the workers and blocks the calling thread until it ends;
  // returns its value or rethrows its exception.
  template <class T>
  T block_on(boost::asio::awaitable<T> main) {
    std::promise<T> done;
    auto fut = done.get_future();
    boost::asio::co_spawn(ioc_, std::move(main), [&done](std::exception_ptr e, auto... value) {
      if (e) {
        done.set_exception(e);
      } else if constexpr (std::is_void_v<T>) {
        done.set_value();
      } else {
        done.set_value(std::move(value)...);
      }
    });
    return fut.get();
  }

 private:
  boost::asio::io_context ioc_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

}  // namespace platform::runtime
