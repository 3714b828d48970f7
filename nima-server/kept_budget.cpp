/*
 * Keeps the shared count of idle engines and their bytes across all member pools, and picks which
 * to drop when they exceed the budget. Pools call in with the budget's lock held, and a debug
 * build asserts that it is this very mutex.
 */
#include "nima-server/kept_budget.hpp"

#include <algorithm>
#include <cassert>

namespace nima_server {

std::size_t KeptBudget::held() const {
  std::lock_guard lock(mutex_);
  return held_;
}

std::size_t KeptBudget::idle() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void KeptBudget::check([[maybe_unused]] const Lock& lock) const {
  assert(lock.owns_lock() && lock.mutex() == &mutex_);
}

void KeptBudget::join(const Lock& lock, Member* member) {
  check(lock);
  members_.push_back(member);
}

void KeptBudget::leave(const Lock& lock, Member* member) {
  check(lock);
  std::erase(members_, member);
}

std::uint64_t KeptBudget::add_idle(const Lock& lock, std::size_t bytes) {
  check(lock);
  held_ += bytes;
  ++idle_;
  return returns_++;
}

void KeptBudget::remove_idle(const Lock& lock, std::size_t bytes) {
  check(lock);
  assert(idle_ > 0 && held_ >= bytes);
  held_ -= bytes;
  --idle_;
}

std::vector<KeptBudget::Dropped> KeptBudget::trim(const Lock& lock) {
  check(lock);
  std::vector<Dropped> dropped;
  // With a budget of 64 and idle engines of 30, 20 and 40, returned in that order, 90 is too much;
  // dropping the 30 leaves 60 and ends the loop. A lone engine of 100 stays.
  while (held_ > bytes_ && idle_ > 1) {
    Member* oldest = nullptr;
    std::uint64_t when = 0;
    for (Member* member : members_) {
      const std::optional<std::uint64_t> returned = member->oldest_return();
      if (returned && (oldest == nullptr || *returned < when)) {
        oldest = member;
        when = *returned;
      }
    }
    dropped.push_back(oldest->take_oldest());
    remove_idle(lock, dropped.back().bytes);
  }
  return dropped;
}

}  // namespace nima_server
