// English clause numbers and cross-references: the Article or Section
// number a paragraph begins with, and the references to articles, sections,
// sub-clauses and attachments a paragraph makes, with their classification.
// Ranges returned are in UTF-16 code units.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::en::matcher {

using RequestTerms = std::span<const std::string>;

std::optional<NumberingBranch> detect_paragraph_numbering(std::string_view text);

// References ordered by range.start, then range.end.
std::vector<ReferenceHit> find_references(std::string_view text, const Numbering* context);

// find_references less the hits the classification would not call internal.
std::vector<ReferenceHit> find_references_strict(std::string_view text, const Numbering* context,
                                                 RequestTerms terms = {});

// One classification per hit of find_references, in its order.
std::vector<ClassifiedReferenceHit> classify_references(std::string_view text, const Numbering* context,
                                                        RequestTerms terms = {});

// Value rules of the relative phrases; nullopt refuses the match.
std::optional<std::int32_t> this_article_number(std::int32_t n);
std::optional<std::int32_t> preceding_article_number(std::int32_t n);
std::optional<std::int32_t> following_article_number(std::int32_t n);

// A single ASCII letter's position in the alphabet ("a" and "A" are 1).
std::optional<std::int32_t> single_letter_value(std::string_view text);

}  // namespace numbering_matcher::en::matcher
