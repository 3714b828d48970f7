// The abbreviation definitions of one document and where each is in force.
// Scope texts (この条, 本章, 次条, 第三条第二項, 附則, この別表 …) are resolved
// into position keys relative to the defining paragraph once, at creation;
// then, paragraph after paragraph (in non-decreasing order), the list answers
// which definitions apply there, longest abbreviation first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "law-links/engine/abbreviation_definitions.hpp"
#include "law-links/engine/config.hpp"
#include "law-links/engine/link_parser.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/engine/scope_coverage.hpp"
#include "law-links/numerals/position_key.hpp"
#include "law-links/numerals/position_notation.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::parser {

namespace defined_abbreviations {

// The levels of a range scope, from the keys of `pos_from` and `pos_to`.
void set_range_levels(Scope& scope);
// Some scope of the list covers the context's paragraph: its `pos` is
// current, or the paragraph lies within its `pos_from`..`pos_to`.
bool scopes_cover(const std::vector<Scope>& scopes, const position::PositionContext& context);

// A scope text longer than this many characters is not looked up among the
// annex names character by character (annex names are short; the lookup of
// every shorter prefix would cost the square of the text).
inline constexpr std::size_t kMaxAnnexLookup = 256;

}  // namespace defined_abbreviations

class DefinedAbbreviations {
 public:
  // The configuration, records and keys must outlive the list.
  DefinedAbbreviations(const config::Config& config, const std::vector<LawTitleMention>& mentions,
                       std::span<const ParagraphInfo> paragraphs,
                       std::span<const numerals::position_key::PositionKey> free_text_keys);

  // The definitions in force at paragraph p, longest abbreviation first.
  // Definitions that start at or before p stay started for later calls, so
  // calls come with non-decreasing p. The pointers are valid until the list
  // goes.
  std::vector<const LawTitleMention*> defines_at(std::uint64_t p);

  // Moves the list to paragraph p (non-decreasing, as defines_at): the
  // definitions that start there start, and the scoped ones are judged.
  // The work is that of what changed, not of every definition.
  void advance(std::uint64_t p);
  // Some definition is in force at the paragraph of the last advance.
  bool any_in_force() const { return in_force_count_ + all_chosen_count_ != 0; }
  // The definition whose name is the longest the text begins with at
  // character `at`, among the names in force at the paragraph of the last
  // advance, and that `accept`(mention, characters of its name) takes; the
  // same one the first match in defines_at's order gives. None when no such
  // name begins there.
  template <class Accept>
  const LawTitleMention* longest_use(const numerals::text_util::CharText& text, std::size_t at,
                                     Accept accept) const {
    if (names_.empty() || at >= text.size()) return nullptr;
    hits_.clear();
    std::uint32_t node = 0;
    // A name ends where a character of the text ends (a byte sequence that
    // is no whole character ends none).
    std::size_t next_char = at + 1;
    for (std::size_t b = text.byte_at[at]; b < text.utf8.size(); ++b) {
      const auto child = trie_children_.find(child_key(node, static_cast<unsigned char>(text.utf8[b])));
      if (child == trie_children_.end()) break;
      node = child->second;
      const bool char_ends = next_char < text.byte_at.size() && b + 1 == text.byte_at[next_char];
      if (char_ends) ++next_char;
      if (char_ends && trie_name_[node] != kNoName) hits_.push_back(trie_name_[node]);
    }
    for (std::size_t k = hits_.size(); k-- > 0;) {
      const LawTitleMention* m = chosen(hits_[k]);
      if (m != nullptr && accept(*m, name_chars_of_id_[hits_[k]])) return m;
    }
    return nullptr;
  }

  const std::vector<LawTitleMention>& define_list() const { return define_list_; }

  // The key a scope text names, seen from paragraph record `d`.
  std::optional<numerals::position_key::PositionKey> resolve_scope_text(std::string_view text, const ParagraphInfo& d);

 private:
  void resolve_scope(Scope& scope, const ParagraphInfo& d, std::size_t depth);
  // The law code of the mention's title record, or none.
  const std::string* title_law_code(const LawTitleMention& m) const;

  static constexpr std::uint32_t kNoName = UINT32_MAX;
  static constexpr std::size_t kNone = SIZE_MAX;
  static std::uint64_t child_key(std::uint32_t node, unsigned char byte) {
    return (static_cast<std::uint64_t>(node) << 8) | byte;
  }
  // The mention that a name stands for at the current paragraph: of its
  // started definitions in force the one the text made last (a word defined
  // anew names what the newer definition gives it, over that one's scope),
  // else the definition for the whole law chosen for it; none when the name
  // is not in force.
  const LawTitleMention* chosen(std::uint32_t name) const;
  bool in_force(std::size_t index) const { return !scoped_[index] || scoped_in_force_[index]; }
  // Counts a started definition as coming into force (`now`) or leaving it.
  void set_in_force(std::size_t index, bool now);
  void choose_whole_law_definitions();

  const config::Config& config_;
  std::span<const ParagraphInfo> paragraphs_;
  std::span<const numerals::position_key::PositionKey> free_text_keys_;
  std::vector<LawTitleMention> define_list_;
  std::vector<std::size_t> all_list_;
  std::vector<std::pair<std::size_t, std::size_t>> from_list_;
  std::vector<std::size_t> active_list_;  // started definitions, in order of starting
  std::vector<std::size_t> name_chars_;   // characters of each definition's name

  // The names of the definitions that can apply, in a byte trie; per name
  // its characters and the definition for the whole law chosen for it.
  std::unordered_map<std::uint64_t, std::uint32_t> trie_children_;
  std::vector<std::uint32_t> trie_name_{kNoName};  // node → name, root first
  std::vector<std::string_view> names_;
  std::vector<std::size_t> name_chars_of_id_;
  std::vector<std::uint32_t> name_of_;          // definition → name, or kNoName
  std::vector<const std::string*> law_of_;      // definition → law code of its title, or none

  // Per name the started definitions in force, by their place in the text:
  // the one the text made last is chosen without walking the others.
  std::vector<std::set<std::size_t>> in_force_by_name_;
  std::vector<std::size_t> all_chosen_;         // name → definition, or kNone
  std::vector<std::uint32_t> all_chosen_names_;  // names with a chosen definition
  std::size_t all_chosen_count_ = 0;
  std::vector<bool> all_name_;                   // name → some definition for the whole law has it
  std::unordered_set<std::string_view> all_laws_;
  bool all_dirty_ = true;
  // Started definitions in force: their count and their laws.
  std::size_t in_force_count_ = 0;
  std::unordered_map<std::string_view, std::size_t> in_force_laws_;
  std::vector<bool> scoped_;
  std::vector<bool> scoped_in_force_;

  // Definitions for named places, grouped by their resolved scopes: one
  // group is in force or not as a whole. The paragraphs each group covers
  // are found once, as runs, so a group is judged only where it starts and
  // where one of its runs begins or ends.
  struct ScopeGroup {
    std::size_t representative = 0;   // a definition with these scopes
    std::vector<std::size_t> started;  // started members, in order of starting
    std::size_t settled = 0;           // members [0, settled) follow `in_force`
    bool in_force = false;
    std::uint64_t judged_at = UINT64_MAX;
    std::vector<scope_coverage::Run> runs;  // the paragraphs covered, ascending
    // The paragraphs the scopes cover, exclusions not taken out: where the
    // members start.
    std::vector<scope_coverage::Run> scope_runs;
  };
  void make_scope_groups();
  // The first paragraph at or after `from` that the group's scopes cover
  // (its exclusions aside), or none.
  std::optional<std::size_t> first_covered(std::size_t group, std::size_t from) const;
  bool group_covers(std::size_t group, const position::PositionContext& context) const;
  std::vector<ScopeGroup> groups_;
  std::vector<std::size_t> group_of_;  // definition → its group (scoped ones)
  // (paragraph, group): where a group's runs begin and end, ascending, and
  // how many of them the paragraphs so far have passed.
  std::vector<std::pair<std::size_t, std::size_t>> changes_;
  std::size_t changes_passed_ = 0;
  // from_list entries by first paragraph, and how many have started.
  std::vector<std::size_t> start_order_;
  std::size_t started_ = 0;
  std::optional<std::uint64_t> advanced_to_;
  mutable std::vector<std::uint32_t> hits_;
  numerals::position_notation::PositionNotationParser pos_parser_;
};

}  // namespace law_links::parser
