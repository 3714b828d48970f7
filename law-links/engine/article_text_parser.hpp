// The shared state of the article-text tokenizer, its recognisers and the
// article-text parser for one second pass over a document: the
// municipality's words and settings, the paragraph's annex and exclusion
// tokens and the names of laws the configuration does not know, the three
// notation readers, and references into the link parser (configuration,
// request law code, heading style, free-text keys, paragraph records,
// target checker).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "law-links/engine/article_notation.hpp"
#include "law-links/engine/citation.hpp"
#include "law-links/engine/config.hpp"
#include "law-links/engine/paragraph.hpp"
#include "law-links/engine/position.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/engine/unknown_law_names.hpp"
#include "law-links/engine/target_checker.hpp"
#include "law-links/numerals/position_key.hpp"

namespace law_links::article_text_parser {

using article_notation::NotationReader;

class ArticleTextParser {
 public:
  // Empty lists, fresh readers, no level limits; the references must outlive
  // the parser.
  ArticleTextParser(const config::Config& config, const std::optional<std::string>& law_code, const NumberingStyle& style,
                    const std::vector<numerals::position_key::PositionKey>& free_text_keys,
                    const std::vector<ParagraphInfo>& paragraphs,
                    const target_checker::TargetChecker& checker);

  // Reads the settings of the configuration's own municipality: its
  // conjunctions (those without text left out), its same-law words (trimmed,
  // empty ones dropped, each once, in configuration order), suffix words, the
  // level limits, the two flags and the exclusion words. Without that municipality the lists are empty,
  // there are no limits, `suffix_joins_link` is true and `recognise_current_references` false, and
  // the exclusion words stay as they were.
  void load_settings();

  // Before a walk over a paragraph's (or cell's) text: fresh readers, the
  // settings, the item series of the two alternate readers (the own-law one
  // reads the horizontal series under the Horizontal style, the vertical one
  // otherwise; the other-law one always the vertical series), and the
  // paragraph's annex and exclusion-word tokens.
  void prepare_paragraph(const LinkedText& source, NumberingStyle style);
  // The link-cover table of the paragraph's links (part of the preparation).
  void cover_links(const LinkedText& source);
  // After a walk: the paragraph's tables and prepared tokens are given back,
  // so that one long paragraph does not hold its memory for the rest of the
  // document.
  void release_paragraph();

  // The article references of a text paragraph, or of the chosen cells of a
  // table: replaces their link lists, gives links without a law the law under
  // parse and marks links whose target the request does not hold (or leaves
  // them out, see `settling_batch`).
  void link_paragraph_text(ParagraphInfo& info);
  // The paragraph last linked is new text an amendment gives the amended
  // instrument (第七条を次のように改める。 and the article after it): none of
  // the text's own places, which relative references of the text's own pass
  // over.
  bool amended_text() const { return amended_text_; }
  // What the links of one walk may cost; more throw LinkLimitExceeded.
  LinkBudget link_budget;
  // The walk over a text paragraph with its key hands the links that no
  // later token can reach out of its working list each time that list has
  // doubled past this many (0: never); those the reply never holds (marked
  // for deletion, or a target the request does not hold) are then left out
  // of the paragraph's links. The reply is the same for any value.
  std::size_t settling_batch = 256;

  // The configuration's own municipality, or none.
  const config::Municipality* municipality() const { return config_.active(); }
  // Its same-law records (empty without the municipality).
  const std::vector<config::SameLawWord>& same_law_word_list() const;

  // Limits as the recognisers compare them: None when not configured.
  ProvisionLevel provision_limit() const { return provision_level_limit.value_or(ProvisionLevel::None); }
  HeadingLevel heading_limit() const { return heading_level_limit.value_or(HeadingLevel::None); }

  std::vector<config::ConjunctionWord> conjunction_list;
  std::vector<std::string> same_law_words;
  std::vector<std::string> suffix_words;
  std::vector<ArticleTextToken> annexed_table_tokens;
  std::vector<ArticleTextToken> form_tokens;
  std::vector<ArticleTextToken> appendix_tokens;
  NotationReader main_parser;
  NotationReader own_law_parser;
  NotationReader other_law_parser;
  std::vector<ArticleTextToken> exclude_word_tokens;
  const config::TextList* exclude_words = nullptr;
  // The names of laws the configuration does not know, in text order.
  std::vector<unknown_law_names::Name> unknown_law_names;
  // For each character of the prepared paragraph, the first of its links
  // (list order) that covers it, or -1; `covered_links` names the link list
  // it was made from.
  std::vector<std::int32_t> link_cover;
  std::span<const Link> covered_links;
  bool suffix_joins_link = false;
  bool recognise_current_references = false;
  std::optional<HeadingLevel> heading_level_limit;
  std::optional<ProvisionLevel> provision_level_limit;

  const config::Config& config() const { return config_; }
  const std::optional<std::string>& law_code() const { return law_code_; }
  NumberingStyle style() const { return style_; }
  const std::vector<numerals::position_key::PositionKey>& free_text_keys() const { return free_text_keys_; }
  const std::vector<ParagraphInfo>& paragraphs() const { return paragraphs_; }
  const target_checker::TargetChecker& checker() const { return checker_; }

 private:
  const config::Config& config_;
  const std::optional<std::string>& law_code_;
  const NumberingStyle& style_;
  const std::vector<numerals::position_key::PositionKey>& free_text_keys_;
  const std::vector<ParagraphInfo>& paragraphs_;
  const target_checker::TargetChecker& checker_;
  // The amendment in force at the end of the last text paragraph linked
  // (its index, and the key of the paragraph the amendment began in), for
  // the paragraphs that go on with it.
  std::optional<citation::InForce> amendment_;
  std::uint64_t amendment_index_ = 0;
  numerals::position_key::PositionKey amendment_key_;
  bool amended_text_ = false;
  // The amendment's last instruction gives new text on the places after it.
  bool new_text_given_ = false;
};

// The links of one text (a paragraph's or a cell's) from `start` on: the walk
// over its tokens, the links built from them, then the law-less and
// self-reference filters. `column` is -1 for a text paragraph; `table_link` is
// the law link a table inherits. `resumed`: the amendment an earlier line of
// the same paragraph left in force; `amendment_left` receives the one in
// force at the end.
std::vector<Link> parse_paragraph(ArticleTextParser& state, const LinkedText& source, std::size_t start,
                                  const position::PositionContext& context, std::int64_t column,
                                  const Link* table_link, const citation::InForce* resumed = nullptr,
                                  std::optional<citation::InForce>* amendment_left = nullptr);

}  // namespace law_links::article_text_parser
