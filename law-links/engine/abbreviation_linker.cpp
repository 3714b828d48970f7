#include "law-links/engine/abbreviation_linker.hpp"

#include <algorithm>

#include "law-links/engine/parser_util.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/string_util.hpp"
#include "law-links/engine/unsuitable_wording.hpp"
#include "law-links/engine/word_bounds.hpp"
#include "law-links/numerals/law_code.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::parser {

namespace {

namespace text_util = numerals::text_util;
using numerals::position_key::PositionKey;

// Outside-abbreviation windows.
constexpr std::uint64_t kNoStartDate = 1000000;
constexpr std::uint64_t kNoEndDate = 9999999;

bool in_date_window(const config::OutsideAbbreviation& e, std::uint64_t era_date) {
  const std::uint64_t s = e.start_date == 0 ? kNoStartDate : e.start_date;
  const std::uint64_t t = e.end_date == 0 ? kNoEndDate : e.end_date;
  return s <= era_date && era_date <= t;
}

// The paragraph's article key lies between the window's keys (each compared
// down to its own level, subdivisions read as items).
bool in_position_window(const config::OutsideAbbreviation& e, const std::string& paragraph_key) {
  if (!e.start_position_key && !e.end_position_key) return true;
  const PositionKey p = paragraph_key.empty() ? PositionKey() : PositionKey::from_text(paragraph_key);
  if (p.detail_kind != "2") return false;
  auto bound = [&](const std::string& text, bool lower) {
    const PositionKey b = PositionKey::from_text(text);
    if (b.detail_kind != p.detail_kind) return false;
    const auto* x = p.detail.provision();
    const auto* y = b.detail.provision();
    if (x == nullptr || y == nullptr) return true;
    const auto d = position::compare_provisions(*x, *y, position::provision_level_up_to_item(b));
    return lower ? d >= 0 : d <= 0;
  };
  if (e.start_position_key && !bound(*e.start_position_key, true)) return false;
  if (e.end_position_key && !bound(*e.end_position_key, false)) return false;
  return true;
}

void check_wording(const config::Config& config, const text_util::CharText& text, Link& link) {
  const UnsuitableKind verdict = unsuitable_wording::check(config, text, link);
  link.unsuitable_wording = verdict;
  if (verdict != UnsuitableKind::None) link.marked_for_deletion = true;
}

Link definition_link(const LawTitleMention& m, std::size_t g) {
  Link link;
  link.link_type = LinkType::Abbreviation;
  link.offset = g;
  link.length = text_util::char_count(m.abbreviation);
  link.municipality_code = m.municipality_code;
  link.law_code = m.link.law_code;
  link.law_kind_name = m.link.law_kind_name;
  link.law_title = m.link.law_title;
  link.position_key_from = m.link.position_key_from;
  link.marked_for_deletion = m.link.marked_for_deletion;
  // An abbreviation of a title that names another instrument names it too.
  link.names_unknown_law = m.link.names_unknown_law;
  link.from_scoped_definition =
      m.scope_info.scope_type == ScopeType::Single || m.scope_info.scope_type == ScopeType::Multiple;
  return link;
}

Link outside_link(const config::OutsideAbbreviation& e, const LawKindMap& law_kinds, std::size_t g) {
  Link link;
  link.link_type = LinkType::Abbreviation;
  link.offset = g;
  link.length = text_util::char_count(e.abbreviation);
  link.municipality_code = e.municipality_code;
  link.law_code = e.law_code;
  link.law_title = e.law_title;
  link.marked_for_deletion = e.marked_for_deletion;
  link.position_key_from = position::whole_law_key().to_text();
  const auto parts = numerals::law_code::split_law_code(e.law_code);
  if (parts.size() > 2 && !law_kinds.empty()) {
    if (const auto kinds = law_kinds.find(e.municipality_code); kinds != law_kinds.end()) {
      if (const auto name = kinds->second.find(parts[2]); name != kinds->second.end()) link.law_kind_name = name->second;
    }
  }
  return link;
}

// Without empty names and without a name equal to the one before it: a later
// candidate with the same name can never be the first that matches (the
// definitions in force come sorted by name, so equal names stand together).
template <class T>
std::vector<const T*> without_repeats(const std::vector<const T*>& list) {
  std::vector<const T*> out;
  out.reserve(list.size());
  for (const T* c : list)
    if (!c->abbreviation.empty() && (out.empty() || out.back()->abbreviation != c->abbreviation)) out.push_back(c);
  return out;
}

using word_bounds::continues_word;
using word_bounds::starts_a_word;

// Whether the note after a word defines it (word_bounds::defined_by_note_after),
// with the text's brackets matched once, when a word first has a note.
class DefinitionNotes {
 public:
  explicit DefinitionNotes(const text_util::CharText& text) : text_(text) {}
  bool defined_at(std::size_t end) {
    if (end >= text_.size() || text_[end] != U'（') return false;
    if (!brackets_) brackets_.emplace(text_.chars);
    return word_bounds::defined_by_note_after(text_, *brackets_, end);
  }

 private:
  const text_util::CharText& text_;
  std::optional<utils::string_util::Brackets> brackets_;
};

// A use of a name of `length` characters at `at` ends where a word ends:
// what follows is the end of the text, a particle, punctuation, a bracket or
// a number, or a word that may follow a name (法第二条, 法及び); or the name
// does not end in a word character itself. A name going on into the name of
// a regulation made under its law (法施行令, 法施行規則), of another
// instrument under it (法施行要領) or of an act on it (法の一部を改正する法律)
// names that instrument: no use of the name; nor is a word a note after it
// defines anew.
bool ends_a_word(const text_util::CharText& text, std::size_t at, std::size_t length, DefinitionNotes& notes) {
  const std::size_t end = at + length;
  if (length == 0 || end >= text.size()) return true;
  if (word_bounds::goes_on_into_another_name(text, end)) return false;
  // A word the note after it defines anew (自治法（消防組織法をいう。）) is no
  // use of the name.
  if (notes.defined_at(end)) return false;
  if (!continues_word(text[end - 1]) || !continues_word(text[end])) return true;
  return word_bounds::word_after_name_at(text, end);
}

// The text begins with `word` at character `at`, and the word ends where
// one of the text's characters ends.
bool word_at(const text_util::CharText& text, std::size_t at, std::string_view word) {
  if (!text.utf8.substr(text.byte_at[at]).starts_with(word)) return false;
  const std::size_t end = text.byte_at[at] + word.size();
  return std::binary_search(text.byte_at.begin() + static_cast<std::ptrdiff_t>(at), text.byte_at.end(), end);
}

// The law names already linked in a text (titles, titles with their law
// numbers, statements): no abbreviation is sought inside them.
bool is_law_name(LinkType t) {
  return t == LinkType::LawTitle || t == LinkType::LawTitleWithStatement || t == LinkType::RepealedLaw ||
         t == LinkType::AmendingLaw || t == LinkType::PromulgationStatement;
}

}  // namespace

namespace abbreviation_linker {

std::vector<Link> match_text(const config::Config& config, const LawKindMap& law_kinds, std::string_view text,
                             const std::vector<Link>& links, Mode mode, const Candidates& candidates) {
  std::vector<Link> out;
  const text_util::CharText chars(text);
  // The spans of the law names, by start.
  std::vector<std::pair<std::uint64_t, std::uint64_t>> names;
  for (const Link& l : links)
    if (is_law_name(l.link_type) && l.length > 0) names.emplace_back(l.offset, l.offset + l.length);
  std::sort(names.begin(), names.end());
  const auto definitions = without_repeats(candidates.definitions);
  const auto outside = without_repeats(candidates.outside);
  DefinitionNotes notes(chars);

  std::size_t h = 0;
  std::size_t g = 0;
  std::size_t counted = 0;
  while (g < chars.size()) {
    while (h < names.size() && names[h].second <= g) ++h;
    if (h < names.size() && names[h].first <= g) {
      g = names[h].second;
      continue;
    }
    if (chars[g] == U'「') {
      const std::int32_t j =
          utils::string_util::match_bracket(chars.chars, static_cast<std::int32_t>(g), U'「');
      if (j < 0) break;
      g = static_cast<std::size_t>(j) + 1;
      continue;
    }
    const bool word_start = starts_a_word(chars, g);
    // A note's definition is made where the note ends: not yet before it,
    // nor in the note itself (条約（児童の権利に関する条約をいう。以下同じ。）
    // holds no use of 条約). A definition for the whole law, in an item or
    // an article, names its word before the title it gives.
    const auto made_here = [&](const LawTitleMention& m) {
      return !candidates.paragraph || m.paragraph_index != *candidates.paragraph ||
             m.scope_info.scope_type == ScopeType::All || m.link.offset + m.link.length <= g;
    };
    std::optional<Link> found;
    if (mode == Mode::Definitions && candidates.in_force != nullptr) {
      const LawTitleMention* m =
          candidates.in_force->longest_use(chars, g, [&](const LawTitleMention& d, std::size_t length) {
            return made_here(d) && ends_a_word(chars, g, length, notes);
          });
      if (m != nullptr) found = definition_link(*m, g);
    } else if (mode == Mode::Definitions) {
      for (const LawTitleMention* m : definitions) {
        if (word_at(chars, g, m->abbreviation) && made_here(*m) &&
            ends_a_word(chars, g, text_util::char_count(m->abbreviation), notes)) {
          found = definition_link(*m, g);
          break;
        }
      }
    } else {
      for (const config::OutsideAbbreviation* e : outside) {
        if (word_at(chars, g, e->abbreviation) && ends_a_word(chars, g, text_util::char_count(e->abbreviation), notes)) {
          found = outside_link(*e, law_kinds, g);
          break;
        }
      }
    }
    if (!found) {
      ++g;
      continue;
    }
    check_wording(config, chars, *found);
    // A name inside a longer word is no use of it (民法, 地方自治法 holding
    // 自治法). Only where the configuration's wording lists mark it as another
    // word (旧法) does it stay, marked for deletion, so that what follows it
    // (旧法第三条) is not read as a reference of its own.
    if (!word_start && found->unsuitable_wording == UnsuitableKind::None) {
      ++g;
      continue;
    }
    g += std::max<std::uint64_t>(found->length, 1);
    if (!candidates.reaches_reply || candidates.reaches_reply(*found)) {
      if (++counted > candidates.max_links) throw LinkLimitExceeded{};
    }
    out.push_back(std::move(*found));
  }
  return out;
}

void find_in_text(const config::Config& config, const LawKindMap& law_kinds, std::string_view text,
                  std::vector<Link>& links, const Candidates& candidates) {
  if (text.empty()) return;
  std::vector<Link> added;
  if (!candidates.definitions.empty() || (candidates.in_force != nullptr && candidates.in_force->any_in_force()))
    added = match_text(config, law_kinds, text, links, Mode::Definitions, candidates);
  if (!candidates.outside.empty()) {
    auto more = match_text(config, law_kinds, text, links, Mode::Outside, candidates);
    added.insert(added.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  if (added.empty()) return;
  links.insert(links.end(), std::make_move_iterator(added.begin()), std::make_move_iterator(added.end()));
  if (links.size() > 1)
    std::stable_sort(links.begin(), links.end(), [](const Link& a, const Link& b) { return a.offset < b.offset; });

  // Overlaps, from the last link back: `kept` holds the surviving links after
  // the one under test, nearest last.
  std::vector<Link> kept;
  kept.reserve(links.size());
  kept.push_back(std::move(links.back()));
  for (std::size_t i = links.size() - 1; i-- > 0;) {
    Link& b = links[i];
    const Link& c = kept.back();
    const std::uint64_t b_end = b.offset + b.length;
    const std::uint64_t c_end = c.offset + c.length;
    if (c.offset < b_end && c_end > b_end) {
      const bool drop_b = b.length < c.length ||
                          (b.link_type != LinkType::Abbreviation && c.link_type == LinkType::Abbreviation);
      if (drop_b) continue;
      kept.back() = std::move(b);
    } else if (c.offset < b_end) {
      kept.back() = std::move(b);
    } else {
      kept.push_back(std::move(b));
    }
  }
  links.assign(std::make_move_iterator(kept.rbegin()), std::make_move_iterator(kept.rend()));
}

}  // namespace abbreviation_linker

AbbreviationLinker::AbbreviationLinker(const config::Config& config, const std::optional<std::string>& law_code,
                                       const LawKindMap& law_kinds)
    : config_(config), law_kinds_(law_kinds), law_code_(law_code) {
  if (!law_code) return;
  if (const config::Municipality* own = config_.active()) {
    if (const auto it = own->outside_abbreviations_by_code.find(*law_code);
        it != own->outside_abbreviations_by_code.end())
      outside_ = &it->second;
  }
}

void AbbreviationLinker::parse_paragraph(ParagraphInfo& info, DefinedAbbreviations& list, std::uint64_t era_date,
                                         const LinkBudget& budget) const {
  abbreviation_linker::Candidates candidates;
  if (!budget.unlimited()) {
    candidates.max_links = budget.bytes / std::max<std::size_t>(budget.per_link, 1);
    // Links marked for deletion or removed by the final filter cost nothing.
    const bool supplementary = parser_util::is_supplementary_key(position_key_of(info.paragraph));
    candidates.reaches_reply = [this, supplementary](const Link& l) {
      return !parser_util::removed_by_filter(l, supplementary, law_code_, config_.municipality_code);
    };
  }
  list.advance(info.index);
  if (list.any_in_force()) candidates.in_force = &list;
  const config::Municipality* own = config_.active();
  if (outside_ != nullptr && own != nullptr && own->outside_abbreviation_list) {
    const auto& all = *own->outside_abbreviation_list;
    const std::string& key = position_key_of(info.paragraph);
    for (std::uint64_t i : *outside_) {
      if (i >= all.size()) continue;
      const config::OutsideAbbreviation& e = all[i];
      if (in_date_window(e, era_date) && in_position_window(e, key)) candidates.outside.push_back(&e);
    }
  }
  if (candidates.in_force == nullptr && candidates.outside.empty()) return;
  if (auto* t = std::get_if<TextParagraph>(&info.paragraph)) {
    candidates.paragraph = info.index;
    abbreviation_linker::find_in_text(config_, law_kinds_, t->text, t->link_info_list, candidates);
    return;
  }
  for (TableRow& tr : std::get<CellGroup>(info.paragraph).row_list)
    for (Cell& cell : tr.cell_list)
      abbreviation_linker::find_in_text(config_, law_kinds_, cell.text, cell.link_info_list, candidates);
}

}  // namespace law_links::parser
