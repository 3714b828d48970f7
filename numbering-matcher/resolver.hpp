// Maps cross-references to the paragraphs they point at, with the run of
// paragraphs (the popover range) a client shows for the reference.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::resolver {

// Kind key of a number text: "en:article", "en:section", "en:chapter",
// "en:paragraph", "en:clause", "ja:jou", "en:list" or "other:" + text.
std::string numbering_kind(std::string_view text);

// Equal keys, or two "en:" keys of which one is "en:list".
bool kinds_compatible(std::string_view a_text, std::string_view b_text);
// Keys exactly equal.
bool kinds_equal(std::string_view a_text, std::string_view b_text);

bool article_matches(const NumberingBranch& anchor, const NumberingBranch& paragraph);
bool starts_other_article(const NumberingBranch& anchor, const NumberingBranch& paragraph);
// Index of the paragraph that carries the anchor's article nearest to the
// position (preferring those at or before it). `anchor.article` must be present.
std::optional<std::size_t> nearest_article(std::span<const ResolverParagraph> paragraphs, const Numbering& anchor,
                                           std::int32_t position);
std::optional<std::size_t> find_matching_paragraph(std::span<const ResolverParagraph> paragraphs,
                                                   const Numbering& anchor, std::size_t first);
ResolvedAnchor resolve_anchor(std::span<const ResolverParagraph> paragraphs, const ReferenceAnchor& anchor);

}  // namespace numbering_matcher::resolver
