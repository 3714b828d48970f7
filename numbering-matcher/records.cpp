/*
 * Links the request records to the matching code. The readers hand content type and body to the
 * platform's JSON reader and differ just in the record type they ask for; a refusal is passed on
 * unchanged. The remaining functions unpack a record into the arguments of the overloads that do
 * the work.
 */
#include "numbering-matcher/records.hpp"

#include "numbering-matcher/entry.hpp"

namespace numbering_matcher {

ParagraphNumberings number_paragraph(ParagraphRequest&& paragraph, const FindNumberingsRequest& request) {
  ParagraphInput in;
  in.text = paragraph.text;
  // A missing context becomes a null pointer; a present one is borrowed from the paragraph, which
  // outlives the call.
  in.context = paragraph.context ? &*paragraph.context : nullptr;
  if (paragraph.list_label) in.list_label = *paragraph.list_label;
  in.list_level = paragraph.list_level;
  in.list_value = paragraph.list_value;
  in.parse_branch = paragraph.parse_branch;
  // The policy shrinks to a flag here: any value but Strict runs as legacy.
  ParagraphNumberings out =
      number_paragraph(in, request.locale, request.resolution_policy == ResolutionPolicy::Strict,
                       request.include_classifications,
                       request.document_context ? &*request.document_context : nullptr);
  // The input carries no id, so the answer gets it here, moved after the last use of the
  // paragraph.
  out.id = std::move(paragraph.id);
  return out;
}

std::vector<ResolvedAnchor> resolve_references(const ResolveNumberingReferencesRequest& request) {
  return resolve_references(request.paragraphs, request.anchors);
}

std::vector<RenumberPlan> plan_renumbering(const PlanReferenceRenumberingRequest& request) {
  return plan_renumbering(request.paragraphs, request.anchors);
}

platform::Result<FindNumberingsRequest, platform::json::Refusal> read_find_numberings_request(
    std::optional<std::string_view> content_type, std::string_view body) {
  return platform::json::read_body<FindNumberingsRequest>(content_type, body);
}

platform::Result<ResolveNumberingReferencesRequest, platform::json::Refusal> read_resolve_references_request(
    std::optional<std::string_view> content_type, std::string_view body) {
  return platform::json::read_body<ResolveNumberingReferencesRequest>(content_type, body);
}

platform::Result<PlanReferenceRenumberingRequest, platform::json::Refusal> read_plan_renumbering_request(
    std::optional<std::string_view> content_type, std::string_view body) {
  return platform::json::read_body<PlanReferenceRenumberingRequest>(content_type, body);
}

}  // namespace numbering_matcher
