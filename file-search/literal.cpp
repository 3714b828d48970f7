#include "file-search/literal.hpp"

#include <cstring>

namespace file_search {

namespace {

// Bytes searched between two questions to the cancel check.
constexpr std::size_t kSlice = std::size_t{1} << 20;

bool stop(const std::function<bool()>* cancelled) { return cancelled != nullptr && (*cancelled)(); }

// Is the byte at i part of a line break: a line feed, or a carriage return
// right before one?
bool in_line_break(std::string_view t, std::size_t i) {
  return t[i] == '\n' || (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n');
}

}  // namespace

namespace {

// The bytes that may stand right before (`first`) or right after a line
// break inside an occurrence of `needle`.
ByteSet pair_bytes(std::string_view needle, bool first) {
  ByteSet set;
  for (std::size_t i = 0; i + 1 < needle.size(); ++i) set.add(static_cast<unsigned char>(needle[first ? i : i + 1]));
  return set;
}

}  // namespace

BrokenLiteral::BrokenLiteral(std::string needle)
    : needle_(std::move(needle)),
      border_(needle_.size(), 0),
      pairs_(256 * 256 / 64, 0),
      scan_(needle_, pair_bytes(needle_, true), pair_bytes(needle_, false)) {
  for (std::size_t i = 1, k = 0; i < needle_.size(); ++i) {
    while (k > 0 && needle_[i] != needle_[k]) k = border_[k - 1];
    if (needle_[i] == needle_[k]) ++k;
    border_[i] = k;
  }
  for (std::size_t i = 0; i + 1 < needle_.size(); ++i) {
    const std::size_t bit = static_cast<unsigned char>(needle_[i]) * 256u + static_cast<unsigned char>(needle_[i + 1]);
    pairs_[bit / 64] |= std::uint64_t{1} << (bit % 64);
  }
}

std::optional<std::size_t> BrokenLiteral::find_unbroken(std::string_view t, const std::function<bool()>* cancelled,
                                                        bool& stopped, std::size_t& first_line_feed) const {
  first_line_feed = kNoHit;
  for (std::size_t a = 0; a < t.size(); a += kSlice) {
    if (a > 0 && stop(cancelled)) {
      stopped = true;
      return std::nullopt;
    }
    const auto hits = scan_.scan(t, a, a + kSlice, first_line_feed == kNoHit);
    if (first_line_feed == kNoHit) first_line_feed = hits.line_feed;
    if (hits.occurrence != kNoHit) return hits.occurrence;
  }
  return std::nullopt;
}

// Start of the occurrence that ends at `end`: k needle bytes back, the line
// breaks between them passed over.
std::size_t BrokenLiteral::begin_of(std::string_view t, std::size_t end) const {
  std::size_t left = needle_.size();
  std::size_t i = end;
  while (left > 0) {
    --i;
    if (!in_line_break(t, i)) --left;
  }
  return i;
}

std::optional<std::pair<std::size_t, std::size_t>> BrokenLiteral::find(std::string_view t,
                                                                       const std::function<bool()>* cancelled) const {
  const std::size_t k = needle_.size();
  if (k == 0) return std::pair<std::size_t, std::size_t>{0, 0};
  const std::size_t n = t.size();
  bool stopped = false;
  std::size_t first_line_feed = kNoHit;
  const auto unbroken = find_unbroken(t, cancelled, stopped, first_line_feed);
  if (stopped) return std::nullopt;
  // Only occurrences starting before the unbroken one can win, and a broken
  // one holds a line feed that counts before it.
  const std::size_t limit = unbroken ? *unbroken : n;
  if (first_line_feed == kNoHit || first_line_feed >= limit) {
    if (unbroken) return std::pair{*unbroken, *unbroken + k};
    return std::nullopt;
  }

  // An occurrence with a line break inside: the needle run through the text
  // with its line breaks taken out (prefix automaton). Away from line breaks,
  // with no partial match pending, the scan jumps to just before the next one:
  // an occurrence there holds no line break and the unbroken search has it.
  std::size_t pos = 0;
  std::size_t state = 0;  // needle bytes matched so far
  std::size_t next_run = 0;  // start of the next line-break run an occurrence may span
  bool have_run = false;
  std::size_t polled = 0;
  bool cancel = false;
  // Finds the next run of line breaks at or after pos with, on its two sides,
  // a pair of bytes the needle holds one after the other; runs without one are
  // passed over, since no occurrence can span them. False when none is left
  // before the limit (or the search was cancelled).
  auto find_run = [&]() -> bool {
    // Line feeds whose neighbours cannot stand in an occurrence are passed
    // over a slice at a time; `pos` stays where an occurrence may begin.
    std::size_t from = std::max(pos, first_line_feed);
    for (;;) {
      if (from >= limit) return false;
      if (from - polled >= kSlice) {
        if (stop(cancelled)) {
          cancel = true;
          return false;
        }
        polled = from;
      }
      const std::size_t to = std::min(n, from + kSlice);
      const std::size_t lf = scan_.find_line_feed(t, from, to);
      if (lf == kNoHit) {
        from = to;
        continue;
      }
      std::size_t begin = lf;
      if (begin > pos && t[begin - 1] == '\r') --begin;
      std::size_t end = begin;
      while (end < n && in_line_break(t, end)) ++end;
      if (begin > 0 && end < n) {
        const std::size_t bit = static_cast<unsigned char>(t[begin - 1]) * 256u + static_cast<unsigned char>(t[end]);
        if ((pairs_[bit / 64] >> (bit % 64)) & 1) {
          next_run = begin;
          return true;
        }
      }
      pos = from = end;
    }
  };
  while (pos < n) {
    if (state == 0) {
      if (!have_run || next_run < pos) {
        have_run = find_run();
        if (cancel) return std::nullopt;
        if (!have_run) break;
      }
      // Up to k - 1 needle bytes stand before the run.
      if (next_run > pos + k) pos = next_run - k;
      if (pos >= limit) break;
    }
    if (pos - polled >= kSlice) {
      if (stop(cancelled)) return std::nullopt;
      polled = pos;
    }
    if (in_line_break(t, pos)) {
      ++pos;
      continue;
    }
    const char c = t[pos++];
    while (state > 0 && needle_[state] != c) state = border_[state - 1];
    if (needle_[state] == c) ++state;
    if (state == k) {
      const std::size_t begin = begin_of(t, pos);
      if (begin < limit) return std::pair{begin, pos};
      break;
    }
  }
  if (unbroken) return std::pair{*unbroken, *unbroken + k};
  return std::nullopt;
}

}  // namespace file_search
