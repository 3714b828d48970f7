// Word-pair rules from a table: each row names a code, the wording found in a
// line, the wording to use instead, the explanation and the convention it
// comes from. The rule for a row matches the tokens the analyser gives the
// found wording once the base definitions have merged them; a row for a word
// that inflects names instead the part-of-speech code of its tokens and the
// forms its tokens hold (a verb: every stem it inflects from), so that one
// rule covers all its inflections.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result/result.hpp"
#include "lint/word-usage/matcher/patterns.hpp"

namespace word_usage::pairs {

struct PairRow {
  std::string code;
  std::string found;
  std::string suggested;
  std::string explanation;
  std::string source;
  std::size_t line = 0;  // 1-based line of the table
  // Optional sixth cell "CODE:form form ...": the rule matches a token whose
  // part-of-speech code is CODE and whose surface holds one of the forms;
  // "CODE=form ..." when the surface must be one of the forms.
  std::string pos;
  std::vector<std::string> forms;
  bool whole_forms = false;
  // Or ">word word ...": the wording reports only where one of these tokens
  // follows it (a noun that is also a verb's stem form: the noun takes を, が
  // or の, the verb never), and the finding takes that token too.
  std::vector<std::string> followers;
  // Or "!word word ...": the wording reports only where none of these tokens
  // follows it (a word that may stand with its reading in brackets after it),
  // and the finding takes the token that follows.
  bool followers_excluded = false;
  // Or "~旧_ _等 _の+一部": surroundings in which the wording is right and is
  // not reported (a law title cited as the old law, or inside the title of
  // the law that amended it). Each item is tokens joined by '+', with '_'
  // standing for the wording before or after them.
  std::vector<std::vector<std::string>> silent_before;  // tokens right before the wording
  std::vector<std::vector<std::string>> silent_after;   // tokens right after it
};

// Tab-separated rows "code found suggested explanation source [forms]"; blank lines
// and lines starting with '#' are skipped. An error names the line.
platform::Result<std::vector<PairRow>, std::string> parse_pair_table(std::string_view text);

// The message text of a row: "code, 「found」⇒「suggested」 explanation"
// (an ideographic space before the explanation for JsYy1214 and JsYy1705).
std::string pair_message(const PairRow& row);

// The real analyser with the built-in base definitions applied.
class Analyser {
 public:
  static platform::Result<std::unique_ptr<Analyser>, std::string> create();
  ~Analyser();
  // The analyser's own tokens of a text, as a line carries them.
  platform::Result<std::vector<word_usage::matcher::Token>, std::string> raw_tokens(std::string_view text);
  // The tokens of a text after merging and conversion.
  platform::Result<std::vector<word_usage::matcher::Token>, std::string> tokens(std::string_view text);

 private:
  struct Impl;
  explicit Analyser(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The rule text for the rows, one unnamed set per row, in table order. A
// row's phrase is every way the analyser cuts its found wording, on its own
// and inside a few short sentences, and matches nothing else.
platform::Result<std::string, std::string> pair_rules_text(const std::vector<PairRow>& rows, Analyser& analyser);

// The kanji of the common-use table, one per line (joyo-kanji.txt).
std::set<std::string> parse_table_kanji(std::string_view text);

// The ideographs of a text that the table lacks, one character each, in the
// order of their first use.
std::vector<std::string> outside_ideographs(std::string_view text, const std::set<std::string>& table);

// A JsYy9401 rule for every ideograph outside the table that a found or
// suggested wording uses, in the order of first use: it reports a token
// holding the character, except inside such a wording (its pair reports the
// found one; the suggested one is the accepted form). The catch-all lets
// these characters pass. Rows whose wordings hold such a character take no
// forms cell and no cell of followers required.
platform::Result<std::string, std::string> outside_character_rules(const std::vector<PairRow>& rows,
                                                                         Analyser& analyser,
                                                                         const std::set<std::string>& table);

// Both texts, as the generated rule file holds them.
platform::Result<std::string, std::string> generated_rules_text(const std::vector<PairRow>& rows,
                                                                      Analyser& analyser,
                                                                      const std::set<std::string>& table);

}  // namespace word_usage::pairs
