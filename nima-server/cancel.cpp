#include "nima-server/cancel.hpp"

#include <bit>
#include <mutex>
#include <thread>

#include "platform/log/log.hpp"

namespace nima_server {

CancelRegistry::CancelRegistry() {
  std::size_t cpus = std::thread::hardware_concurrency();
  if (cpus == 0) cpus = 1;
  std::size_t count = std::bit_ceil(cpus * 4);
  shards_ = std::make_unique<Shard[]>(count);
  mask_ = count - 1;
}

CancelRegistry::Shard& CancelRegistry::shard_for(std::string_view id) const {
  return shards_[StringHash{}(id) & mask_];
}

CancelFlag CancelRegistry::get_or_create(std::string_view id) {
  Shard& s = shard_for(id);
  {
    std::shared_lock lock(s.mutex);
    auto it = s.map.find(id);
    if (it != s.map.end()) return it->second;
  }
  // Look-up and insert under one write lock, so two requests registering the
  // same new id at once end up sharing one flag.
  std::unique_lock lock(s.mutex);
  auto [it, inserted] = s.map.try_emplace(std::string(id), CancelFlag::make());
  return it->second;
}

void CancelRegistry::cancel(std::string_view id) {
  Shard& s = shard_for(id);
  std::unique_lock lock(s.mutex);
  auto [it, inserted] = s.map.try_emplace(std::string(id), CancelFlag::make());
  it->second.cancel();
}

void CancelRegistry::remove(std::string_view id) {
  Shard& s = shard_for(id);
  std::unique_lock lock(s.mutex);
  auto it = s.map.find(id);
  if (it != s.map.end()) s.map.erase(it);
}

bool CancelRegistry::contains(std::string_view id) const {
  Shard& s = shard_for(id);
  std::shared_lock lock(s.mutex);
  return s.map.find(id) != s.map.end();
}

CancelGuard::~CancelGuard() {
  if (!completed_) {
    registry_->cancel(id_);
    namespace log = platform::log;
    if (kind_ == Kind::Lint) {
      log::warn("nima_server::routes::lint", "lint cancelled and cleaned up (client likely disconnected)",
                {log::display("lint_id", id_)});
    } else {
      log::warn("nima_server::routes::search", "search cancelled and cleaned up (client likely disconnected)",
                {log::display("search_id", id_)});
    }
  }
  registry_->remove(id_);
}

}  // namespace nima_server
