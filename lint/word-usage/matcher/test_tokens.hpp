// Hand-built token lines for the matcher's tests.
#pragma once

#include <string>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/word-usage/matcher/patterns.hpp"

namespace word_usage::matcher::testing {

struct TokenSpec {
  std::string surface;
  std::vector<std::string> features;  // empty: nine "*" columns
  bool unknown = false;                // a word the dictionary lacks
};

// Tokens in line order with their character and byte offsets filled in.
inline std::vector<Token> make_tokens(const std::vector<TokenSpec>& specs) {
  std::vector<Token> out;
  std::uint64_t chars = 0, bytes = 0;
  for (const TokenSpec& s : specs) {
    Token t;
    t.word = Token::make_word(
        s.surface, Token::make_features(s.features.empty() ? std::vector<std::string>(9, "*") : s.features));
    t.unknown = s.unknown;
    t.index = out.size();
    t.char_start = chars;
    t.byte_start = bytes;
    bytes += s.surface.size();
    t.byte_end = bytes;
    chars += lint_core::char_count(s.surface);
    out.push_back(std::move(t));
  }
  return out;
}

// A line of the tokens, its text their surfaces joined.
inline lint_core::Line token_line(const std::vector<TokenSpec>& specs) {
  lint_core::Line line;
  line.tokens = make_tokens(specs);
  for (const TokenSpec& s : specs) line.text += s.surface;
  return line;
}

// Tokens from surfaces alone.
inline std::vector<Token> words(const std::vector<std::string>& surfaces) {
  std::vector<TokenSpec> specs;
  for (const std::string& s : surfaces) specs.push_back({s, {}});
  return make_tokens(specs);
}

// Nine feature columns; the first ones given, the rest "*".
inline std::vector<std::string> features(std::vector<std::string> head) {
  head.resize(9, "*");
  return head;
}

}  // namespace word_usage::matcher::testing
