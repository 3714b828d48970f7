// The steps both caches' byte-bound tests walk: a cache of at least four
// entries and 100 bytes must keep and evict exactly this, whether it is one
// least-recently-used list or several shards.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace platform::lru_test {

// Each step stores one key at a size; `held` is what must remain afterwards,
// most recent first, and `bytes` their accounted sum.
struct ByteStep {
  std::string key;
  std::size_t size;
  bool stored;
  std::vector<std::string> held;
  std::size_t bytes;
};

inline std::vector<ByteStep> byte_bound_steps() {
  return {
      {"a", 40, true, {"a"}, 40},
      {"b", 40, true, {"b", "a"}, 80},
      {"c", 30, true, {"c", "b"}, 70},        // 110 > 100: a goes
      {"d", 100, true, {"d"}, 100},           // exactly the bound: everything else goes
      {"e", 101, false, {"d"}, 100},          // larger than the bound: not stored, nothing evicted
      {"d", 101, false, {}, 0},               // an oversized replacement drops the old value
      {"f", 0, true, {"f"}, 0},
      {"g", 60, true, {"g", "f"}, 60},
      {"g", 10, true, {"g", "f"}, 10},        // replacing re-accounts the entry
      {"h", 90, true, {"h", "g", "f"}, 100},  // 0 + 10 + 90
      {"f", 5, true, {"f", "h"}, 95},         // 5 + 90 + 10 > 100: g, now the oldest, goes
  };
}

}  // namespace platform::lru_test
