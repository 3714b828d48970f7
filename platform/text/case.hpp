// Full Unicode case mapping (no language-specific rules). Bytes that are not
// well-formed UTF-8 are copied as they are.
//
// Lower-casing: the simple mappings plus the two the simple tables lack
// (U+0130 → "i̇", and the final-sigma rule for U+03A3).
// Upper-casing: the simple mappings plus the unconditional expansions, so the
// result can be longer than the text (ß → SS, ﬁ → FI, ΐ → Ϊ́).
#pragma once

#include <string>
#include <string_view>

namespace platform::text {

void append_lowercase(std::string& out, std::string_view text);
std::string to_lowercase(std::string_view text);

void append_uppercase(std::string& out, std::string_view text);
std::string to_uppercase(std::string_view text);

}  // namespace platform::text
