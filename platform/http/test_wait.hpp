// What the HTTP layer's unit tests share: waiting for something another
// thread or the kernel brings about.
#pragma once

#include <chrono>
#include <thread>

namespace platform::http::test_wait {

// Polls `cond` for up to five seconds.
template <class F>
bool eventually(F cond) {
  for (int i = 0; i < 500; ++i) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return cond();
}

}  // namespace platform::http::test_wait
