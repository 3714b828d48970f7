#include "numbering-matcher/records.hpp"

namespace numbering_matcher {

std::variant<FindNumberingsRequest, platform::json::Refusal> read_find_numberings_request(
    std::optional<std::string_view> content_type, std::string_view body) {
  return platform::json::read_body<FindNumberingsRequest>(content_type, body);
}

std::variant<ResolveNumberingReferencesRequest, platform::json::Refusal> read_resolve_references_request(
    std::optional<std::string_view> content_type, std::string_view body) {
  return platform::json::read_body<ResolveNumberingReferencesRequest>(content_type, body);
}

std::variant<PlanReferenceRenumberingRequest, platform::json::Refusal> read_plan_renumbering_request(
    std::optional<std::string_view> content_type, std::string_view body) {
  return platform::json::read_body<PlanReferenceRenumberingRequest>(content_type, body);
}

}  // namespace numbering_matcher
