// Entry operations of the clause-numbering library, called by the numbering
// routes: per paragraph of /find-numberings, and once per request for
// resolution and renumbering plans. All are pure, re-entrant and never fail.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher {

// The cross-references of a paragraph. With `strict` the references the
// classification would not call internal are dropped, honouring the
// document context's self-reference terms.
std::vector<ReferenceHit> find_references(std::string_view text, Locale locale, const Numbering* context,
                                          bool strict, const DocumentContext* document_context);

std::vector<ClassifiedReferenceHit> classify_references(std::string_view text, Locale locale,
                                                        const Numbering* context,
                                                        const DocumentContext* document_context);

// The clause number a paragraph text starts with.
std::optional<NumberingBranch> detect_paragraph_numbering(std::string_view text, Locale locale);

// The clause number given by a Word list label; falls back to the list value.
NumberingBranch parse_list_numbering(std::string_view label, std::int32_t list_level, std::int32_t list_value,
                                     Locale locale);

// Automatic language choice: Japanese when the text holds a code point in
// U+3000..U+30FF, U+4E00..U+9FFF or U+FF00..U+FFEF.
bool is_japanese_text(std::string_view text);

// The locale a list label is read with: an automatic request becomes
// Japanese when the paragraph text holds kana or CJK ideographs
// (U+3040..U+30FF, U+3400..U+9FFF, U+F900..U+FAFF).
Locale list_label_locale(Locale request_locale, std::string_view paragraph_text);

// One paragraph of /find-numberings, as the route reads it.
struct ParagraphInput {
  std::string_view id{};
  std::string_view text{};
  const Numbering* context = nullptr;
  std::optional<std::string_view> list_label{};
  std::optional<std::int32_t> list_level{};
  std::optional<std::int32_t> list_value{};
  bool parse_branch = false;
};

// The whole per-paragraph work of /find-numberings: hits, classified hits
// when asked for, and the paragraph's own number when asked for.
ParagraphNumberings number_paragraph(const ParagraphInput& paragraph, Locale locale, bool strict,
                                     bool include_classifications, const DocumentContext* document_context);

std::vector<ResolvedAnchor> resolve_references(std::span<const ResolverParagraph> paragraphs,
                                               std::span<const ReferenceAnchor> anchors);

std::vector<RenumberPlan> plan_renumbering(std::span<const ReferenceRenumberParagraph> paragraphs,
                                           std::span<const ReferenceRenumberAnchor> anchors);

}  // namespace numbering_matcher
