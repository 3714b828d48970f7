// Token tests: word lists (`Enum`) and feature-value sets (`Class`).
#include <algorithm>
#include <array>
#include <cstring>
#include <mutex>
#include <set>
#include <unordered_set>

#include "lint/word-usage/matcher/patterns.hpp"
#include "platform/automaton/automaton.hpp"
#include "platform/text/utf8.hpp"

namespace word_usage::matcher {

namespace {

using platform::automaton::Automaton;
using platform::automaton::MatchKind;

// Lists longer than this are searched with an automaton.
constexpr std::size_t kAutomatonThreshold = 32;

std::string debug_words(const std::vector<std::string>& words) {
  std::string out = "Enum([";
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i > 0) out += ", ";
    out += debug_string(words[i]);
  }
  return out + "])";
}

// Whether two texts are equal, most unequal pairs told apart by their
// length or first four bytes without a call (the features and words compared
// here are short and often share a length: "名詞", "助詞", …).
inline bool same_text(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.size() < 4) {
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::memcpy(&x, a.data(), 4);
  std::memcpy(&y, b.data(), 4);
  return x == y && std::memcmp(a.data() + 4, b.data() + 4, a.size() - 4) == 0;
}

// True when `s` is `w` repeated one or more times (w non-empty).
bool is_repetition(std::string_view s, std::string_view w) {
  if (s.size() % w.size() != 0) return false;
  for (std::size_t i = 0; i < s.size(); i += w.size()) {
    if (s.substr(i, w.size()) != w) return false;
  }
  return true;
}

// A word list in `Exact` mode matches a surface equal to a word, in `Partial`
// mode one containing a word; in `Complemental` mode nearly any surface.
template <class Words>
TokenNeeds list_needs(const Words& words, MatchMode mode) {
  switch (mode) {
    case MatchMode::Exact: return TokenNeeds::surface_equals({words.begin(), words.end()});
    case MatchMode::Partial: return TokenNeeds::surface_contains({words.begin(), words.end()});
    case MatchMode::Complemental: return TokenNeeds::anything();
  }
  return TokenNeeds::anything();
}

class SingleWord final : public TokenTest {
 public:
  explicit SingleWord(std::string word) : word_(std::move(word)) {}
  std::string debug() const override { return debug_words({word_}); }
  bool matches(const Token& token, MatchMode mode) const override {
    std::string_view s = token.surface_text();
    switch (mode) {
      case MatchMode::Exact: return same_text(s, word_);
      case MatchMode::Partial: return s.find(word_) != std::string_view::npos;
      case MatchMode::Complemental:
        if (s.empty()) return false;
        if (word_.empty()) return true;
        return !is_repetition(s, word_);
    }
    return false;
  }
  FirstSet first_set() const override { return {{word_}, false, false, false}; }
  TokenNeeds surface_needs(MatchMode mode) const override {
    return list_needs(std::array<std::string_view, 1>{word_}, mode);
  }

 private:
  std::string word_;
};

class WordList final : public TokenTest {
 public:
  explicit WordList(std::vector<std::string> words) : words_(std::move(words)) {}
  std::string debug() const override { return debug_words(words_); }
  bool matches(const Token& token, MatchMode mode) const override {
    std::string_view s = token.surface_text();
    switch (mode) {
      case MatchMode::Exact:
        for (const std::string& w : words_) {
          if (same_text(s, w)) return true;
        }
        return false;
      case MatchMode::Partial:
        for (const std::string& w : words_) {
          if (s.find(w) != std::string_view::npos) return true;
        }
        return false;
      case MatchMode::Complemental: {
        if (s.empty()) return false;
        if (words_.empty()) return true;
        std::size_t at = 0;
        while (at < s.size()) {
          std::size_t longest = 0;
          for (const std::string& w : words_) {
            if (w.size() > longest && s.substr(at).starts_with(w)) longest = w.size();
          }
          if (longest == 0) return true;
          at += longest;
        }
        return false;
      }
    }
    return false;
  }
  FirstSet first_set() const override { return {{words_.begin(), words_.end()}, false, false, false}; }
  TokenNeeds surface_needs(MatchMode mode) const override { return list_needs(words_, mode); }

 private:
  std::vector<std::string> words_;
};

class AutomatonList final : public TokenTest {
 public:
  explicit AutomatonList(std::vector<std::string> words) {
    std::unordered_set<std::string_view> seen;
    words_.reserve(words.size());
    for (std::string& w : words) {
      if (seen.contains(w)) continue;
      words_.push_back(std::move(w));
      seen.insert(words_.back());  // no reallocation: room was reserved
    }
    for (const std::string& w : words_) {
      if (w.empty()) {
        has_empty_ = true;
      } else {
        patterns_.push_back(w);
      }
    }
    // A list of single characters (a character set) is also kept as one bit
    // per character: a surface is then read character by character.
    std::vector<char32_t> chars;
    for (std::string_view w : patterns_) {
      char32_t cp = 0;
      std::size_t len = 0;
      if (!platform::text::decode_utf8(w, 0, cp, len) || len != w.size()) return;
      chars.push_back(cp);
    }
    if (chars.empty()) return;
    char_bits_.assign(*std::max_element(chars.begin(), chars.end()) / 64 + 1, 0);
    for (char32_t cp : chars) char_bits_[cp / 64] |= std::uint64_t{1} << (cp % 64);
  }
  std::string debug() const override { return debug_words(words_); }

  bool matches(const Token& token, MatchMode mode) const override {
    std::string_view s = token.surface_text();
    if (s.empty()) return false;
    const Automaton* a = automaton();
    switch (mode) {
      case MatchMode::Exact: {
        if (a == nullptr) return false;
        auto m = a->find_leftmost_longest(s, 0);
        return m && m->start == 0 && m->end == s.size();
      }
      case MatchMode::Partial:
        return has_empty_ || (a != nullptr && a->find_leftmost_longest(s, 0).has_value());
      case MatchMode::Complemental: {
        if (a == nullptr) return true;
        if (!char_bits_.empty()) {
          // The leftmost match from a character is that character when it is
          // listed (a character's bytes never start inside another's), so the
          // search stops at the first character outside the set. Bytes that
          // are not well-formed before it go to the automaton.
          if (std::optional<bool> outside = has_unlisted_char(s)) return *outside;
        }
        std::size_t at = 0;
        while (at < s.size()) {
          auto m = a->find_leftmost_longest(s, at);
          if (!m || m->start > at) return true;
          at = m->end;
        }
        return false;
      }
    }
    return false;
  }
  FirstSet first_set() const override { return {{words_.begin(), words_.end()}, false, false, false}; }
  // The empty word is never matched whole in this form, and makes any
  // non-empty surface contain a word.
  TokenNeeds surface_needs(MatchMode mode) const override {
    if (mode == MatchMode::Partial && has_empty_) return TokenNeeds::anything();
    return list_needs(patterns_, mode);
  }

 private:
  // Built on first use, once, also under concurrent first uses.
  const Automaton* automaton() const {
    std::call_once(built_, [this] {
      if (!patterns_.empty()) automaton_ = Automaton::build(patterns_, MatchKind::LeftmostLongest);
    });
    return automaton_ ? &*automaton_ : nullptr;
  }

  // Whether the surface has a character outside the set, read up to the
  // first such character; nothing when bytes that are not well-formed come
  // first.
  std::optional<bool> has_unlisted_char(std::string_view s) const {
    for (std::size_t i = 0; i < s.size();) {
      char32_t cp = 0;
      std::size_t len = 0;
      if (!platform::text::decode_utf8(s, i, cp, len)) return std::nullopt;
      if (cp / 64 >= char_bits_.size() || (char_bits_[cp / 64] >> (cp % 64) & 1) == 0) return true;
      i += len;
    }
    return false;
  }

  std::vector<std::string> words_;       // as given, repeats dropped
  std::vector<std::string_view> patterns_;  // the non-empty words
  std::vector<std::uint64_t> char_bits_;    // the set, when every word is one character
  bool has_empty_ = false;
  mutable std::once_flag built_;
  mutable std::optional<Automaton> automaton_;
};

class ClassTest final : public TokenTest {
 public:
  explicit ClassTest(std::map<std::string, std::string> source) : source_(std::move(source)) {
    for (const auto& [name, value] : source_) {
      if (std::optional<std::size_t> index = feature_index(name)) {
        tests_.emplace_back(*index, value);
      } else {
        has_invalid_name_ = true;
      }
    }
  }
  std::string debug() const override {
    return "Class(" + debug_map(source_, [](const std::string& value) { return debug_string(value); }) + ")";
  }
  bool matches(const Token& token, MatchMode) const override {
    if (has_invalid_name_) return false;
    const std::vector<std::string>& features = token.feature_list();
    for (const auto& [index, value] : tests_) {
      if (index == kSurfaceFeature) {
        if (!same_text(token.surface_text(), value)) return false;
      } else if (index >= features.size() || !same_text(features[index], value)) {
        return false;
      }
    }
    return true;
  }
  FirstSet first_set() const override { return FirstSet::any(); }
  TokenNeeds surface_needs(MatchMode) const override {
    if (has_invalid_name_) return TokenNeeds::nothing();
    for (const auto& [index, value] : tests_) {
      if (index == kSurfaceFeature) return TokenNeeds::surface_equals({value});
    }
    return TokenNeeds::anything();
  }

 private:
  std::map<std::string, std::string> source_;
  std::vector<std::pair<std::size_t, std::string>> tests_;
  bool has_invalid_name_ = false;
};

}  // namespace

TokenTestPtr make_enum(std::vector<std::string> words) {
  if (words.size() == 1) return std::make_shared<const SingleWord>(std::move(words.front()));
  if (words.size() > kAutomatonThreshold) return std::make_shared<const AutomatonList>(std::move(words));
  return std::make_shared<const WordList>(std::move(words));
}

TokenTestPtr make_class(std::map<std::string, std::string> source) {
  return std::make_shared<const ClassTest>(std::move(source));
}

}  // namespace word_usage::matcher
