// The entry object of the linking engine. The front makes one per request,
// sets the request's options, hands it every paragraph of every document in a
// first pass (add_paragraph), then asks it document by document for the linked
// paragraphs (link_paragraph, the second pass).
//
// The first pass keeps a working record per paragraph: its position key goes
// to the target checker, headings are chained, free-text keys are collected
// and deleted provisions are marked; the law names of every paragraph but a
// deleted provision become links and mentions. The second pass carries a
// table's inherited link, drops the links judged another word, links the
// article references of every paragraph outside the supplementary provisions,
// checks the wording around links to laws outside the municipality, applies
// the final filter and fills every link's citation-system code.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/engine/law_title_parser.hpp"
#include "law-links/engine/paragraph.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/engine/target_checker.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::parser {

using target_checker::TargetChecker;

// One law name found by the first pass, kept for the abbreviation steps of
// the second pass.
struct LawTitleMention {
  std::optional<config::LawRef> law_ref;
  Link link;
  std::string municipality_code;
  std::string abbreviation;  // empty when the find defines no abbreviation
  ScopeInfo scope_info{ScopeType::None, {}, {}};
  std::uint64_t paragraph_index = 0;
};

// What the first pass collects, moved from one parser into another.
struct FirstPass {
  std::vector<ParagraphInfo> paragraphs;                      // one per paragraph, `index` = place
  std::vector<numerals::position_key::PositionKey> free_text_keys;  // free-text keys of text paragraphs
  std::vector<LawTitleMention> mentions;                         // law names, in order of finding
};

class LinkParser {
 public:
  // The parser reads `config` during the parse; it must outlive the parser.
  explicit LinkParser(const config::Config& config);

  // Drops the paragraph records and free-text keys of an earlier parse and
  // keeps the options.
  void set_options(std::optional<std::string> law_code, std::uint64_t era_date, NumberingStyle style);

  // First pass over one paragraph; appends exactly one record.
  void add_paragraph(LinkParagraph paragraph);

  // Second pass over the paragraphs at `indexes` (places in the records);
  // an index that names no record throws std::out_of_range.
  std::vector<LinkParagraph> link_paragraph(const std::vector<std::uint64_t>& indexes);
  // The same, handing each linked paragraph to `take` as soon as it is made;
  // when `take` answers false no further paragraph is linked. `budget`,
  // when given, is asked before each paragraph what its links may cost; a
  // paragraph whose links cost more throws LinkLimitExceeded. With
  // `Records::Release` the text, links and rows of each paragraph move into
  // what `take` gets, and its record keeps only its key and kind (all that the
  // linking of other paragraphs reads): for paragraphs not linked again.
  enum class Records : std::uint8_t { Keep, Release };
  void link_each(const std::vector<std::uint64_t>& indexes, const std::function<bool(LinkParagraph&&)>& take,
                 const std::function<LinkBudget()>& budget = {}, Records records = Records::Keep);

  // The link of one law-name match found in `text`.
  Link make_law_link(const LawTitleMatch& match, const numerals::text_util::CharText& text) const;

  FirstPass take_first_pass();
  void adopt(FirstPass first_pass, TargetChecker checker);

  const FirstPass& first_pass() const { return first_; }
  const TargetChecker& checker() const { return checker_; }

 private:
  // Finds the law names of one text, appending links and mentions.
  void add_law_names(std::string_view text, std::vector<Link>& links, const numerals::position_key::PositionKey* key,
                     std::uint64_t index, std::uint8_t* kinds_found);
  // The words of one text that a note defines, for their later uses too, as
  // the names of instruments the configuration does not know (自治法（消防組織法
  // をいう。以下同じ。）): mentions that define an abbreviation, as a title's
  // note does, in force where their scope is. Their links are the walk's to
  // make.
  void add_names_defined_by_notes(std::string_view text, const std::vector<Link>& links, std::uint64_t index,
                                  std::uint8_t* kinds_found);

  const config::Config& config_;
  LawTitleParser law_title_parser_;
  std::optional<std::uint64_t> last_heading_;
  FirstPass first_;
  TargetChecker checker_;
  // Law-kind code to name, per municipality code (a later entry replaces).
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> law_kinds_;
  std::optional<std::string> law_code_;
  std::uint64_t era_date_ = 0;
  NumberingStyle style_ = NumberingStyle::Other;
};

}  // namespace law_links::parser
