// Law-name recognition in one paragraph or cell text of the first pass: the
// titles the configuration registers (searched municipality by municipality
// in configuration order), the law numbers written after them in brackets,
// promulgation statements standing alone, and the abbreviations defined after
// a title. Faulty citations carry an error record (9213, 9500, 9210, 9505).
// Per paragraph the recogniser remembers the titles cited so far (the
// first-citation map): a title's later citations take the kind of its first.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "law-links/engine/abbreviation_definitions.hpp"
#include "law-links/engine/config.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/date_matcher.hpp"
#include "law-links/numerals/position_key.hpp"
#include "law-links/numerals/promulgation_statement.hpp"
#include "law-links/numerals/text_util.hpp"
#include "platform/trie/prefix_map.hpp"

namespace law_links::parser {

// One law name found in a text: a registered title (with its bracketed law
// number when one follows), or a promulgation statement.
struct LawTitleMatch {
  std::optional<config::LawRef> law_ref;  // (law, title) in the municipality's law list
  std::string abbreviation;                   // the abbreviation the find defines
  std::string municipality_code;                     // municipality whose law list holds the title
  ScopeInfo scope_info{ScopeType::None, {}, {}};
  std::optional<std::string> law_code;
  std::optional<ErrorInfo> error_info;
  std::uint64_t offset = 0;  // characters
  std::uint64_t length = 0;  // characters
  std::uint8_t abbreviation_definition_kind = 0;  // 0: no definition; 1, 2, 3: its form
  LinkType link_type = LinkType::None;
  // The law number after the title is none of the title's laws' (errors 9213
  // and 9500, or a number no reader reads, such as another town's), or an
  // earlier citation showed the name to be another instrument's (the title
  // cited first in the paragraph so, or a longer name ending in the title
  // anywhere in the request): the title names another instrument, which the
  // configuration does not know by it.
  bool number_of_another_instrument = false;
  // No number read here says which law the title is: the match only names
  // the other instrument, and its link is not shown.
  bool link_hidden = false;
  // A defining note that names places of the text (自治法（地方自治法（…）を
  // いう。前条及び第五条において同じ。）): the match is cut around the places,
  // its head ending at `head_end` (after the note's をいう) and its tail
  // beginning at `tail_from` (at において); 0 without such a note.
  std::size_t head_end = 0;
  std::size_t tail_from = 0;
  std::size_t word_end = 0;  // the defined word's end (the note's opening bracket)
};

using EraTree = platform::trie::PrefixMap<std::vector<const numerals::date_matcher::DateEra*>>;

class LawTitleParser {
 public:
  // The recogniser reads `config` during the parse; it must outlive it.
  explicit LawTitleParser(const config::Config& config);

  // Before every paragraph: the request's law code and content date; the
  // first-citation map starts empty.
  void prepare(std::optional<std::string> law_code, std::uint64_t era_date);

  // Remembers the match as the first citation of its title (see the .cpp).
  void register_first_citation(const LawTitleMatch& match);

  // Before the first paragraph of a request: no longer name is known yet to
  // be another instrument's.
  void start_request() { names_of_other_instruments_.clear(); }

  const std::vector<std::string>& kind_names() const { return kind_names_; }
  const std::unordered_map<std::string, LawTitleMatch>& first_citations() const { return first_citations_; }
  const EraTree& era_tree() const { return era_tree_; }

 private:
  friend class Recogniser;
  const config::Config& config_;
  std::vector<std::string> kind_names_;
  std::optional<std::string> law_code_;
  std::uint64_t era_date_ = 0;
  // Statement parsers by municipality code, and the codes in configuration
  // order (each once), the order in which other municipalities are tried.
  std::unordered_map<std::string, numerals::promulgation_statement::PromulgationStatementParser> statement_parsers_;
  std::vector<std::string> municipality_order_;
  std::unordered_map<std::string, LawTitleMatch> first_citations_;
  // Longer names ending in a title (桜台町まちづくり条例) that a law number
  // after them showed to be another instrument's, for the whole request: the
  // same name without its number later names that instrument too.
  std::unordered_set<std::string> names_of_other_instruments_;
  EraTree era_tree_;
};

namespace law_title_parser {

// The longest key of `tree` beginning at character `start` of `text`: its
// value, and the characters [start, end) it covers; none when the text is
// empty, `start` is at or beyond its end, or no key begins there.
template <class V>
struct PrefixHit {
  const V* value = nullptr;
  std::size_t start = 0;
  std::size_t end = 0;
};
template <class V>
std::optional<PrefixHit<V>> find_longest_prefix(const platform::trie::PrefixMap<V>& tree,
                                                 const numerals::text_util::CharText& text, std::size_t start) {
  if (start >= text.size()) return std::nullopt;
  std::size_t bytes = 0;
  const std::size_t from = text.byte_at[start];
  const V* value = tree.longest_prefix(text.utf8.substr(from), bytes);
  if (value == nullptr) return std::nullopt;
  // A key is whole characters, so its end is a character boundary of the text.
  const auto it = std::lower_bound(text.byte_at.begin() + static_cast<std::ptrdiff_t>(start), text.byte_at.end(),
                                   from + bytes);
  return PrefixHit<V>{value, start, static_cast<std::size_t>(it - text.byte_at.begin())};
}

// An era name of the parser's era tree begins at character `pos`.
bool has_era_at(const LawTitleParser& parser, const numerals::text_util::CharText& text, std::size_t pos);

// Appends `value` to the list under `key`.
template <class T>
void push_prefix_entry(platform::trie::PrefixMap<std::vector<T>>& tree, std::string_view key, T value) {
  tree.entry(key).push_back(std::move(value));
}

// Every law name of `text`, in text order. `key` is the paragraph's
// position key, when it has one.
std::vector<LawTitleMatch> parse(LawTitleParser& parser, std::string_view text,
                                 const numerals::position_key::PositionKey* key);

}  // namespace law_title_parser
}  // namespace law_links::parser
