/*
 * Counts bytes in use against a fixed limit, shared between threads under one mutex. Taking bytes
 * either waits on a condition variable or fails at once, and giving them back wakes the waiters.
 * Callers must release exactly what they took, because the count is unsigned and is not checked.
 */
#include "file-search/budget.hpp"

#include <algorithm>

namespace file_search {

ExtractBudget& ExtractBudget::process() {
  static ExtractBudget budget(std::size_t{512} << 20);
  return budget;
}

void ExtractBudget::acquire(std::size_t bytes) {
  std::unique_lock lock(mutex_);
  room_.wait(lock, [&] { return in_use_ + bytes <= limit_; });
  in_use_ += bytes;
  peak_ = std::max(peak_, in_use_);
}

bool ExtractBudget::try_acquire(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (in_use_ + bytes > limit_) return false;
  in_use_ += bytes;
  peak_ = std::max(peak_, in_use_);
  return true;
}

void ExtractBudget::release(std::size_t bytes) {
  if (bytes == 0) return;
  {
    std::lock_guard lock(mutex_);
    in_use_ -= bytes;
  }
  // Wakes every waiter, since they may want different amounts: the room freed can be too small for
  // one and enough for another.
  room_.notify_all();
}

std::size_t ExtractBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

std::size_t ExtractBudget::peak() const {
  std::lock_guard lock(mutex_);
  return peak_;
}

}  // namespace file_search
