// PCRE2 in UTF + UCP mode (Unicode \d \s \w \b and case folding), JIT-compiled,
// with match limits. Compile fixed patterns once (function-local statics) and
// share them: a compiled `Pcre` is immutable and safe to use from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/text/utf8.hpp"

namespace platform::regex {

struct Options {
  bool caseless = false;
  bool multiline = false;
  bool dotall = false;
  bool extended = false;
  bool anchored = false;  // match only at the start offset
};

// Capture offsets of one match (byte offsets into the subject).
class Captures {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  bool matched(std::size_t group) const { return group < count_ && ovector_[2 * group] != npos; }
  std::size_t start(std::size_t group) const { return group < count_ ? ovector_[2 * group] : npos; }
  std::size_t end(std::size_t group) const { return group < count_ ? ovector_[2 * group + 1] : npos; }
  std::string_view get(std::string_view subject, std::size_t group) const {
    if (!matched(group)) return {};
    return subject.substr(start(group), end(group) - start(group));
  }
  std::size_t size() const { return count_; }

 private:
  friend class Pcre;
  std::vector<std::size_t> ovector_;
  std::size_t count_ = 0;
};

enum class MatchStatus { Match, NoMatch, Error };

class Pcre {
 public:
  // Compiles `pattern`; on failure returns nullopt and sets `error` (when
  // given) to PCRE2's message with the offset.
  static std::optional<Pcre> compile(std::string_view pattern, Options options = {}, std::string* error = nullptr);
  // Compiles a pattern that is part of the program; aborts on failure.
  static Pcre fixed(std::string_view pattern, Options options = {});

  Pcre(Pcre&&) noexcept;
  Pcre& operator=(Pcre&&) noexcept;
  ~Pcre();

  // Searches `subject` from byte offset `start`. Invalid UTF-8 in the subject
  // never matches and is never an error.
  MatchStatus find(std::string_view subject, std::size_t start, Captures& caps) const;
  bool find(std::string_view subject, std::size_t start = 0) const;
  bool find(std::string_view subject, std::size_t start, Captures& caps, bool) = delete;

  // Index of a named group, or -1.
  int group_index(std::string_view name) const;
  std::size_t group_count() const { return groups_; }  // including group 0

 private:
  Pcre() = default;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::size_t groups_ = 0;
};

// Calls f(caps) for every match of `re` in `text`, left to right and not
// overlapping; after an empty match the search moves on by one character.
template <class F>
void for_each_match(const Pcre& re, std::string_view text, Captures& caps, F&& f) {
  std::size_t pos = 0;
  while (pos <= text.size()) {
    if (re.find(text, pos, caps) != MatchStatus::Match) break;
    const std::size_t s = caps.start(0);
    const std::size_t e = caps.end(0);
    f(caps);
    if (e > s) {
      pos = e;
    } else {
      if (e >= text.size()) break;
      char32_t cp;
      std::size_t len;
      platform::text::decode_utf8(text, e, cp, len);
      pos = e + len;
    }
  }
}

// Rewrites `\u{XXXX}` escapes into PCRE2's `\x{XXXX}`.
std::string translate_unicode_escapes(std::string_view pattern);

// Match limit applied to every search (backtracking steps).
inline constexpr std::uint32_t kMatchLimit = 10'000'000;

}  // namespace platform::regex
