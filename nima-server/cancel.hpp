// Per-request cancellation: one shared flag per client-chosen request id, kept
// in a process-wide registry while a handler with that id runs, and guards that
// cancel the id when their handler is dropped before it reached an outcome.
#pragma once

#include <atomic>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace nima_server {

class CancelFlag {
 public:
  static CancelFlag make() { return CancelFlag(std::make_shared<std::atomic<bool>>(false)); }
  void cancel() const { flag_->store(true, std::memory_order_relaxed); }
  bool is_cancelled() const { return flag_->load(std::memory_order_relaxed); }
  bool same_as(const CancelFlag& other) const { return flag_ == other.flag_; }

 private:
  explicit CancelFlag(std::shared_ptr<std::atomic<bool>> f) : flag_(std::move(f)) {}
  std::shared_ptr<std::atomic<bool>> flag_;
};

class CancelRegistry {
 public:
  CancelRegistry();
  // The flag under `id`, creating an unset one when there is none.
  CancelFlag get_or_create(std::string_view id);
  // Sets the flag under `id`, creating it first when there is none.
  void cancel(std::string_view id);
  void remove(std::string_view id);
  bool contains(std::string_view id) const;

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  struct Shard {
    mutable std::shared_mutex mutex;
    std::unordered_map<std::string, CancelFlag, StringHash, std::equal_to<>> map;
  };
  Shard& shard_for(std::string_view id) const;
  std::unique_ptr<Shard[]> shards_;
  std::size_t mask_;
};

// Owned by a cancellable handler. Dropped unfinished (the client went away),
// it cancels its id and says so; in every case it removes the id.
class CancelGuard {
 public:
  enum class Kind { Lint, Search };
  CancelGuard(Kind kind, std::string id, std::shared_ptr<CancelRegistry> registry)
      : kind_(kind), id_(std::move(id)), registry_(std::move(registry)) {}
  CancelGuard(const CancelGuard&) = delete;
  CancelGuard& operator=(const CancelGuard&) = delete;
  ~CancelGuard();
  void mark_completed() { completed_ = true; }
  bool completed() const { return completed_; }

 private:
  Kind kind_;
  std::string id_;
  std::shared_ptr<CancelRegistry> registry_;
  bool completed_ = false;
};

struct LintCancelGuard : CancelGuard {
  LintCancelGuard(std::string lint_id, std::shared_ptr<CancelRegistry> registry)
      : CancelGuard(Kind::Lint, std::move(lint_id), std::move(registry)) {}
};

struct SearchCancelGuard : CancelGuard {
  SearchCancelGuard(std::string search_id, std::shared_ptr<CancelRegistry> registry)
      : CancelGuard(Kind::Search, std::move(search_id), std::move(registry)) {}
};

}  // namespace nima_server
