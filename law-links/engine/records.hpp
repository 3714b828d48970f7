// The records that flow through the linking engine: paragraphs (running text
// and tables) as the front hands them in and gets them back, the links found
// in them with their error records and component tokens, and the engine's
// working record of one paragraph between its two passes. Plain owned values:
// copying copies deeply.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links {

// What a law-name link is: a registered title, a title with its promulgation
// statement, a law named as repealed or as amending, an abbreviation, a
// promulgation statement standing alone, a law outside the municipality's own.
enum class LinkType : std::uint8_t {
  None,
  LawTitle,
  LawTitleWithStatement,
  RepealedLaw,
  AmendingLaw,
  Abbreviation,
  PromulgationStatement,
  OutsideLaw
};
// The unsuitable-wording verdict: the words around a link show another word
// (no law at all), or that the link is to be dropped.
enum class UnsuitableKind : std::uint8_t { OtherWord, DropLink, None };
enum class CellType : std::uint8_t { Th, Td };
// Provision levels: 条 article, 項 paragraph, 号 item and the item's four
// levels of subdivision (イ, (1), (i) …).
enum class ProvisionLevel : std::uint8_t { Article, Paragraph, Item, Subitem1, Subitem2, Subitem3, Subitem4, None };
// Heading levels: 編 part, 章 chapter, 節 section, 款 subsection, 目 division.
enum class HeadingLevel : std::uint8_t { Part, Chapter, Section, Subsection, Division, None };
// What a position key's detail holds: a heading, a provision or free text
// (an annex named by its caption).
enum class PositionKind : std::uint8_t { None, Heading, Provision, FreeText, Unknown };
// What an article-text token is (its "token_type"), and which link-building
// step handles it (its "process_type", one of the same kinds).
enum class TokenKind : std::uint8_t {
  Unset,           // "": a token not made by the reader
  None,            // "NONE": handled by no step (plain text, brackets, conjunctions)
  Position,        // "POS_KEY": a numbered place (第三条第二項, 第二章, 別表第一)
  Supplementary,   // "FUSOKU": 附則 followed by a numbered place
  LinkedText,      // "LINK_PARSED_TEXT": text under a law-title or abbreviation link
  PlainText,       // "OTHER_TEXT"
  OpenParen,       // "PAREN_START": （
  CloseParen,      // "PAREN_END": ）
  Proviso,         // "TADASHIGAKI": ただし書
  Previous,        // "RELATE_POS_KEY_PREV": 前条, 前二項 …
  Next,            // "RELATE_POS_KEY_NEXT": 次条, 次項 …
  Current,         // "RELATE_POS_KEY_CURR": この条, 本章 …
  SameProvision,   // "RELATE_POS_KEY_DOU_JOU": 同条, 同項, 同号
  SameLaw,         // "RELATE_POS_KEY_DOU_HOU": 同法, 同条例 …
  SameLawRelated,  // "RELATE_POS_KEY_DOU_HOU_KANKEI": 同法 with a suffix word (同法関係 …)
  Conjunction,     // "CONN_WORD": 及び, 又は …
  RangeFrom,       // "CONN_WORD_FROM": から, 乃至
  RangeTo,         // "CONN_WORD_TO": まで
};
// The part of a law a paragraph stands in: the opening area, the
// promulgation, the title, the preamble, the main provisions, the original
// and the amendments' supplementary provisions, annexed tables, forms and
// appendices.
enum class LawPart : std::uint8_t {
  All,
  Opening,
  Promulgation,
  Title,
  Preamble,
  MainProvisions,
  OriginalSupplementary,
  AmendmentSupplementary,
  AnnexedTable,
  Form,
  Appendix
};

// Variant names, as written in results and debug text.
std::string_view name_of(LinkType v);
std::string_view name_of(UnsuitableKind v);
std::string_view name_of(CellType v);
std::string_view name_of(ProvisionLevel v);
std::string_view name_of(HeadingLevel v);
std::string_view name_of(PositionKind v);
std::string_view name_of(LawPart v);
// The wire text of a token kind ("POS_KEY", "NONE" …).
std::string_view name_of(TokenKind v);

// The characters that name a level of place: the heading levels 編 章 節 款
// 目, then the provision levels 条 項 号, each in the order of its
// enumeration.
inline constexpr std::array<std::string_view, 8> kLevelChars = {"編", "章", "節", "款", "目", "条", "項", "号"};
inline constexpr std::size_t kHeadingLevelChars = 5;

// Level words. The names "JOU", "KOU", "GOU", "GOU_SAIBUN1" … "GOU_SAIBUN4"
// and "HEN", "SYOU", "SETSU", "KAN", "MOKU" (exact, upper case); the first
// character 条 項 号 or 編 章 節 款 目 of a text. Anything else is None.
ProvisionLevel provision_level_from_name(std::string_view name);
HeadingLevel heading_level_from_name(std::string_view name);
ProvisionLevel provision_level_from_first_char(std::string_view text);
HeadingLevel heading_level_from_first_char(std::string_view text);
// The part-of-law code of a heading level in keys: "K10" 編 … "K50" 目, and
// the empty text for None.
std::string_view heading_code(HeadingLevel level);
// The one-letter part-of-law mark of position keys ("A", "z", "h", "s" …).
std::string_view law_part_letter(LawPart v);

// An optional value held on the heap (for the token → link → token nesting)
// and never changed in place: a copy shares the value (a token and its
// copies in the links hold one), assigning gives the box a value of its own.
// The box is one pointer wide.
template <class T>
class OptionalBox {
 public:
  OptionalBox() = default;
  OptionalBox(const T& v) : p_(new Held{1, v}) {}
  OptionalBox(T&& v) : p_(new Held{1, std::move(v)}) {}
  OptionalBox(std::optional<T> v) : p_(v ? new Held{1, std::move(*v)} : nullptr) {}
  OptionalBox(const OptionalBox& o) : p_(o.p_) {
    if (p_ != nullptr) p_->holders.fetch_add(1, std::memory_order_relaxed);
  }
  OptionalBox(OptionalBox&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  OptionalBox& operator=(const OptionalBox& o) {
    OptionalBox copy(o);
    std::swap(p_, copy.p_);
    return *this;
  }
  OptionalBox& operator=(OptionalBox&& o) noexcept {
    OptionalBox taken(std::move(o));
    std::swap(p_, taken.p_);
    return *this;
  }
  ~OptionalBox() { reset(); }

  bool has_value() const { return p_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const T& operator*() const { return p_->value; }
  const T* operator->() const { return &p_->value; }
  const T& value() const { return p_->value; }
  void reset() {
    if (p_ != nullptr && p_->holders.fetch_sub(1, std::memory_order_acq_rel) == 1) delete p_;
    p_ = nullptr;
  }
  OptionalBox& operator=(std::nullopt_t) {
    reset();
    return *this;
  }
  bool operator==(std::nullopt_t) const { return p_ == nullptr; }
  friend bool operator==(const OptionalBox& a, const OptionalBox& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a.has_value() || a.p_ == b.p_ || *a == *b;
  }

 private:
  struct Held {
    std::atomic<std::uint32_t> holders;
    T value;
  };
  Held* p_ = nullptr;
};

// Thrown when a paragraph makes more links than its parse allows (the
// caller's bound on what it can answer); the parse stops.
struct LinkLimitExceeded {};

struct ErrorInfo {
  std::string error_code;       // four digits, e.g. "9213"
  std::string error_message;  // Japanese
};

struct Link;

struct ArticleTextToken {
  // Character positions and counts within one paragraph (its text is far
  // below 2^32 characters): a paragraph may hold a token for every
  // character, so the record is kept small.
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t linked_length = 0;
  std::uint32_t relative_pos_count = 0;
  std::uint32_t index = 0;
  std::int32_t inherited_token_index = 0;
  TokenKind token_type = TokenKind::Unset;
  TokenKind process_type = TokenKind::Unset;
  std::optional<PositionKind> position_kind;
  std::optional<LawPart> law_part;
  std::optional<ProvisionLevel> provision_level;
  std::optional<HeadingLevel> heading_level;
  // The law-title or abbreviation link the token lies under: shared with
  // the text's link list (or with the token's copies), never copied.
  std::shared_ptr<const Link> law_link;
  // The larger optional parts live apart: most tokens have none.
  OptionalBox<config::SameLawWord> same_law_word;
  OptionalBox<numerals::position_key::PositionDetail> position_detail;
  OptionalBox<config::ConjunctionWord> conjunction_word;
};

struct Link {
  LinkType link_type = LinkType::None;
  std::uint64_t offset = 0;  // characters
  std::uint64_t length = 0;  // characters
  std::string municipality_code;
  std::string law_code;
  std::string law_kind_name;
  std::string law_title;
  std::string position_key_from;
  std::string position_key_to;
  bool marked_for_deletion = false;
  UnsuitableKind unsuitable_wording = UnsuitableKind::None;
  bool inherited_by_table = false;
  std::uint64_t index = 0;
  std::optional<std::uint64_t> inherited_link_index;
  std::vector<ArticleTextToken> component_tokens;
  std::string citation_style;
  std::optional<ErrorInfo> error_info;
  // Made by an abbreviation that the text defines for named places only
  // (以下附則において「甲」という): it shows wherever that definition is in
  // force, the supplementary provisions included. Not part of the reply.
  bool from_scoped_definition = false;
  // Names a law the configuration does not know (民法, 建築基準法（昭和二十五年
  // 法律第二百一号）, 地方自治法施行令): the link and the references it holds
  // are never shown, and the references after it are of that law, not of the
  // text. Not part of the reply.
  bool names_unknown_law = false;
  // The parts of a law's link whose defining note names places of the text
  // (自治法（地方自治法（…）をいう。前条及び第五条において同じ。）第二百二十七条),
  // which are the text's own references: the head, the word with the note up
  // to its をいう, is never shown but as the word of `word_length` characters
  // alone when no reference follows the note; the tail, the note's end from
  // において, shows only the references after the note, from character
  // `citation_from`. Not part of the reply.
  std::uint32_t word_length = 0;
  std::uint64_t citation_from = 0;
};

// What the links of one paragraph may cost at least in the caller's reply:
// `bytes` in all, each link at least `per_link` and each of its tokens at
// least `per_token`.
struct LinkBudget {
  std::size_t bytes = SIZE_MAX;
  std::size_t per_link = 0;
  std::size_t per_token = 0;
  bool unlimited() const { return bytes == SIZE_MAX; }
  // The least cost of one link in the reply.
  std::size_t cost_of(const Link& l) const { return per_link + per_token * l.component_tokens.size(); }
  // The least cost of the links that `reaches_reply` keeps, added to `spent`
  // (what links already given up cost), passes the budget: links that a
  // later step removes cost nothing.
  template <class Keep>
  bool exceeded_by(const std::vector<Link>& links, Keep reaches_reply, std::size_t spent = 0) const {
    if (unlimited()) return false;
    std::size_t cost = spent;
    if (cost > bytes) return true;
    for (const Link& l : links) {
      if (!reaches_reply(l)) continue;
      cost += cost_of(l);
      if (cost > bytes) return true;
    }
    return false;
  }
};

// The text of a paragraph or of a table cell together with the links found
// in it before the article-text pass (law names, abbreviations). Borrowed for
// one walk over the text. When `owner` keeps `links` alive, tokens refer to
// those links through it instead of copying them.
struct LinkedText {
  std::string_view text;
  std::span<const Link> links;
  std::shared_ptr<const void> owner = nullptr;
};

struct TextParagraph {
  std::string position_key;
  std::string text;
  std::vector<Link> link_info_list;
  std::uint64_t offset = 0;
};

struct Cell {
  std::string text;
  std::vector<Link> link_info_list;
  std::uint64_t offset = 0;
  std::uint64_t column_no = 0;
  std::uint64_t rowspan = 0;
  std::uint64_t colspan = 0;
};

struct TableRow {
  CellType cell_type = CellType::Td;
  std::vector<Cell> cell_list;
};

struct CellGroup {
  std::string position_key;
  std::vector<TableRow> row_list;
};

using LinkParagraph = std::variant<TextParagraph, CellGroup>;

// The position-key text of either kind of paragraph.
inline const std::string& position_key_of(const LinkParagraph& p) {
  return std::visit([](const auto& v) -> const std::string& { return v.position_key; }, p);
}

// Calls f(link_info_list) for the paragraph's text, or for every cell.
template <class F>
void for_each_link_list(LinkParagraph& p, F&& f) {
  if (auto* t = std::get_if<TextParagraph>(&p)) {
    f(t->link_info_list);
    return;
  }
  for (TableRow& tr : std::get<CellGroup>(p).row_list)
    for (Cell& cell : tr.cell_list) f(cell.link_info_list);
}
template <class F>
void for_each_link_list(const LinkParagraph& p, F&& f) {
  if (const auto* t = std::get_if<TextParagraph>(&p)) {
    f(t->link_info_list);
    return;
  }
  for (const TableRow& tr : std::get<CellGroup>(p).row_list)
    for (const Cell& cell : tr.cell_list) f(cell.link_info_list);
}

struct ParagraphInfo {
  std::uint64_t index = 0;
  LinkParagraph paragraph;
  bool defines_abbreviation_in_note = false;
  bool defines_abbreviation_in_item = false;
  bool defines_abbreviation_in_article = false;
  bool exclude = false;
  std::optional<std::uint64_t> heading_index;
  std::optional<std::uint64_t> previous_heading_index;
  std::optional<std::uint64_t> next_heading_index;
  std::optional<Link> table_inherited_link;
  bool deleted_shell = false;
};

// Debug text: a record's name and its fields in declared order, enumerations
// by variant name, absent values "None", present ones in "Some(…)".
std::string debug_text(const ParagraphInfo& info);
std::string debug_text(const Link& link);
std::string debug_text(const config::ConjunctionWord& s);
std::string debug_text(const config::SameLawWord& d);

}  // namespace law_links
