// Least-recently-used map for many threads at once, bounded by an entry count
// and, optionally, by the bytes its entries hold (as the caller estimates them
// when storing).
//
// The keys are spread by hash over shards, each with its own lock and its own
// recency list, so threads looking up different keys rarely wait for one
// another, and a lock is held only for the lookup or the store itself. The
// bounds are the whole cache's: every entry carries a tick of the cache's
// clock, taken when it is stored or found, and a store that passes a bound
// evicts the entry with the oldest tick of any shard. Used from one thread,
// the cache therefore keeps and evicts exactly what one least-recently-used
// list would; under concurrent stores the eviction order is that of the
// moment each store looked. Replaced and evicted values are destroyed after
// the shard's lock is released.
//
// The cache is process-wide: what it keeps outlives the work that stored it,
// so it is no owner's (platform/memory). The keys and values are made here,
// from what `put` is handed, as no owner's; a value built of many blocks is
// built through `make_value`, so that none of its blocks lies in the pages of
// the owner at work, and whichever owner's work drops an entry frees it into
// no owner's pages.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/memory/memory.hpp"

namespace platform {

// `Hash` and `Eq` may be transparent: read() and erase() then take any key
// type they accept, with no key object built for the lookup.
template <class K, class V, class Hash = std::hash<K>, class Eq = std::equal_to<K>>
class ConcurrentLruCache {
 public:
  static constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();
  static constexpr std::size_t kDefaultShards = 16;

  // At most `capacity` entries (at least 1) whose accounted bytes together
  // never exceed `byte_capacity`, over `shards` shards (rounded up to a power
  // of two).
  explicit ConcurrentLruCache(std::size_t capacity, std::size_t byte_capacity = kUnbounded,
                              std::size_t shards = kDefaultShards)
      : shard_count_(round_up_to_power_of_two(shards)),
        shards_(make_shards(shard_count_)),
        capacity_(capacity == 0 ? 1 : capacity),
        byte_capacity_(byte_capacity) {}

  ConcurrentLruCache(const ConcurrentLruCache&) = delete;
  ConcurrentLruCache& operator=(const ConcurrentLruCache&) = delete;

  // Calls `read(const V&)` on the value under `key`, made most recent, while
  // its shard is locked (so `read` should only copy what it needs); false
  // when absent.
  template <class Q, class Read>
  bool read(const Q& key, Read&& read) {
    const std::size_t hash = hash_(key);
    Shard& shard = shard_for(hash);
    std::lock_guard lock(shard.mutex);
    const auto found = find(shard, hash, key);
    if (found == shard.index.end()) return false;
    const auto entry = found->second;
    shard.order.splice(shard.order.begin(), shard.order, entry);
    entry->tick = next_tick();
    shard.oldest.store(shard.order.back().tick, std::memory_order_relaxed);
    read(std::as_const(entry->value));
    return true;
  }

  // A copy of the value under `key` (made most recent), or nothing.
  template <class Q>
  std::optional<V> get(const Q& key) {
    std::optional<V> out;
    read(key, [&out](const V& value) { out.emplace(value); });
    return out;
  }

  // Stores a value made from `value` under a key made from `key` (both as no
  // owner's: a copy of what is handed, or what is moved in) as the most
  // recent entry, accounted at `bytes`, then evicts the least recent entries
  // until both bounds hold. An entry alone larger than the byte bound is not
  // stored (and any earlier value under `key` is dropped). Returns whether
  // the value was stored.
  template <class KeyFrom = K, class ValueFrom = V>
  bool put(KeyFrom&& key_from, ValueFrom&& value_from, std::size_t bytes = 0) {
    const memory::NoOwner kept;
    K key(std::forward<KeyFrom>(key_from));
    const std::size_t hash = hash_(key);
    Shard& shard = shard_for(hash);
    // Declared before the lock is taken, so what is dropped is destroyed after it is released.
    std::list<Entry> dropped;
    const bool fits = bytes <= byte_capacity_.load(std::memory_order_relaxed);
    if (fits) dropped.push_back(Entry{std::move(key), V(std::forward<ValueFrom>(value_from)), bytes, hash, 0});
    {
      std::lock_guard lock(shard.mutex);
      const auto found = find(shard, hash, fits ? dropped.back().key : key);
      if (found != shard.index.end()) unlink(shard, found, dropped);
      if (fits) {
        // The new entry's node moves over from `dropped`, where it was made.
        shard.order.splice(shard.order.begin(), dropped, dropped.begin());
        shard.order.front().tick = next_tick();
        try {
          shard.index.emplace(hash, shard.order.begin());
        } catch (...) {
          shard.order.pop_front();
          update_oldest(shard);
          throw;
        }
        entries_.fetch_add(1, std::memory_order_relaxed);
        bytes_.fetch_add(bytes, std::memory_order_relaxed);
      }
      update_oldest(shard);
    }
    if (!fits) return false;
    while (over_bounds() && evict_oldest(dropped)) {
    }
    return true;
  }

  // Runs `make` outside any owner's work and returns what it made: how a
  // value built of many blocks (a list of tokens, a parsed text) is built
  // when it is to be kept here. Its temporaries are no owner's too.
  template <class Make>
  static decltype(auto) make_value(Make&& make) {
    const memory::NoOwner kept;
    return std::forward<Make>(make)();
  }

  template <class Q>
  bool erase(const Q& key) {
    const std::size_t hash = hash_(key);
    Shard& shard = shard_for(hash);
    std::list<Entry> dropped;
    std::lock_guard lock(shard.mutex);
    const auto found = find(shard, hash, key);
    if (found == shard.index.end()) return false;
    unlink(shard, found, dropped);
    update_oldest(shard);
    return true;
  }

  void clear() {
    for (std::size_t s = 0; s < shard_count_; ++s) {
      Shard& shard = shards_[s];
      std::list<Entry> dropped;
      std::lock_guard lock(shard.mutex);
      for (const Entry& entry : shard.order) {
        entries_.fetch_sub(1, std::memory_order_relaxed);
        bytes_.fetch_sub(entry.bytes, std::memory_order_relaxed);
      }
      shard.index.clear();
      dropped.splice(dropped.end(), shard.order);
      update_oldest(shard);
    }
  }

  // Empties the cache and gives it new bounds.
  void reset(std::size_t capacity, std::size_t byte_capacity = kUnbounded) {
    clear();
    capacity_.store(capacity == 0 ? 1 : capacity, std::memory_order_relaxed);
    byte_capacity_.store(byte_capacity, std::memory_order_relaxed);
  }

  std::size_t size() const { return entries_.load(std::memory_order_relaxed); }
  std::size_t capacity() const { return capacity_.load(std::memory_order_relaxed); }
  // Sum of the accounted bytes of the entries held.
  std::size_t bytes() const { return bytes_.load(std::memory_order_relaxed); }
  std::size_t byte_capacity() const { return byte_capacity_.load(std::memory_order_relaxed); }

 private:
  static constexpr std::uint64_t kEmpty = std::numeric_limits<std::uint64_t>::max();

  struct Entry {
    K key;
    V value;
    std::size_t bytes;
    std::size_t hash;
    std::uint64_t tick;
  };
  using Order = std::list<Entry>;

  // Its own cache line, so that threads working in different shards do not
  // share one.
  struct alignas(64) Shard {
    std::mutex mutex;
    Order order;  // most recent first
    // By hash; the entry's own key is compared on a hit, so each key is hashed once per call.
    std::unordered_multimap<std::size_t, typename Order::iterator> index;
    // The tick of the least recent entry, kEmpty when there is none: read
    // without the lock to choose where to evict.
    std::atomic<std::uint64_t> oldest{kEmpty};
  };
  using Index = std::unordered_multimap<std::size_t, typename Order::iterator>;

  // The shards outlive any one owner's work, as the entries do: a cache made
  // on its first use inside an engine's check is still no engine's.
  static std::unique_ptr<Shard[]> make_shards(std::size_t count) {
    const memory::NoOwner kept;
    return std::make_unique<Shard[]>(count);
  }

  static std::size_t round_up_to_power_of_two(std::size_t n) {
    std::size_t p = 1;
    while (p < n) p <<= 1;
    return p;
  }

  Shard& shard_for(std::size_t hash) {
    // The high bits pick the shard; the index's buckets use the low ones.
    const std::uint64_t mixed = static_cast<std::uint64_t>(hash) * 0x9e3779b97f4a7c15ULL;
    return shards_[static_cast<std::size_t>(mixed >> 32) & (shard_count_ - 1)];
  }

  template <class Q>
  typename Index::iterator find(Shard& shard, std::size_t hash, const Q& key) {
    auto [it, end] = shard.index.equal_range(hash);
    for (; it != end; ++it) {
      if (eq_(it->second->key, key)) return it;
    }
    return shard.index.end();
  }

  // Takes the entry out of the shard (into `dropped`); the caller updates `oldest`.
  void unlink(Shard& shard, typename Index::iterator found, Order& dropped) {
    const auto entry = found->second;
    shard.index.erase(found);
    entries_.fetch_sub(1, std::memory_order_relaxed);
    bytes_.fetch_sub(entry->bytes, std::memory_order_relaxed);
    dropped.splice(dropped.end(), shard.order, entry);
  }

  static void update_oldest(Shard& shard) {
    shard.oldest.store(shard.order.empty() ? kEmpty : shard.order.back().tick, std::memory_order_relaxed);
  }

  std::uint64_t next_tick() { return clock_.fetch_add(1, std::memory_order_relaxed); }

  bool over_bounds() const {
    return entries_.load(std::memory_order_relaxed) > capacity_.load(std::memory_order_relaxed) ||
           bytes_.load(std::memory_order_relaxed) > byte_capacity_.load(std::memory_order_relaxed);
  }

  // Evicts the least recent entry of the shard whose least recent entry is
  // the oldest; false when the cache is empty. A shard another thread holds
  // is passed over for the next oldest, so that concurrent stores, which all
  // look for the same oldest entry, spread their evictions instead of
  // queueing on one lock; only when every shard with entries is held does
  // the eviction wait, for the oldest.
  bool evict_oldest(Order& dropped) {
    for (;;) {
      std::uint64_t passed_over = 0;  // shards tried (the first 64)
      std::size_t oldest_shard = shard_count_;
      for (;;) {
        std::size_t chosen = shard_count_;
        std::uint64_t oldest = kEmpty;
        for (std::size_t s = 0; s < shard_count_; ++s) {
          if (s < 64 && (passed_over >> s & 1) != 0) continue;
          const std::uint64_t tick = shards_[s].oldest.load(std::memory_order_relaxed);
          if (tick < oldest) {
            oldest = tick;
            chosen = s;
          }
        }
        if (chosen == shard_count_) break;
        if (oldest_shard == shard_count_) oldest_shard = chosen;
        std::unique_lock lock(shards_[chosen].mutex, std::try_to_lock);
        if (lock.owns_lock()) {
          if (evict_last(shards_[chosen], dropped)) return true;
          continue;  // emptied by another thread since: look again
        }
        if (chosen >= 64) break;
        passed_over |= std::uint64_t{1} << chosen;
      }
      if (oldest_shard == shard_count_) return false;
      std::lock_guard lock(shards_[oldest_shard].mutex);
      if (evict_last(shards_[oldest_shard], dropped)) return true;
    }
  }

  // Takes the shard's least recent entry out (into `dropped`), under its lock.
  bool evict_last(Shard& shard, Order& dropped) {
    if (shard.order.empty()) return false;
    const auto last = std::prev(shard.order.end());
    auto [it, end] = shard.index.equal_range(last->hash);
    while (it != end && it->second != last) ++it;
    if (it != end) shard.index.erase(it);
    entries_.fetch_sub(1, std::memory_order_relaxed);
    bytes_.fetch_sub(last->bytes, std::memory_order_relaxed);
    dropped.splice(dropped.end(), shard.order, last);
    update_oldest(shard);
    return true;
  }

  const std::size_t shard_count_;
  std::unique_ptr<Shard[]> shards_;
  [[no_unique_address]] Hash hash_;
  [[no_unique_address]] Eq eq_;
  std::atomic<std::size_t> capacity_;
  std::atomic<std::size_t> byte_capacity_;
  // Written by every store and eviction, and the clock by every hit: kept
  // off the lines of the bounds, which are only read.
  alignas(64) std::atomic<std::size_t> entries_{0};
  std::atomic<std::size_t> bytes_{0};
  alignas(64) std::atomic<std::uint64_t> clock_{0};
};

}  // namespace platform
