// Tests on the text around a Japanese reference candidate: laws, ordinances,
// other documents, attachments, addresses and words such as 条例 and 条件.
// Positions are byte offsets on character boundaries.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace numbering_matcher::ja::exclude {

using RequestTerms = std::span<const std::string>;

inline constexpr std::array<std::string_view, 5> JA_FORM_TERMS = {"別紙", "別表", "様式", "別添", "付録"};
inline constexpr std::array<std::string_view, 2> JA_SUPPLEMENTARY_TERMS = {"附則", "付則"};

// The text ends with a term, or a term followed by "の"; gives where the term begins.
std::optional<std::size_t> ends_with_term(std::string_view text, std::span<const std::string_view> terms);
bool ends_with_self_reference(std::string_view text);
bool ends_with_request_self_reference(std::string_view text, RequestTerms terms);
bool preceded_by_attachment(std::string_view text, std::size_t start);
bool preceded_by_external_context(std::string_view text, std::size_t start);
bool preceded_by_external_context_with_terms(std::string_view text, std::size_t start, RequestTerms terms);
// The text before, white space aside, ends with a law's title (…法, …法律,
// …令, …規則, …条例, …条約, and so 同法, 同令, 同規則) or with the closing
// parenthesis of a law number (…号）) or of a short-name definition
// (…という。）): the candidate is an article of that law. A self-reference
// (built-in or request term) never counts.
bool preceded_by_law_citation(std::string_view text, std::size_t start, RequestTerms terms = {});
bool followed_by_non_reference(std::string_view text, std::size_t end);
// Gives where the external-document term begins.
std::optional<std::size_t> preceded_by_external_document(std::string_view text, std::size_t start,
                                                         RequestTerms terms);

}  // namespace numbering_matcher::ja::exclude
