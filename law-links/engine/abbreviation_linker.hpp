// Uses of abbreviations in the second pass: the abbreviations the document
// defined that are in force at the paragraph, and the configuration's
// outside abbreviations for the law under parse (within their date and
// position windows), become Abbreviation links; overlaps with the links
// already there are resolved.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/engine/defined_abbreviations.hpp"
#include "law-links/engine/link_parser.hpp"
#include "law-links/engine/records.hpp"

namespace law_links::parser {

// Municipality code → (law-kind code → law-kind name).
using LawKindMap = std::unordered_map<std::string, std::unordered_map<std::string, std::string>>;

namespace abbreviation_linker {

enum class Mode : std::uint8_t { Definitions, Outside };

// The abbreviations to look for in one text.
struct Candidates {
  std::vector<const LawTitleMention*> definitions;  // longest first
  std::vector<const config::OutsideAbbreviation*> outside;
  // In place of `definitions`: the document's list at its current paragraph,
  // asked position by position through its name trie.
  const DefinedAbbreviations* in_force = nullptr;
  // The paragraph of the text, when it is one text of a paragraph: a
  // definition made in it holds from its word on, and a use before it keeps
  // the meaning the word had.
  std::optional<std::uint64_t> paragraph;
  // More new links than this in one text throw LinkLimitExceeded; only the
  // links that `reaches_reply` keeps count (all when it is empty).
  std::size_t max_links = SIZE_MAX;
  std::function<bool(const Link&)> reaches_reply;
};

// New links of one mode, scanning the text once: promulgation-statement
// links and 「…」 are passed over, an unclosed 「 ends the scan; at each
// position the first candidate the text starts with makes a link.
std::vector<Link> match_text(const config::Config& config, const LawKindMap& law_kinds, std::string_view text,
                             const std::vector<Link>& links, Mode mode, const Candidates& candidates);

// Adds the links of both modes to `links`, orders them by offset and removes
// overlaps.
void find_in_text(const config::Config& config, const LawKindMap& law_kinds, std::string_view text,
                  std::vector<Link>& links, const Candidates& candidates);

}  // namespace abbreviation_linker

class AbbreviationLinker {
 public:
  // The references must outlive the parser.
  AbbreviationLinker(const config::Config& config, const std::optional<std::string>& law_code,
                     const LawKindMap& law_kinds);

  // Links the abbreviations in force at the paragraph (its text, or every
  // cell of a table). Paragraphs come in increasing index order.
  void parse_paragraph(ParagraphInfo& info, DefinedAbbreviations& list, std::uint64_t era_date,
                       const LinkBudget& budget = {}) const;

 private:
  const config::Config& config_;
  const LawKindMap& law_kinds_;
  std::optional<std::string> law_code_;
  const std::vector<std::uint64_t>* outside_ = nullptr;  // indexes into the own municipality's list
};

}  // namespace law_links::parser
