// Least-recently-used map bounded by an entry count and, optionally, by the
// bytes its entries hold (as the caller estimates them when storing). Not
// thread-safe: each cache keeps its own mutex around it.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <list>
#include <unordered_map>
#include <utility>

namespace platform {

template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class LruCache {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

  // At most `capacity` entries (at least 1) whose accounted bytes together
  // never exceed `byte_capacity`.
  explicit LruCache(std::size_t capacity, std::size_t byte_capacity = kUnbounded)
      : capacity_(capacity == 0 ? 1 : capacity), byte_capacity_(byte_capacity) {}

  // The value under `key`, made most recent; null when absent.
  V* get(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);
    return &it->second->value;
  }

  // Stores `value` under `key` as the most recent entry, accounted at `bytes`,
  // evicting least recent entries until both bounds hold. An entry alone
  // larger than the byte bound is not stored (and any earlier value under
  // `key` is dropped). Returns the stored value, or null when refused.
  V* put(K key, V value, std::size_t bytes = 0) {
    auto it = index_.find(key);
    if (it != index_.end()) {
      bytes_ -= it->second->bytes;
      order_.erase(it->second);
      index_.erase(it);
    }
    if (bytes > byte_capacity_) return nullptr;
    while (!order_.empty() && (index_.size() >= capacity_ || bytes > byte_capacity_ - bytes_)) evict_last();
    order_.push_front(Entry{std::move(key), std::move(value), bytes});
    index_.emplace(order_.front().key, order_.begin());
    bytes_ += bytes;
    return &order_.front().value;
  }

  bool erase(const K& key) {
    auto it = index_.find(key);
    if (it == index_.end()) return false;
    bytes_ -= it->second->bytes;
    order_.erase(it->second);
    index_.erase(it);
    return true;
  }

  void clear() {
    index_.clear();
    order_.clear();
    bytes_ = 0;
  }

  std::size_t size() const { return index_.size(); }
  std::size_t capacity() const { return capacity_; }
  // Sum of the accounted bytes of the entries held.
  std::size_t bytes() const { return bytes_; }
  std::size_t byte_capacity() const { return byte_capacity_; }

 private:
  struct Entry {
    K key;
    V value;
    std::size_t bytes;
  };

  void evict_last() {
    bytes_ -= order_.back().bytes;
    index_.erase(order_.back().key);
    order_.pop_back();
  }

  std::size_t capacity_;
  std::size_t byte_capacity_;
  std::size_t bytes_ = 0;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<K, typename std::list<Entry>::iterator, Hash, Eq> index_;
};

}  // namespace platform
