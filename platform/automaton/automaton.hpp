// Aho-Corasick automaton over UTF-8 text: finds many fixed strings in one
// pass. Pattern i of the build list has id i. Two ways to search:
//   - overlapping: every occurrence of every pattern, overlapping ones
//     included, in the order of their end offsets and, at one end, longest
//     first;
//   - leftmost-longest: from a position, the occurrence that starts leftmost
//     and, among those, the longest; successive matches go on after the end of
//     the previous one, so they never overlap.
// Matches are byte ranges [start, end) of the searched text and lie on
// character boundaries: patterns are well-formed UTF-8, and in text that is
// not, an occurrence followed by a stray continuation byte is not reported.
//
// An overlapping search costs O(text + matches). A leftmost-longest search
// reads at most the longest pattern's length past the start of the match it
// returns, so walking all matches costs O(text + matches × longest pattern).
// A built automaton is immutable and safe to use from any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace platform::automaton {

enum class MatchKind : std::uint8_t { Overlapping, LeftmostLongest };

struct Match {
  std::size_t start = 0;
  std::size_t end = 0;
  std::uint32_t pattern = 0;  // position in the build list
  bool operator==(const Match&) const = default;
};

class Automaton {
 public:
  // Builds the automaton; `kind` is what `for_each` and `find_all` search
  // with. An empty pattern, a pattern that is not well-formed UTF-8 or a
  // pattern given twice makes the build fail with a message in `error`
  // naming the pattern ("empty pattern (number 3)", "pattern 5 repeats
  // pattern 2", ...).
  static std::optional<Automaton> build(const std::vector<std::string_view>& patterns, MatchKind kind,
                                        std::string* error = nullptr);
  static std::optional<Automaton> build(const std::vector<std::string>& patterns, MatchKind kind,
                                        std::string* error = nullptr);

  MatchKind kind() const { return kind_; }
  std::size_t pattern_count() const { return pattern_lengths_.size(); }
  // Length in bytes of pattern `id`.
  std::size_t pattern_length(std::uint32_t id) const { return pattern_lengths_[id]; }

  // Calls f(const Match&) for every match of the automaton's kind, in order.
  // When f returns bool, false stops the search.
  template <class F>
  void for_each(std::string_view text, F&& f) const {
    if (kind_ == MatchKind::Overlapping) {
      for_each_overlapping(text, f);
    } else {
      for_each_leftmost_longest(text, f);
    }
  }
  std::vector<Match> find_all(std::string_view text) const;

  template <class F>
  void for_each_overlapping(std::string_view text, F&& f) const;
  // Successive leftmost-longest matches starting at or after byte `from`.
  template <class F>
  void for_each_leftmost_longest(std::string_view text, F&& f, std::size_t from = 0) const;
  // The leftmost-longest match starting at or after byte `from`.
  std::optional<Match> find_leftmost_longest(std::string_view text, std::size_t from = 0) const;

 private:
  static constexpr std::uint32_t kRoot = 0;
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  struct State {
    std::uint32_t fail = kRoot;     // longest proper suffix that is a trie state
    std::uint32_t output = kNone;   // nearest state on the suffix chain (itself included) ending a pattern
    std::uint32_t pattern = kNone;  // the pattern this state ends, if any
    std::uint32_t depth = 0;        // bytes from the root
    std::uint32_t edges = 0;        // first edge in edge_bytes_/edge_targets_
    std::uint32_t edge_count = 0;
  };

  Automaton() = default;

  // The transition on byte b, following failure links.
  std::uint32_t step(std::uint32_t s, unsigned char b) const {
    while (true) {
      if (s == kRoot) return root_next_[b];
      const State& st = states_[s];
      const unsigned char* bytes = edge_bytes_.data() + st.edges;
      if (st.edge_count <= 8) {
        for (std::uint32_t k = 0; k < st.edge_count; ++k) {
          if (bytes[k] == b) return edge_targets_[st.edges + k];
          if (bytes[k] > b) break;  // edges are sorted by byte
        }
      } else {
        const unsigned char* end = bytes + st.edge_count;
        const unsigned char* it = std::lower_bound(bytes, end, b);
        if (it != end && *it == b) return edge_targets_[st.edges + static_cast<std::uint32_t>(it - bytes)];
      }
      s = st.fail;
    }
  }

  static bool is_continuation(std::string_view text, std::size_t i) {
    return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  }

  template <class F>
  static bool call(F& f, const Match& m) {
    if constexpr (std::is_same_v<decltype(f(m)), bool>) {
      return f(m);
    } else {
      f(m);
      return true;
    }
  }

  MatchKind kind_ = MatchKind::Overlapping;
  std::vector<State> states_;
  std::array<std::uint32_t, 256> root_next_{};  // the root's transitions (the root when none)
  std::vector<unsigned char> edge_bytes_;
  std::vector<std::uint32_t> edge_targets_;
  std::vector<std::uint32_t> pattern_lengths_;
};

template <class F>
void Automaton::for_each_overlapping(std::string_view text, F&& f) const {
  std::uint32_t s = kRoot;
  for (std::size_t i = 0; i < text.size(); ++i) {
    s = step(s, static_cast<unsigned char>(text[i]));
    std::uint32_t out = states_[s].output;
    if (out == kNone || is_continuation(text, i + 1)) continue;
    for (; out != kNone; out = states_[states_[out].fail].output) {
      const State& o = states_[out];
      if (!call(f, Match{i + 1 - o.depth, i + 1, o.pattern})) return;
    }
  }
}

template <class F>
void Automaton::for_each_leftmost_longest(std::string_view text, F&& f, std::size_t from) const {
  while (std::optional<Match> m = find_leftmost_longest(text, from)) {
    if (!call(f, *m)) return;
    from = m->end;
  }
}

}  // namespace platform::automaton
