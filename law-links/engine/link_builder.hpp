// Turns the tokens of one paragraph (or table cell) into links: each new
// token either starts a link, extends one (its length, its target keys and
// its tokens) or changes nothing. Targets are position-key texts; a link
// whose target cannot be found is kept with its delete flag set.
//
// `column` is the cell's column number for a table cell and -1 for a text
// paragraph; only column 1 with a default law link has an effect. Token and
// link indexes handed in must lie inside their lists; a slip throws
// std::out_of_range. `offsets`, when given, is the character-offset table of
// `text` (it spares a scan of the text for every same-position reference).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/citation.hpp"
#include "law-links/engine/config.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::link_builder {

using numerals::position_key::PositionKey;
using article_text_helpers::OffsetTable;

// What the words that look back over every earlier link of the paragraph
// (同法, 同条, 同項 … and 同法同条) found there, so that a paragraph full of
// them reads each link once per kind of word instead of once per word. For
// each kind it keeps how many links at the front of the list were read and
// which of them the word would take. Only the last two links of the list
// ever change in place (a range joins its end into its start, a reference
// grows the link of the token before it), so the read front stops two links
// short of the end; whoever removes links from the list says so.
//
// Finished links may leave the list before the paragraph ends (see `leave`).
// Of those it keeps a copy of each one that a later word could still take:
// the last one of each kind that the words tell apart.
class LookBacks {
 public:
  // The kind of a look-back word: what makes a link the one it takes.
  struct Word {
    enum class Kind : std::uint8_t { SameLaw, SameProvision, SameProvisionOfSameLaw };
    Kind kind = Kind::SameLaw;
    std::optional<config::SameLawWord> same_law;  // the same-law entry, when one names a law
    std::string level_char;                       // 条 項 号 編 章 節 款 目 of 同条 …
    std::optional<PositionKind> use;              // the kind of position 同条 … names
    bool operator==(const Word&) const = default;
  };
  // The links [0, read) have been read; `taken` are those of them the word
  // would take, in list order. `left_taken` is the link that left the list
  // which the word would take, once `left_read` says it was looked for.
  struct Read {
    std::size_t read = 0;
    std::vector<std::size_t> taken;
    bool left_read = false;
    std::optional<std::size_t> left_taken;
  };
  // What a look-back word can ask of a link: links alike in all of it are
  // taken by the same words, so only the last of them can ever be taken.
  struct Traits {
    bool names_law = false;  // a law code, and not a link to an outside law
    std::string law_kind_name;
    std::string law_title;
    bool has_target = false;
    std::string target_kind;        // the detail kind of its first target
    std::uint8_t level_chars = 0;   // which of kLevelChars its own tokens hold
    bool operator==(const Traits&) const = default;
  };

  Read& read_for(const Word& word);
  // The list now ends after `size` links (links were removed at its end).
  void removed_to(std::size_t size);
  // The links of `links` at the places `leaving` (ascending) leave the list
  // of the paragraph `text`: nothing read holds any more, and those of them
  // a later word could take are kept.
  void leave(std::string_view text, OffsetTable offsets, const std::vector<Link>& links,
             std::span<const std::size_t> leaving);
  // The kept links that left the list, in no order (a link's `index` gives
  // its place).
  const std::vector<Link>& left() const { return left_; }

  // Links this close to the end of the list may still change in place.
  static constexpr std::size_t kOpenLinks = 2;

 private:
  struct TraitsHash {
    std::size_t operator()(const Traits& t) const;
  };
  std::vector<std::pair<Word, Read>> reads_;
  std::vector<Link> left_;
  // For each kind of link that left the list, its place in `left_`.
  std::unordered_map<Traits, std::size_t, TraitsHash> left_slots_;
};

// Handles token n of `tokens` (the paragraph's tokens so far). A new link's
// index is `first_index` (the links of the paragraph no longer in `links`)
// plus its place in `links`.
// `look_backs`, when given, is what earlier look-back words of the same
// walk over `links` found (without it every such word reads all links).
// `in_force`, when given, is the citation in force before the token (see
// citation::Tracker): a numbered reference that refers back to nothing, or
// that starts afresh, is of the instrument it names, and is never shown
// while that instrument is one the configuration does not know; without it,
// of the text's own law.
void build_link(std::string_view text, const position::PositionContext& context,
                std::span<const ArticleTextToken> tokens, std::size_t n, std::vector<Link>& links, std::int64_t column,
                const Link* default_link, OffsetTable offsets = {}, std::size_t first_index = 0,
                LookBacks* look_backs = nullptr, const citation::InForce* in_force = nullptr);
// Joins the last two links into one range when から or 乃至 stands between
// them.
void merge_range(std::span<const ArticleTextToken> tokens, std::vector<Link>& links, LookBacks* look_backs = nullptr);
// Builds the last link again from its tokens (after the parser replaced one).
void rebuild_last_link(std::string_view text, const position::PositionContext& context,
                       std::span<const ArticleTextToken> tokens, std::vector<Link>& links, std::int64_t column,
                       const Link* default_link, OffsetTable offsets = {}, std::size_t first_index = 0,
                       LookBacks* look_backs = nullptr, const citation::InForce* in_force = nullptr);
// Resolves free-text targets of the links into the law under parse (or
// without a law) against the document's free-text keys.
void resolve_free_text_keys(std::vector<Link>& links, std::span<const PositionKey> free_text_keys,
                            const std::optional<std::string>& law_code);

// A new link for the token, or one copied from `base`.
Link new_link(const ArticleTextToken& token, const Link* base);
// The first link holding a token with that index.
std::optional<std::size_t> link_with_token(const std::vector<Link>& links, std::uint64_t token_index);
// The key of the current paragraph's kind, or the default key.
PositionKey context_key(const position::PositionContext& context, PositionKind kind);
// Both tokens carry conjunctions of the same attribute but other groups.
bool differs_in_conj_group(const ArticleTextToken& a, const ArticleTextToken& b);
// Appends a copy of the token to the link's tokens.
void push_token(Link& link, const ArticleTextToken& token);

}  // namespace law_links::link_builder

namespace law_links::article_text_parser_helpers {
// Token n-1, or none for n = 0.
const ArticleTextToken* prev_token(std::span<const ArticleTextToken> tokens, std::size_t n);
}  // namespace law_links::article_text_parser_helpers
