// Embedded term lists: words that name another document and words by which
// a contract names itself.
#pragma once

#include <string_view>
#include <vector>

namespace numbering_matcher::dictionary {

using TermList = std::vector<std::string_view>;

// The embedded resources (CR LF line ends).
extern const std::string_view JA_TERM_LISTS;
extern const std::string_view EN_TERM_LISTS;

// Reads the quoted terms of the first `key = [...]` line of `[section]`.
// The terms borrow from `text`. A missing section or key gives an empty list.
TermList load_terms(std::string_view text, std::string_view section, std::string_view key);

// Process-wide lists, built on first use.
const TermList& ja_external_document_terms();
const TermList& ja_self_reference_terms();

}  // namespace numbering_matcher::dictionary
