/*
 * Answers small questions about paragraphs and their position keys, and removes or shortens links
 * in place. The filters reach their lists through for_each_link_list, so one rule covers a text
 * paragraph and the cells of a table. filter_links only works out from the key whether the
 * paragraph is supplementary; removed_by_filter then decides on each link by itself.
 */
#include "law-links/engine/parser_util.hpp"

#include <algorithm>

namespace law_links::parser_util {

using numerals::position_key::PositionKey;

bool is_deleted_shell(std::string_view text) {
  constexpr std::string_view kClose = "〕";
  return text.find("削除") != std::string_view::npos && text.ends_with(kClose);
}

bool is_supplementary_key(const PositionKey& key) { return key.part_letter == "s" || key.part_letter == "k"; }

bool is_supplementary_key(std::string_view key_text) {
  return !key_text.empty() && is_supplementary_key(PositionKey::from_text(key_text));
}

bool is_free_text_paragraph(const LinkParagraph& p, const PositionKey* key) {
  return key != nullptr && std::holds_alternative<TextParagraph>(p) && key->detail_kind == "3";
}

// A law's link cut around the places its defining note's scope names
// (Link::word_length, Link::citation_from): the tail shows the references
// after the note, without the note's end; without them the tail goes, and
// the head shows as its word alone.
void cut_notes_around_places(std::vector<Link>& links) {
  std::size_t head = links.size();
  // The index moves on only where a link stays; after an erase the next link has slid into place
  // i.
  for (std::size_t i = 0; i < links.size();) {
    Link& l = links[i];
    if (l.word_length != 0) {
      head = i;
      ++i;
      continue;
    }
    if (l.citation_from == 0) {
      ++i;
      continue;
    }
    // With offset 10, length 30 and citation_from 25 the end is 40, so the tail becomes offset 25,
    // length 15. The end has to be taken before either field changes.
    const std::uint64_t end = l.offset + l.length;
    if (end > l.citation_from) {
      l.length = end - l.citation_from;
      l.offset = l.citation_from;
      l.citation_from = 0;
      ++i;
      continue;
    }
    // Brings the head back even if it was marked for deletion, but leaves one judged unsuitable as
    // it is.
    if (head < i && links[head].unsuitable_wording == UnsuitableKind::None) {
      links[head].length = links[head].word_length;
      links[head].marked_for_deletion = false;
    }
    links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
  }
  // Cleared last, because a tail further on still needs its head's word length. With no marks
  // left, a second call changes nothing.
  for (Link& l : links) l.word_length = 0;
}

void drop_other_word_links(LinkParagraph& p) {
  for_each_link_list(p, [](std::vector<Link>& links) {
    std::erase_if(links, [](const Link& l) { return l.unsuitable_wording == UnsuitableKind::OtherWord; });
  });
}

namespace {
// A key text naming the whole of a law (part-of-law letter "A").
bool whole_law_key(std::string_view key_text) {
  const PositionKey key = PositionKey::from_text(key_text);
  return key.part_letter == "A";
}
}  // namespace

bool removed_by_filter(const Link& l, bool supplementary, const std::optional<std::string>& law_code,
                       std::string_view own_municipality_code) {
  if (l.marked_for_deletion) return true;
  // Both codes are compared, since laws of two municipalities can share a law code.
  if (law_code && l.law_code == *law_code && l.municipality_code == own_municipality_code && whole_law_key(l.position_key_from)) return true;
  if (!supplementary) return false;
  return l.link_type != LinkType::Abbreviation || !l.from_scoped_definition;
}

void filter_links(LinkParagraph& p, const PositionKey* key, const std::optional<std::string>& law_code,
                  std::string_view own_municipality_code) {
  const bool supplementary = key != nullptr && is_supplementary_key(*key);
  for_each_link_list(p, [&](std::vector<Link>& links) {
    std::erase_if(links, [&](const Link& l) { return removed_by_filter(l, supplementary, law_code, own_municipality_code); });
  });
}

bool has_inherited_table_link(const LinkParagraph& p) {
  bool found = false;
  for_each_link_list(p, [&](const std::vector<Link>& links) {
    found = found || std::any_of(links.begin(), links.end(), [](const Link& l) { return l.inherited_by_table; });
  });
  return found;
}

const Link* first_inherited_table_link(const LinkParagraph& p) {
  const auto* t = std::get_if<TextParagraph>(&p);
  if (t == nullptr) return nullptr;
  auto it = std::find_if(t->link_info_list.begin(), t->link_info_list.end(), [](const Link& l) { return l.inherited_by_table; });
  // Points into the paragraph's own list, so it's valid only until that list changes.
  return it == t->link_info_list.end() ? nullptr : &*it;
}

}  // namespace law_links::parser_util
