// Regular expressions of the rule families, run on RE2 (linear time, no match
// limit). Patterns are written in the dialect the rules are quoted in and are
// translated to RE2 syntax with exactly the same meaning:
//   - `\uXXXX` and `\u{X...}` name a code point (as does `\xHH`, `\x{X...}`);
//   - `\s \S \d \D \w \W` are Unicode classes, inside and outside bracket
//     classes (negated ones included), spelled out as the exact code-point sets
//     of platform/text/char_class.hpp: \s White_Space, \d Nd, \w Alphabetic,
//     marks, Nd, Pc and the join controls;
//   - a repeated repetition such as `x++` or `x*+` repeats the repetition
//     (`x++` matches what `x+` matches);
//   - `(?<name>...)` is a named group (as is `(?P<name>...)`);
//   - leftmost-first alternation, lazy quantifiers (`*?`, `+?`, `??`,
//     `{n,m}?`), `.` not matching a line feed, `^`/`$` at the ends of the
//     searched text (lines with `(?m)`), inline flags i, m, s, U.
// Anything the translation cannot carry over with the same meaning is a
// compile error, never a different pattern: look-around, back-references,
// `\b`/`\B` (a Unicode word boundary RE2 cannot express), nested classes and
// class set operations (`&&`, `--`, `~~`), the flags x and u, `\Q...\E`, `\C`.
//
// Compile fixed patterns once and share them:
//   static const platform::regex::Regex re = platform::regex::Regex::fixed("...");
// A compiled `Regex` or `RegexSet` is immutable and safe to use from any thread.
// Offsets are byte offsets into the searched text; `CharCounter` turns them
// into character (code point) offsets.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace re2 {
class RE2;
}  // namespace re2

namespace platform::regex {

// How much memory one search may take (see `Regex::match_memory`); callers
// that take patterns from outside refuse those beyond it.
inline constexpr std::size_t kMatchMemoryBudget = std::size_t{64} << 20;

struct ByteRange {
  std::size_t start = 0;
  std::size_t end = 0;
  bool operator==(const ByteRange&) const = default;
};

// The pattern in RE2 syntax, or nullopt with `error` (when given) set to a
// message naming what could not be translated and its byte offset.
std::optional<std::string> to_re2(std::string_view pattern, std::string* error = nullptr);

// The capture groups of one match. Group 0 is the whole match; a group that
// did not take part in the match has no range.
class Groups {
 public:
  std::size_t size() const { return ranges_.size(); }
  bool participated(std::size_t group) const { return group < ranges_.size() && ranges_[group].start != kNone; }
  // The group's byte range; {0, 0} when it did not take part.
  ByteRange range(std::size_t group) const { return participated(group) ? ranges_[group] : ByteRange{}; }
  // The group's text; empty when it did not take part.
  std::string_view text(std::size_t group) const {
    return participated(group) ? text_.substr(ranges_[group].start, ranges_[group].end - ranges_[group].start)
                               : std::string_view();
  }
  ByteRange whole() const { return range(0); }

 private:
  friend class Regex;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::string_view text_;
  std::vector<ByteRange> ranges_;
};

class Regex {
 public:
  // Translates and compiles `pattern`; on failure returns nullopt and sets
  // `error` (when given).
  static std::optional<Regex> compile(std::string_view pattern, std::string* error = nullptr);
  // Compiles a pattern that is part of the program; throws std::logic_error
  // with the message when it does not compile.
  static Regex fixed(std::string_view pattern);

  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  const std::string& pattern() const;      // as written
  // The compiled expression, for callers that need RE2's own interface.
  const re2::RE2& re2() const;

  std::size_t group_count() const;  // including group 0
  // Number of the group called `name`, or -1.
  int group_index(std::string_view name) const;

  // Whether the pattern matches anywhere in `text`.
  bool is_match(std::string_view text) const;
  // The leftmost-first match starting at or after byte `from` (assertions
  // such as `^` still see the whole text).
  std::optional<ByteRange> find(std::string_view text, std::size_t from = 0) const;
  // The same with every group filled into `groups`; false when none.
  bool find(std::string_view text, std::size_t from, Groups& groups) const;
  // The same asking only for the first `wanted` groups (group 0 always):
  // `groups.size()` is then at most `wanted`. Matching costs memory in
  // proportion to the groups asked for (see `match_memory`).
  bool find(std::string_view text, std::size_t from, Groups& groups, std::size_t wanted) const;

  // About how many bytes one search may take when `wanted` groups are asked
  // for: the matcher keeps the groups' positions for each state of the
  // compiled program it may be in at once.
  std::size_t match_memory(std::size_t wanted) const;

  // Calls f(const Groups&) for the successive non-overlapping matches of
  // `text`, left to right. After a match the search goes on at its end; an
  // empty match that ends where the previous match ended is passed over and
  // the search moves on by one character (`a*` over "aab" gives [0,2) and
  // [3,3)). When f returns bool, false stops the walk.
  template <class F>
  void for_each(std::string_view text, F&& f) const;
  // The same asking only for the first `wanted` groups of each match.
  template <class F>
  void for_each(std::string_view text, std::size_t wanted, F&& f) const;
  // The byte ranges of those matches.
  std::vector<ByteRange> find_all(std::string_view text) const;

 private:
  friend class RegexSet;
  Regex() = default;
  // The search step of `for_each`: the next match to report at or after
  // `pos`, given the end of the previous one (npos before the first).
  bool next_match(std::string_view text, std::size_t& pos, std::size_t& last_end, Groups& groups,
                  std::size_t wanted) const;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Many patterns searched in one pass: which of them match somewhere in a text.
class RegexSet {
 public:
  // Translates and compiles every pattern; on failure returns nullopt and
  // sets `error` to the first failing pattern's number and message.
  static std::optional<RegexSet> compile(const std::vector<std::string>& patterns, std::string* error = nullptr);

  RegexSet(RegexSet&&) noexcept;
  RegexSet& operator=(RegexSet&&) noexcept;
  ~RegexSet();

  std::size_t size() const;
  // Numbers of the patterns that match somewhere in `text`, ascending.
  std::vector<int> matching(std::string_view text) const;
  // Pattern i compiled on its own, built on first request (thread-safe).
  // Throws std::out_of_range when i >= size().
  const Regex& regex(std::size_t i) const;

 private:
  RegexSet() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Turns byte offsets of one text into character offsets: the number of bytes
// before the offset that are not UTF-8 continuation bytes (the code points,
// for well-formed text).
// Increasing offsets cost the bytes between them, so converting every match
// of a line is linear in the line; an offset before the last one recounts
// from the start.
class CharCounter {
 public:
  explicit CharCounter(std::string_view text) : text_(text) {}
  // Characters before byte `offset` (clamped to the text's end).
  std::size_t chars_before(std::size_t offset);
  ByteRange to_chars(ByteRange bytes) {
    const std::size_t start = chars_before(bytes.start);
    return ByteRange{start, chars_before(bytes.end)};
  }

 private:
  std::string_view text_;
  std::size_t byte_ = 0;
  std::size_t chars_ = 0;
};

template <class F>
void Regex::for_each(std::string_view text, F&& f) const {
  for_each(text, group_count(), std::forward<F>(f));
}

template <class F>
void Regex::for_each(std::string_view text, std::size_t wanted, F&& f) const {
  Groups groups;
  std::size_t pos = 0;
  std::size_t last_end = static_cast<std::size_t>(-1);
  while (next_match(text, pos, last_end, groups, wanted)) {
    if constexpr (std::is_same_v<decltype(f(groups)), bool>) {
      if (!f(static_cast<const Groups&>(groups))) return;
    } else {
      f(static_cast<const Groups&>(groups));
    }
  }
}

}  // namespace platform::regex
