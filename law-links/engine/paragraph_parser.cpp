/*
 * Walks a law text once from top to bottom and derives position keys from a line's own wording and
 * the state left by the lines before it. classify_and_key settles history, contents and title
 * lines and reads labels; lines it leaves unfinished pass to annex_or_continuation, which
 * recognises annexes, continues the previous key and records the result, and caption then keys a
 * bracketed line that was waiting. The stack of law parts decides the part letter and which tests
 * apply. Short labels are completed from the last provision or heading key, so paragraphs must
 * come in document order, after a reset.
 */
#include "law-links/engine/paragraph_parser.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <span>

#include "law-links/engine/annex_patterns.hpp"
#include "law-links/engine/citation.hpp"
#include "law-links/engine/string_util.hpp"
#include "law-links/numerals/era_date.hpp"
#include "law-links/numerals/glyph_series.hpp"
#include "law-links/numerals/number_matcher.hpp"
#include "law-links/numerals/order_pattern.hpp"
#include "law-links/numerals/order_series.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::parser {

namespace text_util = numerals::text_util;
namespace order_series = numerals::order_series;
namespace glyph_series = numerals::glyph_series;
namespace string_util = utils::string_util;
using numerals::promulgation_statement::LawKindEntry;
using numerals::position_notation::PositionNotationParser;
using numerals::position_key::PositionKey;
using numerals::position_key::PositionDetail;
using numerals::position_key::HeadingDetail;
using numerals::position_key::FullProvisionDetail;
using numerals::position_key::FreeTextDetail;
using numerals::order_pattern::CaseRule;
using numerals::order_pattern::OrderPattern;

namespace {

constexpr std::string_view kIdeographicSpace = "　";
constexpr std::uint8_t kBare = order_series::style_code(order_series::OrderStyle::Bare);
constexpr std::uint8_t kAnyWidth = 3;
const std::vector<std::uint8_t> kParenStyles{order_series::style_code(order_series::OrderStyle::Paren),
                                             order_series::style_code(order_series::OrderStyle::FullWidthParen)};

template <class Order>
std::unique_ptr<order_series::OrderSeries> order(std::uint8_t style, std::uint8_t width, std::uint8_t letter_case) {
  return std::make_unique<Order>(style, width, letter_case);
}

// A bare symbol of any width.
template <class Order>
OrderPattern bare(CaseRule rule) {
  return OrderPattern::with_affixes(order<Order>(kBare, 1, 0), kAnyWidth, kBare, rule);
}
// A symbol between ASCII or full-width parentheses; `width` is the form the
// order starts from.
template <class Order>
OrderPattern parenthesised(std::uint8_t width) {
  return OrderPattern::with_affix_lists(order<Order>(kBare, width, 0), std::nullopt, kParenStyles,
                                        CaseRule::Unchecked);
}
// A bracketed glyph of the law typesetting character set.
template <class Order>
OrderPattern glyph() {
  return OrderPattern(order<Order>(0, 1, 0));
}

template <class... P>
std::vector<OrderPattern> patterns(P&&... p) {
  // The comma fold below runs left to right, so the patterns keep the order they are tried in.
  // push_back can move a pattern in, where a braced list would have to copy its elements.
  std::vector<OrderPattern> out;
  (out.push_back(std::forward<P>(p)), ...);
  return out;
}

// The era names that open a history line.
bool starts_with_era_name(std::string_view text) {
  // Built on the first call and kept, so the era table is not rebuilt for each history line.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> out;
    for (const auto& era : numerals::era_date::build_era_table()) out.push_back(era.name);
    return out;
  }();
  return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return text.starts_with(n); });
}

// The kinds of characters a bare number label is written in.
enum class NumberClass : std::uint8_t { None, ParagraphDigits, ItemNumerals, Circled };

constexpr std::u32string_view kItemNumerals = U"〇一二三四五六七八九十百千";

NumberClass number_class(char32_t c) {
  // Full-width digits and a private-use range count as paragraph digits; ASCII digits fall through
  // to None.
  if ((c >= U'０' && c <= U'９') || (c >= 0xE4C6 && c <= 0xE51F)) return NumberClass::ParagraphDigits;
  if (kItemNumerals.find(c) != std::u32string_view::npos) return NumberClass::ItemNumerals;
  if ((c >= 0x2460 && c <= 0x2473) || (c >= 0xE591 && c <= 0xE5DF)) return NumberClass::Circled;
  return NumberClass::None;
}

// ① … ⑳ are 1 … 20, the private-use circled numbers go on from 21.
std::uint64_t circled_value(char32_t c) { return c <= 0x2473 ? c - 0x2460 + 1 : c - 0xE591 + 21; }

// The text before the first occurrence of `word` (the whole text without one).
std::string_view cut_before(std::string_view text, std::string_view word) {
  return text.substr(0, text.find(word));
}

std::uint64_t value_of(const numerals::number_matcher::NumberMatch& m) {
  // 0 stands for "not given" in the provision fields; a negative value cast directly would wrap to
  // a huge number.
  return m.value < 0 ? 0 : static_cast<std::uint64_t>(m.value);
}

bool is_bracketed(std::string_view text) {
  if (text.empty()) return false;
  // The first and last characters alone decide, and they must be of the same kind: （…） or 〔…〕, not
  // a mix and not ASCII parentheses.
  const char32_t first = text_util::char_at(text, 0).cp;
  const char32_t last = text_util::char_before(text, text.size()).cp;
  return (first == U'（' && last == U'）') || (first == U'〔' && last == U'〕');
}

// The enum value is the shift count, so LawPart values must stay below 32 for the mask to hold
// them.
std::uint32_t bit(LawPart kind) { return 1U << static_cast<unsigned>(kind); }

bool starts_with_blank(std::string_view text) { return text.starts_with(' ') || text.starts_with(kIdeographicSpace); }

// Whether `rest`, the text after an annex's name at the start of a line,
// leaves the line a heading of that annex: nothing more, bracketed notes
// (（第三条関係）, (第3条関係)) closing at the end of the line, or a title
// after a blank. A sentence that goes on from the name (別表第二中「…」を…
// に改める。, 別表第一の次に…, 別表を次のように改める。) heads nothing: it
// speaks of the annex.
bool heads_annex(std::string_view rest) {
  if (rest.empty() || starts_with_blank(rest)) return true;
  const std::u32string chars = text_util::decode_chars(rest);
  for (std::size_t i = 0; i < chars.size();) {
    if (chars[i] != U'（' && chars[i] != U'(') return false;
    // Jumps over one whole note at a time. For （第三条関係） the bracket at 0 closes at 6, so i becomes
    // 7, the end, and the line is a heading; with 中 after it, the next round meets a character
    // that opens no bracket and refuses the line.
    const std::int32_t close = string_util::match_bracket(chars, static_cast<std::int32_t>(i), chars[i]);
    if (close < 0) return false;
    i = static_cast<std::size_t>(close) + 1;
    while (i < chars.size() && (chars[i] == U' ' || chars[i] == U'　')) ++i;
  }
  return true;
}

}  // namespace

namespace paragraph_parser {

std::array<std::vector<OrderPattern>, 4> item_series(bool horizontal) {
  if (horizontal)
    return {patterns(bare<order_series::GojuonKataOrder>(CaseRule::Unchecked)),
            patterns(glyph<glyph_series::BracketedGojuonKataOrder>(), parenthesised<order_series::GojuonKataOrder>(1)),
            patterns(bare<order_series::AlphabetOrder>(CaseRule::Lower)),
            patterns(glyph<glyph_series::BracketedAlphabetOrder>(), parenthesised<order_series::AlphabetOrder>(1))};
  return {patterns(bare<order_series::IrohaKataOrder>(CaseRule::Unchecked)),
          patterns(glyph<glyph_series::BracketedNumberOrder>(), parenthesised<glyph_series::NumberOrder>(0)),
          patterns(glyph<glyph_series::BracketedRomanOrder>(), parenthesised<order_series::RomanOrder>(1)),
          {}};
}

PositionNotationParser new_pos_parser(NumberingStyle style) {
  PositionNotationParser parser;
  auto series = item_series(style == NumberingStyle::Horizontal || style == NumberingStyle::NoneHorizontal);
  // The sets go in by level. read_subdivision turns the index of the matching set into subitem1 to
  // subitem4, so this order must not change.
  parser.set_orders1(std::move(series[0]));
  parser.set_orders2(std::move(series[1]));
  parser.set_orders3(std::move(series[2]));
  parser.set_orders4(std::move(series[3]));
  return parser;
}

}  // namespace paragraph_parser

std::optional<ParagraphParser> ParagraphParser::create(const config::Config& config, NumberingStyle style) {
  const config::Municipality* own = config.active();
  if (own == nullptr) return std::nullopt;
  std::vector<LawKindEntry> kinds;
  kinds.reserve(own->law_kinds.size());
  for (const config::LawKindName& s : own->law_kinds) kinds.emplace_back(s.kind_name, s.kind_code);
  return ParagraphParser(kinds, style);
}

ParagraphParser::ParagraphParser(const std::vector<LawKindEntry>& kinds, NumberingStyle style)
    : pos_parser_(paragraph_parser::new_pos_parser(style)), statement_parser_(kinds) {}

void ParagraphParser::reset() {
  // State carried from one paragraph to the next has to be cleared here, or the end of one list
  // would colour the keys of the next.
  part_stack_.clear();
  parts_seen_ = 0;
  law_code_.clear();
  previous_position_key_.clear();
  last_provision_key_.reset();
  last_heading_key_.reset();
  bracketed_line_count_ = 0;
  history_line_count_ = 0;
  contents_line_count_ = 0;
  pending_caption_index_ = -1;
  in_history_ = false;
  in_contents_ = false;
  in_given_wording_ = false;
  given_annexes_left_.reset();
  given_annex_.clear();
}

void ParagraphParser::push(LawPart kind) {
  // A kind enters the stack the first time it is met and leaves it only through reset. A second
  // amendment heading therefore leaves the top unchanged, and current_kind is the kind most
  // recently met for the first time.
  if ((parts_seen_ & bit(kind)) != 0) return;
  parts_seen_ |= bit(kind);
  part_stack_.push_back(kind);
}

void ParagraphParser::assign_position_keys(std::vector<LinkParagraph>& paragraphs) {
  reset();
  for (std::size_t i = 0; i < paragraphs.size(); ++i) {
    auto* p = std::get_if<TextParagraph>(&paragraphs[i]);
    if (p == nullptr) {
      // A table is no article: a caption waiting before it stays without key.
      pending_caption_index_ = -1;
      continue;
    }
    // A line reported as finished skips annex_or_continuation, which records
    // previous_position_key_. History entries and contents lines thus never become the base of a
    // later key.
    if (!classify_and_key(*p, i)) annex_or_continuation(*p);
    // Must follow the keying of this line, because a waiting caption copies the key this line has
    // just received.
    caption(paragraphs, i);
    // An instruction gives new wording, or ends what the one before it gave.
    if (citation::gives_new_text(p->text)) {
      // Set after the instruction itself was keyed, so the change takes effect from the next
      // paragraph. A count without a value means that the instruction gives something other than
      // annexes.
      in_given_wording_ = true;
      given_annexes_left_ = citation::annexes_given(p->text);
      given_annex_.clear();
    } else if (citation::is_instruction(p->text)) {
      // The count and the last annex name may keep old values, as they are read only while this
      // flag is set.
      in_given_wording_ = false;
    }
  }
}

bool ParagraphParser::classify_and_key(TextParagraph& p, std::size_t index) {
  const std::string_view text = p.text;
  p.offset = 0;
  if (text.starts_with("第")) {
    const std::size_t space = text.find(kIdeographicSpace);
    if (space != std::string_view::npos) p.offset = text_util::char_count(text.substr(0, space));
  }

  if (in_history_) {
    // When history_line returns false, this line has ended the history and goes on through the
    // tests below like an ordinary one.
    if (history_line(p, index)) return true;
  } else if (in_contents_) {
    ++contents_line_count_;
    p.position_key += "h:dH30:::0::" + std::to_string(contents_line_count_) + ":";
    if (text == "附則" || text == "付則") in_contents_ = false;
    return true;
  }

  // Title tests apply only until the first push; after that 〔 lines are treated as ordinary
  // bracketed lines.
  if (current_kind() == LawPart::Opening && title_line(p)) return true;

  if (is_bracketed(text)) {
    // While this index is set, annex_or_continuation assigns no key, which leaves the line open
    // for caption to fill from the next one. A second bracketed line in a row takes over the wait,
    // and the first is no longer considered.
    pending_caption_index_ = static_cast<std::int32_t>(index);
    return false;
  }
  if (text == "沿革") {
    if (index > 0 && !previous_position_key_.empty()) {
      // The previous key is the base; part code, detail and line number are replaced so that the
      // history does not look like part of an article.
      PositionKey key = PositionKey::from_text(previous_position_key_);
      key.set_part_code("D10");
      key.set_detail(PositionDetail{});
      key.num1 = 1;
      p.position_key = key.to_text();
    } else {
      p.position_key += "h:zD10:::0::1:";
    }
    // Takes effect from the next line. Returning false lets annex_or_continuation record this
    // line's key, which history_line then uses as the base for its entries.
    in_history_ = true;
    return false;
  }
  if (text.ends_with("目次")) {
    p.position_key += "h:dH10:::0::1:";
    // This also leaves Opening, so title_line is not asked again; the first readable label later
    // moves on to the main provisions.
    push(LawPart::Title);
    in_contents_ = true;
    return false;
  }
  for (std::string_view heading : {std::string_view("附　則"), std::string_view("付　則")}) {
    if (!text.starts_with(heading)) continue;
    // The bare heading belongs to the original law. With text after it, that text is read as the
    // statement of the amending law.
    if (text.size() == heading.size()) {
      p.position_key = "h:sO10:::0::1:";
      push(LawPart::OriginalSupplementary);
    } else {
      statement_heading(p, text.substr(heading.size()));
      push(LawPart::AmendmentSupplementary);
    }
    // Numbering is never inherited across into the supplementary provisions.
    in_given_wording_ = false;
    // Only the inherited state is dropped: annex_or_continuation records this heading's own key
    // right afterwards, so unlabelled lines below continue from the heading.
    previous_position_key_.clear();
    last_provision_key_.reset();
    last_heading_key_.reset();
    return false;
  }
  const std::size_t space = text.find(kIdeographicSpace);
  if (space != std::string_view::npos && space > 0) label_key(p, text.substr(0, space));
  return false;
}

bool ParagraphParser::history_line(TextParagraph& p, std::size_t index) {
  ++history_line_count_;
  if (starts_with_era_name(p.text)) {
    if (index > 0 && !previous_position_key_.empty()) {
      PositionKey key = PositionKey::from_text(previous_position_key_);
      key.set_part_code("D20");
      key.set_detail(PositionDetail{});
      // The count was raised on entry, so the first entry after 沿革 gets 1. Entries share one base
      // key and differ in this number, because finished lines do not update the previous key.
      key.num1 = static_cast<std::int32_t>(history_line_count_);
      p.position_key = key.to_text();
    }
    return true;
  }
  // The first line without an era name ends the history; the count restarts for a later one.
  in_history_ = false;
  history_line_count_ = 0;
  return false;
}

bool ParagraphParser::title_line(TextParagraph& p) {
  const std::string_view text = p.text;
  if (text.starts_with("○")) {
    p.position_key += "h:zA10:::0::1:";
    return true;
  }
  if (!text.starts_with("〔")) return false;
  // Only the first 〔 line is tried as a promulgation statement; the count rises whether or not it
  // reads as one.
  if (bracketed_line_count_++ == 0) {
    const auto statement = statement_parser_.parse(text);
    if (statement && numerals::promulgation_statement::all_zero(statement->errors)) {
      p.position_key += "h:zB10:::0::1:";
      return true;
    }
  }
  // At most the first two 〔 lines get a key: a readable statement takes zB10 and the second line
  // zB20, while a first line that does not read takes zB20 too. The result is false, so the line
  // can still wait as a caption.
  if (bracketed_line_count_ <= 2) p.position_key += "h:zB20:::0::1:";
  return false;
}

void ParagraphParser::statement_heading(TextParagraph& p, std::string_view statement) {
  // The key is assembled as text in three pieces. When the statement cannot be read the middle one
  // is missing, which leaves h:kO10::s:0::1: with an empty law code.
  p.position_key += "h:kO10:";
  const auto found = statement_parser_.parse(statement);
  if (found && numerals::promulgation_statement::all_zero(found->errors)) {
    if (auto code = found->law_code.to_text()) {
      p.position_key += *code;
      // Kept for the labels that follow: article_key and heading_key write this code into their
      // keys.
      law_code_ = std::move(*code);
    }
  }
  p.position_key += ":s:0::1:";
}

void ParagraphParser::label_key(TextParagraph& p, std::string_view label) {
  auto detail = read_label(label);
  if (!detail) return;
  switch (current_kind()) {
    case LawPart::Opening:
    case LawPart::Promulgation:
    case LawPart::Title:
    case LawPart::Preamble:
      // The first readable label opens the main provisions. This has to happen before the key is
      // built, since the part letter comes from current_kind; in supplementary provisions and
      // annexes the kind stays as it is.
      push(LawPart::MainProvisions);
      break;
    default:
      break;
  }
  if (const auto* heading = detail->heading()) {
    in_given_wording_ = false;
    PositionKey key = heading_key(*heading);
    // Taken before the key is moved into last_heading_key_ on the next line.
    p.position_key = key.to_text();
    last_heading_key_ = std::move(key);
  } else if (const auto* provision = detail->provision()) {
    // An article or paragraph of its own ends the wording an instruction
    // gave.
    if (provision->provision.article_number != 0 || provision->provision.paragraph_number != 0) in_given_wording_ = false;
    PositionKey key = article_key(*provision);
    p.position_key = key.to_text();
    // The completed key is stored, not the bare label, so inheritance carries on from label to
    // label.
    last_provision_key_ = std::move(key);
  }
}

std::optional<PositionDetail> ParagraphParser::read_label(std::string_view label) {
  // A match that starts later in the label is refused, as is one that is neither heading nor
  // provision; the label then goes to the narrower readers below.
  if (pos_parser_.parse(label) && pos_parser_.match_start == 0 &&
      (pos_parser_.detail.heading() || pos_parser_.detail.provision()))
    return pos_parser_.detail;
  if (auto d = read_bare_number(label)) return d;
  return read_subdivision(label);
}

std::optional<PositionDetail> ParagraphParser::read_bare_number(std::string_view label) {
  NumberClass cls = NumberClass::None;
  std::uint64_t circled = 0;
  for (std::size_t i = 0; i < label.size();) {
    const auto c = text_util::char_at(label, i);
    i += c.len;
    if (c.cp == U'の' || c.cp == U'ノ' || c.cp == U'乃') continue;
    // A range or list is keyed by its first number, so checking stops here: ２～５ is read as
    // paragraph 2. 及 counts as a separator only when び follows.
    if (c.cp == U'～' || c.cp == U'・' || (c.cp == U'及' && label.substr(i).starts_with("び"))) break;
    const NumberClass here = number_class(c.cp);
    // Mixed classes are refused, so a label must be written in one kind of numeral throughout,
    // apart from the connectors skipped above.
    if (here == NumberClass::None || (cls != NumberClass::None && here != cls)) return std::nullopt;
    cls = here;
    if (here == NumberClass::Circled) {
      // circled_value is at least 1 for this class, so 0 can mean that none has been seen yet.
      if (circled != 0) return std::nullopt;  // one circled number only
      circled = circled_value(c.cp);
    }
  }
  if (cls == NumberClass::None) return std::nullopt;

  FullProvisionDetail d;
  if (cls == NumberClass::Circled) {
    d.provision.paragraph_number = circled;
  } else {
    // Cuts at the same separators the loop stops at, whichever comes first, so that no unchecked
    // text reaches the number reader.
    const std::string_view part = cut_before(cut_before(cut_before(label, "・"), "～"), "及び");
    const auto numbers = numerals::number_matcher::find_numbers(part, false);
    if (!numbers || numbers->empty()) return std::nullopt;
    const auto& n = *numbers;
    // Absent numbers read as 0. With 2 and 3 found in 二の三, the item is 2, its first branch 3 and
    // its second branch 0.
    auto at = [&](std::size_t k) { return k < n.size() ? value_of(n[k]) : 0; };
    if (cls == NumberClass::ItemNumerals) {
      d.provision.item_number = at(0);
      d.provision.item_branch1 = at(1);
      d.provision.item_branch2 = at(2);
    } else {
      d.provision.paragraph_number = at(0);
      d.provision.paragraph_branch = at(1);
    }
  }
  return PositionDetail{d};
}

std::optional<PositionDetail> ParagraphParser::read_subdivision(std::string_view label) {
  const std::u32string chars = text_util::decode_chars(label);
  auto& sets = pos_parser_.orders();
  for (std::size_t level = 0; level < sets.size(); ++level) {
    // Levels are tried from the outermost inwards and the first match wins. In the vertical series
    // (2) belongs to the second set and becomes subitem2 = 2.
    const order_series::OrderSeries* o = sets[level].match_at(chars, 0);
    if (o == nullptr) continue;
    FullProvisionDetail d;
    std::array<std::uint64_t*, 4> subitems{&d.subitem1, &d.subitem2, &d.subitem3, &d.subitem4};
    *subitems[level] = o->value();
    return PositionDetail{d};
  }
  return std::nullopt;
}

PositionKey ParagraphParser::article_key(FullProvisionDetail d) const {
  PositionKey key;
  if (!law_code_.empty()) {
    key.set_law_code(law_code_);
    key.set_law_mark("h");
  }
  auto& j = d.provision;
  // Any number below the article makes this an L30 key; a label with none of them is the article
  // line itself and gets L20.
  if (j.paragraph_number != 0 || j.item_number != 0 || d.subitem1 != 0 || d.subitem2 != 0 || d.subitem3 != 0 ||
      d.subitem4 != 0) {
    key.set_part_code("L30");
    const FullProvisionDetail* last = last_provision_key_ ? last_provision_key_->detail.provision() : nullptr;
    // A label that names its own article is complete. Without a last key, as just after a
    // supplementary heading, the missing levels stay 0.
    if (last != nullptr && j.article_number == 0 && j.article_branch1 == 0) {
      const auto& l = last->provision;
      auto take_article = [&] {
        j.article_number = l.article_number;
        j.article_branch1 = l.article_branch1;
        j.article_branch2 = l.article_branch2;
        j.article_branch3 = l.article_branch3;
      };
      auto take_paragraph = [&] {
        j.paragraph_number = l.paragraph_number;
        j.paragraph_branch = l.paragraph_branch;
      };
      auto take_item = [&] {
        j.item_number = l.item_number;
        j.item_branch1 = l.item_branch1;
        j.item_branch2 = l.item_branch2;
      };
      // The outermost level the label names decides what is inherited: everything above it comes
      // from the last key. After article 3, paragraph 2, a label giving only item 1 becomes
      // article 3, paragraph 2, item 1.
      if (j.paragraph_number != 0) {
        take_article();
      } else if (j.item_number != 0) {
        take_article();
        take_paragraph();
      } else {
        if (d.subitem1 == 0) {
          // Only a deeper subdivision: the outer ones come from the last label.
          const bool no_second = d.subitem2 == 0;
          const bool no_third = d.subitem3 == 0;
          d.subitem1 = last->subitem1;
          // The flags were taken beforehand because this line changes subitem2. After subdivisions
          // 1, 2, 3, a label with only subitem3 = 1 becomes 1, 2, 1, and one with only subitem2 =
          // 3 becomes 1, 3, 0.
          if (no_second) d.subitem2 = last->subitem2;
          if (no_second && no_third) d.subitem3 = last->subitem3;
        }
        take_article();
        take_paragraph();
        take_item();
      }
    }
  } else {
    key.set_part_code("L20");
    // The article line also stands for its first paragraph, so an item right below 第五条 inherits
    // paragraph 1.
    j.paragraph_number = 1;
    j.item_number = j.item_branch1 = j.item_branch2 = 0;
    d.subitem1 = d.subitem2 = d.subitem3 = d.subitem4 = 0;
  }
  key.set_part_letter(law_part_letter(current_kind()));
  key.set_detail_kind("2");
  key.set_detail(PositionDetail{d});
  key.num1 = 1;
  return key;
}

PositionKey ParagraphParser::heading_key(HeadingDetail h) const {
  PositionKey key;
  if (!law_code_.empty()) {
    key.set_law_code(law_code_);
    key.set_law_mark("h");
  }
  // The deepest number present sets the level; a heading with none of the four counts as a part.
  const HeadingLevel level = h.division_number != 0    ? HeadingLevel::Division
                         : h.subsection_number != 0   ? HeadingLevel::Subsection
                         : h.section_number != 0 ? HeadingLevel::Section
                         : h.chapter_number != 0  ? HeadingLevel::Chapter
                                            : HeadingLevel::Part;
  key.set_part_code(heading_code(level));
  const HeadingDetail* last = last_heading_key_ ? last_heading_key_->detail.heading() : nullptr;
  // A heading that names its own part is kept as read. Otherwise the levels above it come from the
  // last heading: after part 1, chapter 2, a heading giving section 3 becomes part 1, chapter 2,
  // section 3. The comparisons below rely on HeadingLevel running from Part to Division.
  if (level != HeadingLevel::Part && last != nullptr && h.part_number == 0 && h.part_branch1 == 0) {
    h.part_number = last->part_number;
    h.part_branch1 = last->part_branch1;
    h.part_branch2 = last->part_branch2;
    if (level >= HeadingLevel::Section) {
      h.chapter_number = last->chapter_number;
      h.chapter_branch1 = last->chapter_branch1;
      h.chapter_branch2 = last->chapter_branch2;
    }
    if (level >= HeadingLevel::Subsection) {
      h.section_number = last->section_number;
      h.section_branch1 = last->section_branch1;
      h.section_branch2 = last->section_branch2;
    }
    if (level == HeadingLevel::Division) {
      h.subsection_number = last->subsection_number;
      h.subsection_branch = last->subsection_branch;
    }
  }
  key.set_part_letter(law_part_letter(current_kind()));
  key.set_detail_kind("1");
  key.set_detail(PositionDetail{h});
  key.num1 = 1;
  return key;
}

void ParagraphParser::annex_or_continuation(TextParagraph& p) {
  // Lines already keyed pass straight to the recording step at the end, and a line waiting as a
  // caption gets no key here.
  if (p.position_key.empty() && pending_caption_index_ == -1) {
    struct Annex {
      const platform::regex::Regex& pattern;
      LawPart kind;
      std::string_view code;
    };
    const std::array<Annex, 3> annexes{Annex{annex_patterns::annexed_table_pattern(), LawPart::AnnexedTable, "S10"},
                                       Annex{annex_patterns::form_pattern(), LawPart::Form, "T10"},
                                       Annex{annex_patterns::appendix_pattern(), LawPart::Appendix, "U10"}};
    for (const Annex& annex : annexes) {
      const auto heading = annex_patterns::match_at_start(annex.pattern, p.text);
      if (!heading) continue;
      const std::string_view rest = std::string_view(p.text).substr(heading->size());
      if (!heads_annex(rest)) continue;
      // In the wording an instruction gives, an annex heading is the amended
      // law's, not the text's own: one of the annexes it gives, or any where
      // it gives other text. After the annexes it gives, the next heading is
      // the text's own.
      // A heading of the annex just given again, with a part's number, is a
      // part of it (別表第三（第七条関係）（その二）).
      if (in_given_wording_) {
        const bool part_of_given = *heading == given_annex_ && rest.find("（その") != std::string_view::npos;
        // Leaving the loop without a key is deliberate: the line is then keyed below as a
        // continuation, if the current part allows it.
        if (!given_annexes_left_ || part_of_given) break;
        if (*given_annexes_left_ > 0) {
          // For an instruction that gives two annexes the count goes 2, 1, 0 over their headings;
          // the third heading finds 0 and starts an annex of the text's own.
          --*given_annexes_left_;
          given_annex_ = *heading;
          break;
        }
        in_given_wording_ = false;
      }
      PositionKey key;
      key.set_part_letter(law_part_letter(annex.kind));
      key.set_part_code(annex.code);
      key.set_detail_kind("3");
      key.set_detail(PositionDetail{FreeTextDetail{std::string(*heading)}});
      key.num1 = 1;
      p.position_key = key.to_text();
      // With an annex kind on top, the continuation step below no longer applies, so unlabelled
      // lines inside the annex stay without a key.
      push(annex.kind);
      break;
    }
    const LawPart kind = current_kind();
    if (p.position_key.empty() && (kind == LawPart::MainProvisions || kind == LawPart::OriginalSupplementary ||
                             kind == LawPart::AmendmentSupplementary)) {
      // A continuation line: the position of the line before, next line number.
      PositionKey key = PositionKey::from_text(previous_position_key_);
      // A label's line has number 1, so the two lines after it get 2 and 3; each becomes the
      // previous key for the next.
      ++key.num1;
      p.position_key = key.to_text();
    }
  }
  // Records keys set by classify_and_key as well as those given here. A line without a key leaves
  // the earlier one in force.
  if (!p.position_key.empty()) previous_position_key_ = p.position_key;
}

void ParagraphParser::caption(std::vector<LinkParagraph>& paragraphs, std::size_t index) {
  if (pending_caption_index_ < 0 || static_cast<std::size_t>(pending_caption_index_) == index) return;
  // The waiting line stood just before this one (nothing else leaves it
  // waiting), and takes a key only before an article-level line.
  const auto& here = std::get<TextParagraph>(paragraphs[index]);
  PositionKey key = PositionKey::from_text(here.position_key);
  auto* waiting = std::get_if<TextParagraph>(&paragraphs[static_cast<std::size_t>(pending_caption_index_)]);
  // Cleared before the test below, so a caption has one chance: if the next line is not at article
  // level, it is not tried again.
  pending_caption_index_ = -1;
  // Detail kind "2" is what article_key writes, so headings and annexes give no caption key.
  if (key.detail_kind != "2" || waiting == nullptr) return;
  key.set_part_code("L10");
  if (auto* d = std::get_if<FullProvisionDetail>(&key.detail.value)) {
    // A caption stands for the article as a whole. Before an article 4 line, keyed as paragraph 1,
    // it gets article 4 with paragraph, item and subdivisions at 0.
    d->provision.paragraph_number = d->provision.paragraph_branch = 0;
    d->provision.item_number = d->provision.item_branch1 = d->provision.item_branch2 = 0;
    d->subitem1 = d->subitem2 = d->subitem3 = d->subitem4 = 0;
  }
  key.num1 = 1;
  waiting->position_key = key.to_text();
}

}  // namespace law_links::parser
