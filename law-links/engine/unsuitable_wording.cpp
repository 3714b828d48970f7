/*
 * Judges a link by comparing literal words with three slices of its text: what precedes the link,
 * the link itself and what follows. The check first finds the municipality's word lists, then cuts
 * the text at the link's character positions and tries the lists for that link type in a fixed
 * order, where the first match decides the verdict. The batch form runs the same check over a
 * vector of links and writes the verdicts back into them. Absent lists simply match nothing, so a
 * configuration may fill in just the ones it needs.
 */
#include "law-links/engine/unsuitable_wording.hpp"

#include <algorithm>

#include "platform/text/ascii.hpp"

namespace law_links::parser::unsuitable_wording {

namespace text_util = numerals::text_util;
using config::TextList;

namespace {

// The result points into `config`, so it is valid only as long as that object is alive and
// unchanged. A record with the right code but no lists does not end the search.
const config::UnsuitableWording* word_lists(const config::Config& config) {
  for (const config::Municipality& j : config.municipality_list)
    if (j.municipality_code == config.municipality_code && j.unsuitable_wording) return &*j.unsuitable_wording;
  return nullptr;
}

// The three parts of a text around a link.
struct Around {
  std::string_view before;
  std::string_view link;
  std::string_view after;
};

// Entries shorter than their form needs were dropped when the configuration
// was loaded; each entry is still checked before it is read.
bool surrounded_by(const Around& a, const TextList& e) {
  // The size test must stay first, since it guards the three reads after it. An empty first or
  // last word matches any surroundings.
  return e.size() >= 3 && a.before.ends_with(e[0]) && a.link == e[1] && a.after.starts_with(e[2]);
}

bool any_surrounding_words(const Around& a, const std::optional<std::vector<TextList>>& list) {
  return list && std::any_of(list->begin(), list->end(), [&](const TextList& e) { return surrounded_by(a, e); });
}

bool any_preceding_word(const Around& a, const std::optional<TextList>& words) {
  return words && std::any_of(words->begin(), words->end(), [&](const std::string& w) { return a.before.ends_with(w); });
}

bool any_following_word(const Around& a, const std::optional<TextList>& words) {
  return words &&
         std::any_of(words->begin(), words->end(), [&](const std::string& w) { return a.after.starts_with(w); });
}

// A preceding word, then optionally the link text.
bool any_abbreviation_preceding_word(const Around& a, const std::optional<std::vector<TextList>>& list) {
  // A one-word entry accepts any link text after its word; a second word narrows it to exactly
  // that link, so {旧, 法} matches 旧 before 法 but not before 自治法.
  return list && std::any_of(list->begin(), list->end(), [&](const TextList& e) {
           return !e.empty() && a.before.ends_with(e[0]) && (e.size() == 1 || a.link == e[1]);
         });
}

// The link text (empty: any), then the following word.
bool any_abbreviation_following_word(const Around& a, const std::optional<std::vector<TextList>>& list) {
  return list && std::any_of(list->begin(), list->end(), [&](const TextList& e) {
           return e.size() >= 2 && a.after.starts_with(e[1]) && (e[0].empty() || a.link == e[0]);
         });
}

// Matches one title pattern: `x^` wants x right before the link, `*x*` x inside it, `x*` at its
// start, `*x` at its end, and a plain x the whole link text. The caret is tested first, so an
// asterisk in such a pattern is an ordinary character.
bool direct(const Around& a, std::string_view pattern) {
  if (pattern.ends_with('^')) return a.before.ends_with(pattern.substr(0, pattern.size() - 1));
  const bool head = pattern.starts_with('*');
  // A lone `*` counts as a head only; otherwise one asterisk would serve as both ends.
  const bool tail = pattern.size() >= 2 && pattern.ends_with('*');
  if (head && (tail || pattern.size() == 1)) {
    // Both `*` and `**` leave an empty middle, which is found in any link, so either one drops
    // every title that reaches the patterns.
    const std::string_view middle = pattern.size() <= 2 ? std::string_view() : pattern.substr(1, pattern.size() - 2);
    return a.link.find(middle) != std::string_view::npos;
  }
  if (tail) return a.link.starts_with(pattern.substr(0, pattern.size() - 1));
  if (head) return a.link.ends_with(pattern.substr(1));
  return a.link == pattern;
}

}  // namespace

UnsuitableKind check(const config::Config& config, const text_util::CharText& text, const Link& link) {
  if (text.size() == 0) return UnsuitableKind::None;
  const config::UnsuitableWording* f = word_lists(config);
  if (f == nullptr) return UnsuitableKind::None;
  // Link positions count characters and may run past the text, so both ends are clamped: offset 1
  // and length 100 in a text of 6 characters give 1 and 6. Taking the larger of the two ends below
  // keeps the slices in order even if the sum wraps around.
  const std::size_t o = std::min<std::uint64_t>(link.offset, text.size());
  const std::size_t e = std::min<std::uint64_t>(link.offset + link.length, text.size());
  const Around a{text.slice(0, o), text.slice(o, std::max(o, e)), text.slice(std::max(o, e), text.size())};

  switch (link.link_type) {
    case LinkType::LawTitle:
    case LinkType::LawTitleWithStatement:
      // The order decides the verdict when several lists match: with 旧 as a preceding and 案 as a
      // following word, a title between them gets DropLink, because the preceding word is tried
      // first.
      if (any_surrounding_words(a, f->title_surrounding_words)) return UnsuitableKind::OtherWord;
      if (any_preceding_word(a, f->title_preceding_words)) return UnsuitableKind::DropLink;
      if (any_following_word(a, f->title_following_words)) return UnsuitableKind::OtherWord;
      if (any_following_word(a, f->title_following_words_drop_link)) return UnsuitableKind::DropLink;
      if (f->title_patterns && std::any_of(f->title_patterns->begin(), f->title_patterns->end(),
                                          [&](const std::string& p) { return direct(a, p); }))
        return UnsuitableKind::DropLink;
      return UnsuitableKind::None;
    case LinkType::Abbreviation:
      if (any_surrounding_words(a, f->abbreviation_surrounding_words)) return UnsuitableKind::OtherWord;
      if (any_abbreviation_preceding_word(a, f->abbreviation_preceding_words)) return UnsuitableKind::OtherWord;
      if (any_abbreviation_following_word(a, f->abbreviation_following_words)) return UnsuitableKind::OtherWord;
      // The lists that give OtherWord come before those that drop the link, so an abbreviation
      // matched by both kinds is OtherWord.
      if (any_abbreviation_preceding_word(a, f->abbreviation_preceding_words_drop_link)) return UnsuitableKind::DropLink;
      if (any_abbreviation_following_word(a, f->abbreviation_following_words_drop_link)) return UnsuitableKind::DropLink;
      return UnsuitableKind::None;
    case LinkType::OutsideLaw:
      if (!f->other_law_surrounding_words) return UnsuitableKind::None;
      for (const TextList& e : *f->other_law_surrounding_words) {
        // A fourth word is a law code that drops the link whatever words surround it. A blank one
        // is skipped, or it would match links whose own code is equally blank; the entry's three
        // words are still tried.
        if (e.size() >= 4 && !platform::text::trim_ascii_white_space_except_vertical_tab(e[3]).empty() &&
            link.law_code == e[3])
          return UnsuitableKind::DropLink;
        if (surrounded_by(a, e)) return UnsuitableKind::DropLink;
      }
      return UnsuitableKind::None;
    default:
      return UnsuitableKind::None;
  }
}

UnsuitableKind check(const config::Config& config, std::string_view text, const Link& link) {
  return check(config, text_util::CharText(text), link);
}

void check_links(const config::Config& config, std::string_view text, std::vector<Link>& links,
                 const std::vector<LinkType>& types) {
  std::optional<text_util::CharText> chars;  // decoded once, for the first link checked
  for (Link& link : links) {
    if (!types.empty() && std::find(types.begin(), types.end(), link.link_type) == types.end()) continue;
    if (!chars) chars.emplace(text);
    const UnsuitableKind verdict = check(config, *chars, link);
    // A link without a finding keeps whatever verdict and deletion mark it already had; nothing is
    // reset here.
    if (verdict == UnsuitableKind::None) continue;
    link.unsuitable_wording = verdict;
    link.marked_for_deletion = true;
  }
}

}  // namespace law_links::parser::unsuitable_wording
