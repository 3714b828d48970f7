// Tests on the text around an English reference candidate: external laws
// and abbreviated instruments, schedules and exhibits, and other documents.
// Positions are byte offsets on character boundaries.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace numbering_matcher::en::exclude {

using RequestTerms = std::span<const std::string>;

bool is_external_law(std::string_view text, std::size_t end);
bool is_schedule_scoped(std::string_view text, std::size_t start, std::size_t end);
// With a yes, gives the evidence byte offset.
std::optional<std::size_t> is_external_document(std::string_view text, std::size_t end, RequestTerms terms);

}  // namespace numbering_matcher::en::exclude
