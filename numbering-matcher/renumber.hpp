// Plans the new texts of cross-references after clauses were renumbered.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::renumber {

// para_id -> paragraph; nullptr marks a para_id that occurs more than once.
using ParaIdMap = std::unordered_map<std::int32_t, const ReferenceRenumberParagraph*>;

// What the planner knows of a document's paragraphs, built once per call.
struct Paragraphs {
  ParaIdMap by_para_id;
  // Article key (number text and branch text) -> how many separate runs of
  // paragraphs carry it (a run ends where another article of the same kind
  // begins). A document whose supplementary provisions,
  // attachments or amending memoranda restart at article 1 has two runs of
  // 第１条; references to such an article cannot be told apart.
  std::unordered_map<std::string, std::size_t> article_runs;
};
Paragraphs index_paragraphs(std::span<const ReferenceRenumberParagraph> paragraphs);
// The key of an article number for `Paragraphs::article_runs`.
std::string article_key(const NumberingBranch& article);

std::optional<RenumberPlan> plan_anchor(const Paragraphs& paragraphs, const ReferenceRenumberAnchor& anchor);
// Splits at Unicode white space and joins the parts with single spaces.
std::string normalize_fingerprint(std::string_view text);
// The reference written anew for the target numbering, in the style of the
// old text; nullopt when it cannot be written.
std::optional<std::string> rewrite_reference_text(std::string_view current, const AnchorTextInformation& info,
                                                  const Numbering& target);

}  // namespace numbering_matcher::renumber
