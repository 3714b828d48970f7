// Japanese clause numbers and cross-references: the number a paragraph
// begins with, the number of a list label, and the references to articles
// (条), paragraphs (項) and items (号) a paragraph makes, with their
// classification. Ranges returned are in UTF-16 code units.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::ja::matcher {

using RequestTerms = std::span<const std::string>;

std::optional<NumberingBranch> detect_paragraph_numbering(std::string_view text);
NumberingBranch parse_list_numbering(std::string_view label, std::int32_t list_level, std::int32_t list_value);

// References in order of range.start. `terms` are the request's
// self-reference terms (empty when none).
std::vector<ReferenceHit> find_references(std::string_view text, const Numbering* context, RequestTerms terms = {});

// find_references less the hits the classification would not call internal.
std::vector<ReferenceHit> find_references_strict(std::string_view text, const Numbering* context,
                                                 RequestTerms terms = {});

// Every reference with its kind, confidence, reason and evidence range,
// including those right after a form, attachment or supplementary term.
std::vector<ClassifiedReferenceHit> classify_references(std::string_view text, const Numbering* context,
                                                        RequestTerms terms = {});

// Value rules of the relative article keywords; nullopt refuses the match.
std::optional<std::int32_t> prev_next_article_number(std::string_view keyword, std::int32_t n);
std::optional<std::int32_t> this_article_number(std::string_view keyword, std::int32_t n);

}  // namespace numbering_matcher::ja::matcher
