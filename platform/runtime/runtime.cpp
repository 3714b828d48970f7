#include "platform/runtime/runtime.hpp"

namespace platform::runtime {

namespace {
std::size_t default_workers() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n;
}
}  // namespace

Runtime::Runtime(std::size_t workers)
    : ioc_(static_cast<int>(workers == 0 ? default_workers() : workers)),
      guard_(boost::asio::make_work_guard(ioc_)) {
  const std::size_t n = workers == 0 ? default_workers() : workers;
  threads_.reserve(n);
  for (std::size_t i = 0; i < n; ++i) threads_.emplace_back([this] { ioc_.run(); });
}

Runtime::~Runtime() {
  guard_.reset();
  ioc_.stop();
  for (auto& t : threads_) t.join();
}

}  // namespace platform::runtime
