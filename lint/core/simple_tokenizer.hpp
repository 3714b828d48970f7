// A small self-contained tokenizer for tests and benchmarks of the lint
// framework (not used by the service): a run of ASCII letters or digits is one
// token, every other non-space character is a token of its own, ASCII spaces
// separate tokens. Features are {kind, surface}. It counts its calls and can
// be told to fail on lines containing a marker.
#pragma once

#include <atomic>
#include <cctype>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/tokenizer.hpp"

namespace lint_core::testing {

class SimpleTokenizer : public Tokenizer {
 public:
  explicit SimpleTokenizer(std::string settings = {}, std::string_view name = "lint_core::testing::SimpleTokenizer")
      : name_(name), settings_(std::move(settings)) {}

  std::string_view type_name() const override { return name_; }
  std::string_view cache_settings() const override { return settings_; }

  TokenizeResult tokenize(std::string_view text) override {
    ++calls;
    if (auto error = check_tokenizable(text)) return platform::Failure(std::move(*error));
    if (!fail_marker.empty() && text.find(fail_marker) != std::string_view::npos) {
      return platform::Failure(TokenizerError::tokenize_error("cannot tokenize: " + std::string(text)));
    }
    if (!throw_marker.empty() && text.find(throw_marker) != std::string_view::npos) {
      throw std::runtime_error("tokenizer blew up");
    }
    std::vector<Token> tokens;
    std::size_t i = 0;
    std::uint64_t chars = 0;
    while (i < text.size()) {
      unsigned char c = static_cast<unsigned char>(text[i]);
      std::size_t len = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      if (c == ' ' || c == '\t') {
        ++i;
        ++chars;
        continue;
      }
      const bool word = c < 0x80 && (std::isalnum(c) != 0);
      std::size_t end = i + len;
      if (word) {
        while (end < text.size() && static_cast<unsigned char>(text[end]) < 0x80 &&
               std::isalnum(static_cast<unsigned char>(text[end])) != 0) {
          ++end;
        }
      }
      if (end > text.size()) end = text.size();
      Token token;
      std::string_view surface = text.substr(i, end - i);
      token.word = Token::make_word(surface, Token::make_features({word ? "word" : "char", std::string(surface)}));
      token.index = tokens.size();
      token.char_start = chars;
      token.byte_start = i;
      token.byte_end = end;
      tokens.push_back(std::move(token));
      for (std::size_t k = i; k < end; ++k) chars += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
      i = end;
    }
    return tokens;
  }

  std::atomic<int> calls{0};
  std::string fail_marker;
  std::string throw_marker;

 private:
  std::string name_;
  std::string settings_;
};

}  // namespace lint_core::testing
