// Cooperative cancellation of a check: asked between texts, lines and blocks.
#pragma once

#include <atomic>

namespace lint_core {

// Asked at fixed points of a check; answering true ends the check with Cancelled.
class CancelCheck {
 public:
  virtual ~CancelCheck() = default;
  virtual bool is_cancelled() const = 0;
};

// A check that is never cancelled.
class NeverCancelled final : public CancelCheck {
 public:
  bool is_cancelled() const override { return false; }
};

// Reads a shared atomic flag (a request's cancellation flag).
class FlagCancelCheck final : public CancelCheck {
 public:
  explicit FlagCancelCheck(const std::atomic<bool>& flag) : flag_(flag) {}
  bool is_cancelled() const override { return flag_.load(std::memory_order_acquire); }

 private:
  const std::atomic<bool>& flag_;
};

}  // namespace lint_core
