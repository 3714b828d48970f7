// The bytes of extracted text that all searches of the process may hold at
// once. A file takes its share before its text is read and gives it back once
// it has been searched; a file that would pass the bound waits for room.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace file_search {

class ExtractBudget {
 public:
  explicit ExtractBudget(std::size_t limit) : limit_(limit) {}
  ExtractBudget(const ExtractBudget&) = delete;
  ExtractBudget& operator=(const ExtractBudget&) = delete;

  // The one budget of the process: 512 MiB.
  static ExtractBudget& process();

  std::size_t limit() const { return limit_; }

  // Takes `bytes` (at most the limit), waiting until they fit. Only a caller
  // that holds nothing may wait, so holders always finish and give back.
  void acquire(std::size_t bytes);
  // Takes `bytes` when they fit now.
  bool try_acquire(std::size_t bytes);
  void release(std::size_t bytes);

  std::size_t in_use() const;
  // The most bytes held at once since the budget was made.
  std::size_t peak() const;

 private:
  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::condition_variable room_;
  std::size_t in_use_ = 0;
  std::size_t peak_ = 0;
};

}  // namespace file_search
