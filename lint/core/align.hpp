// Pairs the items of a list with those of the list it replaced, where the two
// agree from the start and from the end: an edited document keeps most of its
// texts in place, so only the changed middle needs work.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace lint_core {

inline constexpr std::size_t kUnmatched = std::numeric_limits<std::size_t>::max();

// For each of the `now` items, the index of the equal item of the `before`
// list in the common head or tail, or kUnmatched. `equal(i, j)` compares
// before[i] with now[j]; head and tail never overlap in either list.
template <class Equal>
std::vector<std::size_t> match_ends(std::size_t before, std::size_t now, Equal&& equal) {
  std::vector<std::size_t> match(now, kUnmatched);
  std::size_t head = 0;
  while (head < before && head < now && equal(head, head)) {
    match[head] = head;
    ++head;
  }
  std::size_t tail = 0;
  while (head + tail < before && head + tail < now && equal(before - 1 - tail, now - 1 - tail)) {
    match[now - 1 - tail] = before - 1 - tail;
    ++tail;
  }
  return match;
}

}  // namespace lint_core
