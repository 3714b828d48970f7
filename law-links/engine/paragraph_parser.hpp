// Position keys of the paragraphs of a law text: one forward pass that tells
// the title area, history, table of contents, main provisions, supplementary
// provisions and annexes apart, reads heading, article, paragraph, item and
// subdivision labels, and gives every paragraph the key of the place it
// stands at (continuation lines repeat the key with the next line number;
// a bracketed line before an article becomes its caption).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/engine/paragraph.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/order_pattern.hpp"
#include "law-links/numerals/position_key.hpp"
#include "law-links/numerals/position_notation.hpp"
#include "law-links/numerals/promulgation_statement.hpp"

namespace law_links::parser {

namespace paragraph_parser {
// The patterns of the four item-subdivision levels, each level's patterns in
// the order they are tried. The horizontal series: gojuon katakana bare, then
// bracketed (glyph, then in parentheses); Latin letters bare (lower case),
// then bracketed. The vertical series: iroha katakana bare, bracketed numbers,
// bracketed roman numerals; its fourth level is empty.
std::array<std::vector<numerals::order_pattern::OrderPattern>, 4> item_series(bool horizontal);

// A heading-position parser whose four subdivision sets read the item
// subdivisions of the style: iroha katakana, bracketed numbers and bracketed
// roman numerals for the vertical styles (Other, NoneVertical); gojuon
// katakana bare and bracketed, then Latin letters bare and bracketed for the
// horizontal ones.
numerals::position_notation::PositionNotationParser new_pos_parser(NumberingStyle style);
}  // namespace paragraph_parser

class ParagraphParser {
 public:
  // A parser for the texts of the configuration's own municipality (its law
  // kinds read promulgation statements); none when the configuration's code
  // names no municipality of its list.
  static std::optional<ParagraphParser> create(const config::Config& config, NumberingStyle style);

  // Writes `position_key` and `offset` of every text paragraph; tables are left as
  // they are. Starts from a fresh state, so one parser may serve many lists.
  void assign_position_keys(std::vector<LinkParagraph>& paragraphs);

 private:
  using PositionKey = numerals::position_key::PositionKey;
  using PositionDetail = numerals::position_key::PositionDetail;

  ParagraphParser(const std::vector<numerals::promulgation_statement::LawKindEntry>& kinds, NumberingStyle style);

  void reset();
  LawPart current_kind() const { return part_stack_.empty() ? LawPart::Opening : part_stack_.back(); }
  void push(LawPart kind);
  // Steps of one text paragraph at `index`; true when it is finished (no
  // key of its own from the later steps).
  bool classify_and_key(TextParagraph& p, std::size_t index);
  bool history_line(TextParagraph& p, std::size_t index);
  bool title_line(TextParagraph& p);
  void statement_heading(TextParagraph& p, std::string_view statement);
  void label_key(TextParagraph& p, std::string_view label);
  std::optional<PositionDetail> read_label(std::string_view label);
  std::optional<PositionDetail> read_bare_number(std::string_view label);
  std::optional<PositionDetail> read_subdivision(std::string_view label);
  PositionKey article_key(numerals::position_key::FullProvisionDetail d) const;
  PositionKey heading_key(numerals::position_key::HeadingDetail d) const;
  void annex_or_continuation(TextParagraph& p);
  void caption(std::vector<LinkParagraph>& paragraphs, std::size_t index);

  numerals::position_notation::PositionNotationParser pos_parser_;
  numerals::promulgation_statement::PromulgationStatementParser statement_parser_;

  std::vector<LawPart> part_stack_;
  std::uint32_t parts_seen_ = 0;  // one bit a kind
  std::string law_code_;
  std::string previous_position_key_;
  std::optional<PositionKey> last_provision_key_;
  std::optional<PositionKey> last_heading_key_;
  std::uint64_t bracketed_line_count_ = 0;
  std::uint64_t history_line_count_ = 0;
  std::uint64_t contents_line_count_ = 0;
  std::int32_t pending_caption_index_ = -1;
  bool in_history_ = false;
  bool in_contents_ = false;
  // After an amending instruction that gives new wording (…を次のように改め
  // る。) until the next instruction, heading, article, paragraph or
  // supplementary provisions: an annex heading there is the amended law's.
  bool in_given_wording_ = false;
  // In that wording, when the instruction gives annexes (別表を次のように改め
  // る。, 次の二表を加える。): the headings of those still to come. The next
  // annex heading after them ends the given wording and begins an annex of
  // the text's own.
  std::optional<std::size_t> given_annexes_left_;
  std::string given_annex_;  // the name of the last annex given
};

}  // namespace law_links::parser
