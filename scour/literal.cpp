#include "scour/literal.hpp"

#include <cstring>

namespace scour::search {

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

BrokenLiteral::BrokenLiteral(std::string needle)
    : needle_(std::move(needle)), border_(needle_.size(), 0), pairs_(256 * 256 / 64, 0) {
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
                                                        bool& stopped) const {
  const std::size_t k = needle_.size();
  if (t.size() < k) return std::nullopt;
  // Windows overlap by k - 1 bytes, so every occurrence lies whole in one.
  for (std::size_t a = 0; a + k <= t.size(); a += kSlice) {
    if (a > 0 && stop(cancelled)) {
      stopped = true;
      return std::nullopt;
    }
    const std::size_t e = std::min(t.size(), a + kSlice + k - 1);
    const void* hit = ::memmem(t.data() + a, e - a, needle_.data(), k);
    if (hit != nullptr) return static_cast<std::size_t>(static_cast<const char*>(hit) - t.data());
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
  const auto unbroken = find_unbroken(t, cancelled, stopped);
  if (stopped) return std::nullopt;
  // Only occurrences starting before the unbroken one can win.
  const std::size_t limit = unbroken ? *unbroken : n;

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
    for (;;) {
      if (pos >= limit) return false;
      if (pos - polled >= kSlice) {
        if (stop(cancelled)) {
          cancel = true;
          return false;
        }
        polled = pos;
      }
      const void* lf = std::memchr(t.data() + pos, '\n', n - pos);
      if (lf == nullptr) return false;
      std::size_t begin = static_cast<std::size_t>(static_cast<const char*>(lf) - t.data());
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
      pos = end;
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

}  // namespace scour::search
