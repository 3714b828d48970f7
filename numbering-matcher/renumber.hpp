// Plans the new texts of cross-references after clauses were renumbered.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::renumber {

// para_id -> paragraph; nullptr marks a para_id that occurs more than once.
using ParaIdMap = std::unordered_map<std::int32_t, const ReferenceRenumberParagraph*>;

std::optional<RenumberPlan> plan_anchor(const ParaIdMap& map, const ReferenceRenumberAnchor& anchor);
// Splits at Unicode white space and joins the parts with single spaces.
std::string normalize_fingerprint(std::string_view text);
// The reference written anew for the target numbering, in the style of the
// old text; nullopt when it cannot be written.
std::optional<std::string> rewrite_reference_text(std::string_view current, const AnchorTextInformation& info,
                                                  const Numbering& target);

}  // namespace numbering_matcher::renumber
