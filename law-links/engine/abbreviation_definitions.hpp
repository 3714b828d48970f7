// Abbreviation definitions that follow a law title, in three forms:
//   1. the bracketed note after a title: （昭和二十二年法律第六十七号。以下「法」という。）,
//      possibly limited to a scope: 以下この章において「法」という;
//   2. an item of a definitions article: 一　法　地方自治法をいう。;
//   3. an article defining a term for the whole law:
//      第二条　この規則において「法」とは、地方自治法をいう。
// A definition found fills the abbreviation, its scope and its kind into the
// found-name record; on any other path the record stays as it was. Positions
// count characters.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/records.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::parser {

struct LawTitleMatch;

// How far a definition applies.
enum class ScopeType : std::uint8_t {
  All,       // the whole law (kinds 2 and 3)
  From,      // from the defining paragraph on (kind 1 without scope text)
  Single,    // one named place
  Multiple,  // several places, or one range
  None,      // no abbreviation at all
};
std::string_view name_of(ScopeType v);

// One place or range of a scope text. The position keys and levels are
// filled later, when the scope is resolved against the paragraphs.
struct Scope {
  std::string scope_text;       // a single place: この条, 第三章, 附則
  std::string scope_text_from;  // A of AからBまで
  std::string scope_text_to;    // B of AからBまで, or A of Aまで
  std::string pos;
  std::string pos_from;
  std::string pos_to;
  ProvisionLevel provision_level = ProvisionLevel::None;
  HeadingLevel heading_level = HeadingLevel::None;
  ProvisionLevel provision_level_from = ProvisionLevel::None;
  ProvisionLevel provision_level_to = ProvisionLevel::None;
  HeadingLevel heading_level_from = HeadingLevel::None;
  HeadingLevel heading_level_to = HeadingLevel::None;
  std::vector<Scope> exclude_list;  // places excepted, from the （…） after the place
};

struct ScopeInfo {
  ScopeType scope_type = ScopeType::From;
  std::vector<Scope> scope_list;
  std::string error_message;  // a scope text without its end marker
};

std::string debug_text(const Scope& scope);
std::string debug_text(const ScopeInfo& info);

namespace abbreviation_definitions {

// Exclusions nest once per （ of a scope text, which comes from the text
// under parse; below this depth a parenthesis stays part of the place text.
inline constexpr std::size_t kMaxScopeDepth = 32;

// Kind 1: `text` is the definition part of a bracketed note (after its
// "。", or the whole inside when the note holds no law number).
void parse_bracketed_definition(std::string_view text, LawTitleMatch& match);

// The scope a definition's scope text gives (the text between 以下 and the
// name it defines: この章において, 第三条から第五条までにおいて): from the
// defining paragraph on when it is empty, else the places before its
// において, or the message of a scope text without において.
ScopeInfo scope_of_definition(std::string_view scope_text);

// The scope of a word that a note defines as an instrument's name for its
// later uses too: 以下同じ gives no places (from the defining paragraph on),
// 以下この条において同じ the places before its において (この条).
ScopeInfo scope_of_later_uses(std::string_view places);

// Kind 2: an item of a definitions article. The title found in `text` runs
// over characters [title_start, title_end).
void parse_item_definition(const numerals::text_util::CharText& text, std::size_t title_start,
                           std::size_t title_end, LawTitleMatch& match);

// For each character of a text, where the last とは, 、, "," and において
// begin at or before it: the backward searches of kind 3, answered without a
// scan, for a text in which many titles are examined.
class BackwardIndex {
 public:
  explicit BackwardIndex(std::u32string_view text);
  // The last start at or before `at` of the word, or -1.
  std::int32_t means_word(std::size_t at) const { return at_or_before(means_word_, at); }
  std::int32_t ideographic_comma(std::size_t at) const { return at_or_before(ideographic_comma_, at); }
  std::int32_t comma(std::size_t at) const { return at_or_before(comma_, at); }
  std::int32_t within_word(std::size_t at) const { return at_or_before(within_word_, at); }

 private:
  static std::int32_t at_or_before(const std::vector<std::int32_t>& last, std::size_t at) {
    return last.empty() ? -1 : last[std::min(at, last.size() - 1)];
  }
  std::vector<std::int32_t> means_word_, ideographic_comma_, comma_, within_word_;
};

// Kind 3 can name every title of a long paragraph, each time with the text
// back to the paragraph's first 、 or において: a name longer than this is no
// abbreviation, and the record stays as it was.
inline constexpr std::size_t kMaxArticleDefinitionChars = 64;

// Kind 3: an article "この" + kind name + "において" … "とは" … title "を…".
// `index`, when given, is the BackwardIndex of `text`.
void parse_article_definition(const numerals::text_util::CharText& text, std::size_t title_start,
                              std::size_t title_end, const std::vector<std::string>& kind_names, LawTitleMatch& match,
                              const BackwardIndex* index = nullptr);

// Whether kind 3 can hold for the title at [title_start, title_end) without
// its backward searches (the cheap conditions, in the same order).
bool may_be_article_definition(const numerals::text_util::CharText& text, std::size_t title_end,
                               const std::vector<std::string>& kind_names);

// The places of a scope text, split at 、 及び および 並びに ならびに and ","
// (never inside （…）), each read as a range AからBまで, an end Aまで or one
// place, with the places excepted in （…） after it. Never empty.
std::vector<Scope> parse_scope_list(std::string_view text);

}  // namespace abbreviation_definitions
}  // namespace law_links::parser
