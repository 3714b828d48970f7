// Hand-built lines of tokens for the rule families' unit tests: each token is
// a surface and its comma-separated feature columns, laid end to end (or with
// the given gaps) so that byte and character positions follow the surfaces.
// As with the Japanese tokenizer, tokens with the same feature text share one
// features list.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/lint.hpp"
#include "lint/core/tokenizer.hpp"

namespace hand_tokens {

struct Piece {
  std::string surface;
  std::string features;  // "動詞,自立,*,*,五段・カ行イ音便,未然形,書く,カカ,カカ"; "" for no list
  std::string gap_before = "";  // text between the previous token and this one
};

class Builder {
 public:
  // A line whose text is the gaps and surfaces in order.
  lint_core::Line line(const std::vector<Piece>& pieces) {
    lint_core::Line out;
    for (const Piece& p : pieces) {
      out.text += p.gap_before;
      lint_core::Token t;
      t.word = lint_core::Token::make_word(p.surface, p.features.empty() ? lint_core::Token::Features()
                                                                          : shared(p.features));
      t.index = out.tokens.size();
      t.char_start = lint_core::char_count(out.text);
      t.byte_start = out.text.size();
      out.text += p.surface;
      t.byte_end = out.text.size();
      out.tokens.push_back(std::move(t));
    }
    return out;
  }

  // The one features list of a feature text.
  lint_core::Token::Features shared(const std::string& csv) {
    auto& slot = lists_[csv];
    if (!slot) {
      std::vector<std::string> columns;
      std::size_t at = 0;
      for (;;) {
        const std::size_t comma = csv.find(',', at);
        columns.push_back(csv.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      slot = lint_core::Token::make_features(std::move(columns));
    }
    return slot;
  }

 private:
  std::map<std::string, lint_core::Token::Features> lists_;
};

}  // namespace hand_tokens
