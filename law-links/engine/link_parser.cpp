/*
 * Links law references in two passes over one list of paragraph records. The first pass takes
 * paragraphs one at a time, registers their position keys, chains headings and turns the law names
 * it finds into links on the record and mentions in a shared list. The second pass reads those
 * records by index, resolves abbreviations from the mentions, adds article references, filters the
 * links and hands the paragraph on. Options are set first, and the first pass must have covered
 * the whole request before linking starts, because abbreviation definitions are built from the
 * collected mentions.
 */
#include "law-links/engine/link_parser.hpp"

#include <stdexcept>
#include <type_traits>
#include <variant>

#include "law-links/engine/abbreviation_linker.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/parser_util.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/unknown_law_names.hpp"
#include "law-links/engine/unsuitable_wording.hpp"
#include "law-links/numerals/law_code.hpp"
#include "platform/log/log.hpp"

namespace law_links::parser {

namespace log = platform::log;
using numerals::position_key::PositionKey;

namespace {

constexpr std::string_view kTarget = "tarn_core::parser";

void debug_info(const ParagraphInfo& info) {
  // Tested before the text is built, since debug_text renders the whole paragraph and link_each
  // asks for it four times per paragraph.
  if (!log::enabled(log::Level::Debug, kTarget)) return;
  log::debug(kTarget, "\tp_info = " + debug_text(info));
}

// The paragraph with its key and kind only (and a text paragraph's offset).
LinkParagraph key_and_kind(const LinkParagraph& paragraph) {
  return std::visit(
      [](const auto& p) -> LinkParagraph {
        // Default construction of the same alternative keeps the variant's kind, so code that asks
        // text or table still gets the right answer from an emptied record.
        std::decay_t<decltype(p)> shell;
        shell.position_key = p.position_key;
        if constexpr (std::is_same_v<std::decay_t<decltype(p)>, TextParagraph>) shell.offset = p.offset;
        return shell;
      },
      paragraph);
}

// The record to link: a copy, or with `release` the record's own paragraph,
// the record keeping its key and kind.
ParagraphInfo record_to_link(ParagraphInfo& record, bool release) {
  if (!release) return record;
  // The paragraph is moved out first and the shell put in its place, so the copy of the record two
  // lines below duplicates the small fields but not the text, links or rows.
  LinkParagraph paragraph = std::move(record.paragraph);
  record.paragraph = key_and_kind(paragraph);
  ParagraphInfo info = record;
  info.paragraph = std::move(paragraph);
  return info;
}

}  // namespace

LinkParser::LinkParser(const config::Config& config) : config_(config), law_title_parser_(config) {
  for (const config::Municipality& j : config.municipality_list) {
    auto& kinds = law_kinds_[j.municipality_code];
    kinds.clear();  // a later municipality of one code replaces the earlier map
    // When one list repeats a kind code, the last name wins.
    for (const config::LawKindName& s : j.law_kinds) kinds.insert_or_assign(s.kind_code, s.kind_name);
  }
}

void LinkParser::set_options(std::optional<std::string> law_code, std::uint64_t era_date, NumberingStyle style) {
  first_.paragraphs.clear();
  first_.free_text_keys.clear();
  law_title_parser_.start_request();
  law_code_ = std::move(law_code);
  era_date_ = era_date;
  style_ = style;
}

void LinkParser::add_paragraph(LinkParagraph paragraph) {
  // Taken before the push, so `index` equals the record's place in the list; heading indexes and
  // link_each rely on that.
  const std::uint64_t index = first_.paragraphs.size();
  ParagraphInfo info;
  info.index = index;
  info.paragraph = std::move(paragraph);

  // A paragraph with an empty position key stays without one: it is not registered as a target and
  // takes no part in the heading chain.
  std::optional<PositionKey> key;
  if (const std::string& text = position_key_of(info.paragraph); !text.empty()) {
    key = PositionKey::from_text(text);
    checker_.add(*key);
  }

  law_title_parser_.prepare(law_code_, era_date_);
  const PositionKey* key_ptr = key ? &*key : nullptr;
  if (auto* t = std::get_if<TextParagraph>(&info.paragraph)) {
    // A deleted provision is not searched for law names, so it gets no new links, and an
    // abbreviation written in it never becomes a mention.
    info.deleted_shell = parser_util::is_deleted_shell(t->text);
    if (!info.deleted_shell) {
      std::uint8_t kinds = 0;  // bit k: a definition of kind k
      add_law_names(t->text, t->link_info_list, key_ptr, index, &kinds);
      // The mask 1 << kind gives 2 for kind 1 (note), 4 for kind 2 (item) and 8 for kind 3
      // (article).
      info.defines_abbreviation_in_note = (kinds & 2) != 0;
      info.defines_abbreviation_in_item = (kinds & 4) != 0;
      info.defines_abbreviation_in_article = (kinds & 8) != 0;
    }
  } else {
    // Cells pass a null `kinds_found`: their definitions still become mentions, but the three
    // flags on a table's record stay unset.
    for (TableRow& tr : std::get<CellGroup>(info.paragraph).row_list)
      for (Cell& cell : tr.cell_list) add_law_names(cell.text, cell.link_info_list, key_ptr, index, nullptr);
  }

  if (key) {
    // Headings are linked both ways. With headings at 1 and 4, record 1 learns its next index (4)
    // only when record 4 arrives, record 4 gets 1 as its previous, and a keyed record 3 between
    // them gets heading 1. The last heading keeps an empty next index.
    if (key->detail_kind == "1") {
      if (last_heading_) {
        first_.paragraphs.at(*last_heading_).next_heading_index = index;
        info.previous_heading_index = last_heading_;
      }
      last_heading_ = index;
    } else {
      info.heading_index = last_heading_;
    }
  }
  // Runs before the record is moved into the list. Dereferencing `key` relies on the helper
  // answering false for a null key.
  if (parser_util::is_free_text_paragraph(info.paragraph, key ? &*key : nullptr)) first_.free_text_keys.push_back(*key);
  first_.paragraphs.push_back(std::move(info));
}

void LinkParser::add_law_names(std::string_view text, std::vector<Link>& links, const PositionKey* key,
                               std::uint64_t index, std::uint8_t* kinds_found) {
  std::vector<LawTitleMatch> matches = law_title_parser::parse(law_title_parser_, text, key);
  if (!matches.empty()) {
    const numerals::text_util::CharText chars(text);
    for (LawTitleMatch& m : matches) {
      Link link = make_law_link(m, chars);
      LawTitleMention mention;
      mention.law_ref = m.law_ref;
      // The mention copies the link before any split below, so it spans the whole match even when
      // the paragraph's list receives two shorter links.
      mention.link = link;
      mention.municipality_code = m.municipality_code;
      mention.paragraph_index = index;
      if (m.abbreviation_definition_kind != 0) {
        mention.abbreviation = std::move(m.abbreviation);
        mention.scope_info = std::move(m.scope_info);
        // `kinds_found` has eight bits, so a kind of 8 or more would be lost in the cast; the
        // guard leaves it out.
        if (kinds_found != nullptr && m.abbreviation_definition_kind < 8)
          *kinds_found |= static_cast<std::uint8_t>(1u << m.abbreviation_definition_kind);
      }
      first_.mentions.push_back(std::move(mention));
      // Splits only when the tail starts strictly inside the match. With offset 10, length 20,
      // head end 15 and tail start 27, the head becomes 10 with length 5 and the tail 27 with
      // length 3, citing from 30. The head alone is marked for deletion here, because the tail was
      // copied beforehand.
      if (m.tail_from > m.offset && m.head_end > m.offset && m.tail_from < m.offset + m.length) {
        // The places of the note's scope lie between the head and the tail.
        Link tail = link;
        tail.offset = m.tail_from;
        tail.length = m.offset + m.length - m.tail_from;
        tail.citation_from = m.offset + m.length;
        link.length = m.head_end - m.offset;
        link.word_length = static_cast<std::uint32_t>(m.word_end - m.offset);
        link.marked_for_deletion = true;
        links.push_back(std::move(link));
        links.push_back(std::move(tail));
      } else {
        links.push_back(std::move(link));
      }
    }
  }
  // Called even without matches, and after the links are appended, because the search for
  // note-defined names takes the links already found in the text.
  add_names_defined_by_notes(text, links, index, kinds_found);
}

void LinkParser::add_names_defined_by_notes(std::string_view text, const std::vector<Link>& links,
                                            std::uint64_t index, std::uint8_t* kinds_found) {
  constexpr std::string_view kMeans = "をいう";
  constexpr std::string_view kBelow = "以下";
  // A cheap way out: a definition that also holds for later uses needs both words, so most of the
  // work is skipped when either is absent.
  if (text.find(kMeans) == std::string_view::npos || text.find(kBelow) == std::string_view::npos) return;
  const config::Municipality* own = config_.active();
  if (own == nullptr) return;
  std::optional<numerals::text_util::CharText> chars;
  for (const unknown_law_names::Name& n : unknown_law_names::find(text, links, own->citation_words.same_law_words)) {
    // A note that explains just its own reference has no later uses and yields no mention.
    if (!n.definition || !n.definition->later) continue;
    if (!chars) chars.emplace(text);
    LawTitleMention mention;
    mention.link = *unknown_law_names::name_link();
    // The definition is made where its note ends.
    const std::size_t from = n.definition->word;
    // The span runs from the defined word through the closing bracket, hence the + 1. A word at 0
    // whose note closes at 35 gives length 36.
    unknown_law_names::place_link(mention.link, from, n.definition->close + 1 - from,
                                  chars->slice(n.title_from, n.title_to));
    mention.abbreviation = chars->slice(n.definition->word, n.definition->open);
    mention.scope_info = abbreviation_definitions::scope_of_later_uses(n.definition->places);
    mention.paragraph_index = index;
    // The same bit as definition kind 1, so add_paragraph sets the note flag for these names too.
    // `links` is not changed.
    if (kinds_found != nullptr) *kinds_found |= 2;
    first_.mentions.push_back(std::move(mention));
  }
}

Link LinkParser::make_law_link(const LawTitleMatch& match, const numerals::text_util::CharText& text) const {
  Link link;
  link.link_type = match.link_type;
  link.offset = match.offset;
  link.length = match.length;
  if (match.law_ref) {
    link.municipality_code = match.municipality_code;
    const config::Municipality* j = config_.municipality(match.municipality_code);
    const config::Law* law = nullptr;
    // `law_ref` is a pair of places: the law in the municipality's list, then the title in that
    // law's list. A missing list or a place past its end leaves the fields unset instead of
    // failing.
    if (j != nullptr && j->law_list && match.law_ref->first < j->law_list->size())
      law = &(*j->law_list)[match.law_ref->first];
    if (match.law_code) {
      if (law != nullptr) link.law_code = law->law_code;
      const auto parts = numerals::law_code::split_law_code(*match.law_code);
      const auto kinds = law_kinds_.find(match.municipality_code);
      // The third part of a split law code is the kind code looked up in `law_kinds_`; a code with
      // fewer parts, or an unlisted kind, gets no kind name.
      if (parts.size() > 2 && kinds != law_kinds_.end()) {
        if (const auto name = kinds->second.find(parts[2]); name != kinds->second.end()) link.law_kind_name = name->second;
      }
    }
    if (law != nullptr && law->title_list && match.law_ref->second < law->title_list->size())
      link.law_title = (*law->title_list)[match.law_ref->second].law_title;
  }
  link.position_key_from = position::whole_law_key().to_text();
  link.error_info = match.error_info;
  link.names_unknown_law = match.number_of_another_instrument;
  // Such links are marked, not dropped, so that the later steps still see them until the final
  // filter.
  link.marked_for_deletion = match.link_hidden || match.link_type == LinkType::RepealedLaw ||
                             match.link_type == LinkType::AmendingLaw ||
                             match.link_type == LinkType::PromulgationStatement;
  // The check receives the link with its place and law code already filled in. Any verdict but
  // None also marks the link for deletion.
  const UnsuitableKind verdict = unsuitable_wording::check(config_, text, link);
  if (verdict != UnsuitableKind::None) {
    link.unsuitable_wording = verdict;
    link.marked_for_deletion = true;
  }
  return link;
}

std::vector<LinkParagraph> LinkParser::link_paragraph(const std::vector<std::uint64_t>& indexes) {
  std::vector<LinkParagraph> result;
  result.reserve(indexes.size());
  // Uses the defaults of link_each, no budget and kept records, so the same indexes can be linked
  // again.
  link_each(indexes, [&](LinkParagraph&& paragraph) {
    result.push_back(std::move(paragraph));
    return true;
  });
  return result;
}

void LinkParser::link_each(const std::vector<std::uint64_t>& indexes,
                           const std::function<bool(LinkParagraph&&)>& take,
                           const std::function<LinkBudget()>& budget, Records records) {
  // Checked up front so that a bad index throws before `take` has received anything or a record
  // has been released.
  for (std::uint64_t at : indexes) (void)first_.paragraphs.at(at);  // every index names a record
  // Lives for one call: a table inherits only from a text paragraph earlier in `indexes`, not from
  // its neighbour in the records.
  std::optional<Link> carried;
  DefinedAbbreviations abbreviations(config_, first_.mentions, first_.paragraphs, first_.free_text_keys);
  const AbbreviationLinker abbreviation_uses(config_, law_code_, law_kinds_);
  article_text_parser::ArticleTextParser articles(config_, law_code_, style_, first_.free_text_keys, first_.paragraphs,
                                                  checker_);
  for (std::uint64_t at : indexes) {
    ParagraphInfo info = record_to_link(first_.paragraphs.at(at), records == Records::Release);
    // The four dumps of a paragraph come at fixed points: as recorded, after inheritance, after
    // the article step and after the wording check. The tests pick them out by position, so adding
    // or moving one breaks them.
    debug_info(info);
    if (carried && std::holds_alternative<CellGroup>(info.paragraph)) info.table_inherited_link = carried;
    debug_info(info);
    // Asked anew for each paragraph, so the caller can lower it by what it has already taken.
    articles.link_budget = budget ? budget() : LinkBudget{};
    abbreviation_uses.parse_paragraph(info, abbreviations, era_date_, articles.link_budget);
    std::optional<PositionKey> key;
    if (const std::string& text = position_key_of(info.paragraph); !text.empty()) key = PositionKey::from_text(text);
    const bool supplementary = key && parser_util::is_supplementary_key(*key);
    if (!articles.link_budget.unlimited()) {
      // Links judged another word or removed by the final filter cost nothing.
      const auto reaches_reply = [&](const Link& l) {
        return l.unsuitable_wording != UnsuitableKind::OtherWord &&
               !parser_util::removed_by_filter(l, supplementary, law_code_, config_.municipality_code);
      };
      for_each_link_list(info.paragraph, [&](const std::vector<Link>& links) {
        // Comes after the abbreviation step, so those links count too. Paragraphs already handed
        // to `take` stay with the caller.
        if (articles.link_budget.exceeded_by(links, reaches_reply)) throw LinkLimitExceeded{};
      });
    }

    // Done before the article step, which would otherwise still see these links. Links merely
    // marked for deletion remain.
    parser_util::drop_other_word_links(info.paragraph);
    // Article references, except in the supplementary provisions.
    if (!supplementary) {
      articles.link_paragraph_text(info);
      // The later paragraphs' 前条 and 前項 count no place of the amended
      // instrument's new text.
      if (articles.amended_text()) first_.paragraphs.at(at).exclude = true;
    }
    for_each_link_list(info.paragraph, parser_util::cut_notes_around_places);
    debug_info(info);
    // Links to laws outside the municipality, judged by the words around them.
    if (auto* t = std::get_if<TextParagraph>(&info.paragraph)) {
      // Limited to outside laws because make_law_link has already judged the law names of the
      // first pass.
      unsuitable_wording::check_links(config_, t->text, t->link_info_list, {LinkType::OutsideLaw});
    } else {
      for (TableRow& tr : std::get<CellGroup>(info.paragraph).row_list)
        for (Cell& cell : tr.cell_list)
          unsuitable_wording::check_links(config_, cell.text, cell.link_info_list, {LinkType::OutsideLaw});
    }
    debug_info(info);
    parser_util::filter_links(info.paragraph, key ? &*key : nullptr, law_code_, config_.municipality_code);

    if (std::holds_alternative<TextParagraph>(info.paragraph)) {
      // Read after the filter, so a removed link is not inherited. Tables leave `carried` alone,
      // which lets several tables in a row share one link; a text paragraph without such a link
      // clears it.
      const Link* inherited = parser_util::first_inherited_table_link(info.paragraph);
      carried = inherited ? std::optional<Link>(*inherited) : std::nullopt;
    }

    for_each_link_list(info.paragraph, [&](std::vector<Link>& links) {
      for (Link& link : links) {
        const config::Municipality* j = config_.municipality(link.municipality_code);
        if (j != nullptr && j->citation_style) link.citation_style = *j->citation_style;
      }
    });
    // The link is copied into `carried` above because the paragraph is moved away here. A false
    // answer ends the call without an error.
    if (!take(std::move(info.paragraph))) return;
  }
}

FirstPass LinkParser::take_first_pass() {
  FirstPass out = std::move(first_);
  // Resets the moved-from members to a known empty state. The checker is not part of FirstPass, so
  // adopt takes it separately.
  first_ = {};
  return out;
}

void LinkParser::adopt(FirstPass first_pass, TargetChecker checker) {
  // Options are not carried over. set_options clears the paragraph records, so it has to be called
  // before adopt, not after.
  first_ = std::move(first_pass);
  checker_ = std::move(checker);
}

}  // namespace law_links::parser
