// Request records of the three numbering routes and the JSON reading of
// every record they carry (object or array form, defaults, enumerations).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "numbering-matcher/types.hpp"
#include "platform/json/body.hpp"
#include "platform/json/decode.hpp"
#include "platform/result/result.hpp"

namespace numbering_matcher {

// Legacy is what a request gets if it names no policy. number_paragraph passes the choice on as a
// plain flag that is true for Strict.
enum class ResolutionPolicy : std::uint8_t { Legacy = 0, Strict = 1 };

// One paragraph of /find-numberings.
struct ParagraphRequest {
  std::string id;
  std::string text;
  // The clause the paragraph lies in, as the client knows it. Relative references depend on it:
  // with 第4条 as context, 前条 means 第3条.
  std::optional<Numbering> context;
  // An empty label differs from a missing one: it is still copied into the matcher's input, where
  // a missing one leaves that field untouched.
  std::optional<std::string> list_label;
  // Signed, and the reader accepts negative values: -1 is read as it stands. Numbers outside the
  // 32-bit range are refused.
  std::optional<std::int32_t> list_level;
  std::optional<std::int32_t> list_value;
  bool parse_branch = false;
};

// The body of /find-numberings.
struct FindNumberingsRequest {
  // The initialisers in this struct are the values a request gets for fields it omits, so changing
  // one changes the behaviour for clients that leave the field out.
  Locale locale = Locale::Auto;
  ResolutionPolicy resolution_policy = ResolutionPolicy::Legacy;
  // A missing context and an empty one are different states: {} yields a present context with no
  // terms.
  std::optional<DocumentContext> document_context;
  bool include_classifications = false;
  std::vector<ParagraphRequest> paragraphs;
};

// The body of /resolve-numbering-references.
struct ResolveNumberingReferencesRequest {
  // Anchors point at paragraphs by start offset, so the offsets in both lists must be counted in
  // the same way.
  std::vector<ResolverParagraph> paragraphs;
  std::vector<ReferenceAnchor> anchors;
};

// The body of /plan-reference-renumbering.
struct PlanReferenceRenumberingRequest {
  // These paragraphs describe the document after renumbering, while the anchors carry the
  // reference as it was detected before.
  std::vector<ReferenceRenumberParagraph> paragraphs;
  std::vector<ReferenceRenumberAnchor> anchors;
};

// ---- JSON forms

constexpr auto json_enum(std::type_identity<Locale>) {
  // Names match by case, so "JA" is refused with status 422, and the refusal lists the names in
  // the order given here. A name may also come as the key of an object with a null value, as in
  // {"en":null}. The type_identity argument just picks the overload and carries no data.
  return platform::json::variants<Locale>({{"ja", Locale::Japanese}, {"en", Locale::English}, {"auto", Locale::Auto}});
}

// The same exact matching applies: "Strict" with a capital is refused.
constexpr auto json_enum(std::type_identity<ResolutionPolicy>) {
  return platform::json::variants<ResolutionPolicy>(
      {{"legacy", ResolutionPolicy::Legacy}, {"strict", ResolutionPolicy::Strict}});
}

// These names mix upper and lower case and must be sent exactly so; "kanji" is refused.
constexpr auto json_enum(std::type_identity<NumType>) {
  return platform::json::variants<NumType>(
      {{"HankakuNum", NumType::HalfWidthDigits}, {"ZenkakuNum", NumType::FullWidthDigits}, {"Kanji", NumType::Kanji}});
}

// The order of the fields is the order of the array form, so ["3",3] reads as text "3" and num 3.
// Swapping two lines would break array bodies while object bodies went on working.
constexpr auto json_record(std::type_identity<NumberingElement>) {
  using namespace platform::json;
  return record("NumberingElement", field<&NumberingElement::text>("text", Presence::Required),
                field<&NumberingElement::num>("num", Presence::Required));
}

// The JSON key is_jou fills is_article and falls back to false when left out. An array may stop
// after the number: [["3",3]] is a complete branch.
constexpr auto json_record(std::type_identity<NumberingBranch>) {
  using namespace platform::json;
  return record("NumberingBranch", field<&NumberingBranch::number>("number", Presence::Required),
                field<&NumberingBranch::branch>("branch", Presence::OptionalTrailing),
                field<&NumberingBranch::is_article>("is_jou", Presence::Default));
}

// No part is required, so {} and [] both read as a numbering without any parts. The keys are
// separate from the member names, and renaming a member leaves the format alone.
constexpr auto json_record(std::type_identity<Numbering>) {
  using namespace platform::json;
  return record("Numbering", field<&Numbering::article>("jou", Presence::OptionalTrailing),
                field<&Numbering::paragraph>("kou", Presence::OptionalTrailing),
                field<&Numbering::item>("gou", Presence::OptionalTrailing));
}

// All fields are required, the branch type included, even for a reference that has no branch
// number.
constexpr auto json_record(std::type_identity<AnchorTextInformationElement>) {
  using namespace platform::json;
  return record("AnchorTextInformationElement",
                field<&AnchorTextInformationElement::prefix>("prefix", Presence::Required),
                field<&AnchorTextInformationElement::num_type>("num_type", Presence::Required),
                field<&AnchorTextInformationElement::branch_num_type>("branch_num_type", Presence::Required));
}

constexpr auto json_record(std::type_identity<AnchorTextInformation>) {
  using namespace platform::json;
  return record("AnchorTextInformation", field<&AnchorTextInformation::article>("jou", Presence::OptionalTrailing),
                field<&AnchorTextInformation::paragraph>("kou", Presence::OptionalTrailing),
                field<&AnchorTextInformation::item>("gou", Presence::OptionalTrailing));
}

// The term list may be left out but not sent as null: Default covers a missing field, and null is
// refused as not being a sequence.
constexpr auto json_record(std::type_identity<DocumentContext>) {
  using namespace platform::json;
  return record("DocumentContext",
                field<&DocumentContext::self_reference_terms>("self_reference_terms", Presence::Default));
}

// Only id and text must be present, so ["p1","text"] is a full paragraph, while ["p1"] is refused
// as too short. New fields belong at the end, or the positions of the existing ones shift for
// clients that send arrays.
constexpr auto json_record(std::type_identity<ParagraphRequest>) {
  using namespace platform::json;
  return record("ParagraphRequest", field<&ParagraphRequest::id>("id", Presence::Required),
                field<&ParagraphRequest::text>("text", Presence::Required),
                field<&ParagraphRequest::context>("context", Presence::OptionalTrailing),
                field<&ParagraphRequest::list_label>("list_label", Presence::OptionalTrailing),
                field<&ParagraphRequest::list_level>("list_level", Presence::OptionalTrailing),
                field<&ParagraphRequest::list_value>("list_value", Presence::OptionalTrailing),
                field<&ParagraphRequest::parse_branch>("parse_branch", Presence::Default));
}

// The one required field stands last, so the array form has to fill the four places before it. In
// the object form {"paragraphs":[]} is enough.
constexpr auto json_record(std::type_identity<FindNumberingsRequest>) {
  using namespace platform::json;
  return record("FindNumberingsRequest", field<&FindNumberingsRequest::locale>("locale", Presence::Default),
                field<&FindNumberingsRequest::resolution_policy>("resolution_policy", Presence::Default),
                field<&FindNumberingsRequest::document_context>("document_context", Presence::OptionalTrailing),
                field<&FindNumberingsRequest::include_classifications>("include_classifications", Presence::Default),
                field<&FindNumberingsRequest::paragraphs>("paragraphs", Presence::Required));
}

// In ["q",5,9,{}] the numbering is present but empty, which is not the same as leaving it out.
constexpr auto json_record(std::type_identity<ResolverParagraph>) {
  using namespace platform::json;
  return record("ResolverParagraph", field<&ResolverParagraph::id>("id", Presence::Required),
                field<&ResolverParagraph::start>("start", Presence::Required),
                field<&ResolverParagraph::end>("end", Presence::Required),
                field<&ResolverParagraph::numbering>("numbering", Presence::OptionalTrailing));
}

// The numbering must be there and must not be null, though it may be empty. A null
// target_paragraph_id reads the same as a missing one.
constexpr auto json_record(std::type_identity<ReferenceAnchor>) {
  using namespace platform::json;
  return record("ReferenceAnchor", field<&ReferenceAnchor::id>("id", Presence::Required),
                field<&ReferenceAnchor::paragraph_start>("paragraph_start", Presence::Required),
                field<&ReferenceAnchor::numbering>("numbering", Presence::Required),
                field<&ReferenceAnchor::target_paragraph_id>("target_paragraph_id", Presence::OptionalTrailing));
}

// Both lists are required even when empty; leaving out anchors is refused rather than taken as no
// anchors.
constexpr auto json_record(std::type_identity<ResolveNumberingReferencesRequest>) {
  using namespace platform::json;
  return record("ResolveNumberingReferencesRequest",
                field<&ResolveNumberingReferencesRequest::paragraphs>("paragraphs", Presence::Required),
                field<&ResolveNumberingReferencesRequest::anchors>("anchors", Presence::Required));
}

// The optional para_id stands before the required offsets, so an array has to hold its place,
// while an object can simply omit it.
constexpr auto json_record(std::type_identity<ReferenceRenumberParagraph>) {
  using namespace platform::json;
  return record("ReferenceRenumberParagraph", field<&ReferenceRenumberParagraph::id>("id", Presence::Required),
                field<&ReferenceRenumberParagraph::para_id>("para_id", Presence::OptionalTrailing),
                field<&ReferenceRenumberParagraph::start>("start", Presence::Required),
                field<&ReferenceRenumberParagraph::end>("end", Presence::Required),
                field<&ReferenceRenumberParagraph::text_fingerprint>("text_fingerprint", Presence::OptionalTrailing),
                field<&ReferenceRenumberParagraph::numbering>("numbering", Presence::OptionalTrailing));
}

// The last three fields are separate ways to name the target, and each may be missing. An array
// can end after info: ["a","t","t",[],{}] is an anchor with an empty numbering, empty info and no
// target.
constexpr auto json_record(std::type_identity<ReferenceRenumberAnchor>) {
  using namespace platform::json;
  return record(
      "ReferenceRenumberAnchor", field<&ReferenceRenumberAnchor::id>("id", Presence::Required),
      field<&ReferenceRenumberAnchor::current_text>("current_text", Presence::Required),
      field<&ReferenceRenumberAnchor::previous_detected_text>("previous_detected_text", Presence::Required),
      field<&ReferenceRenumberAnchor::numbering>("numbering", Presence::Required),
      field<&ReferenceRenumberAnchor::info>("info", Presence::Required),
      field<&ReferenceRenumberAnchor::target_paragraph_id>("target_paragraph_id", Presence::OptionalTrailing),
      field<&ReferenceRenumberAnchor::target_para_id>("target_para_id", Presence::OptionalTrailing),
      field<&ReferenceRenumberAnchor::target_text_fingerprint>("target_text_fingerprint",
                                                                Presence::OptionalTrailing));
}

// As in the resolve request, neither list may be omitted.
constexpr auto json_record(std::type_identity<PlanReferenceRenumberingRequest>) {
  using namespace platform::json;
  return record("PlanReferenceRenumberingRequest",
                field<&PlanReferenceRenumberingRequest::paragraphs>("paragraphs", Presence::Required),
                field<&PlanReferenceRenumberingRequest::anchors>("anchors", Presence::Required));
}

// ---- the work of the routes on their request records

// The whole work of one /find-numberings paragraph (call it once per
// paragraph, from any thread; the paragraph is consumed, its id moved into
// the answer). `request` supplies the locale, the policy, the
// classification switch and the document context; only those are read.
ParagraphNumberings number_paragraph(ParagraphRequest&& paragraph, const FindNumberingsRequest& request);

// This overload and the next pass the two lists on as they are; the request is not changed and can
// be used again.
std::vector<ResolvedAnchor> resolve_references(const ResolveNumberingReferencesRequest& request);
std::vector<RenumberPlan> plan_renumbering(const PlanReferenceRenumberingRequest& request);

// ---- body reading for the routes (content type, then the record; a
// refusal carries the HTTP status and the plain-text body)

platform::Result<FindNumberingsRequest, platform::json::Refusal> read_find_numberings_request(
    std::optional<std::string_view> content_type, std::string_view body);
// A missing content type is refused with status 415 before the body counts. Faults in the body
// give 400 or 422, depending on their kind.
platform::Result<ResolveNumberingReferencesRequest, platform::json::Refusal> read_resolve_references_request(
    std::optional<std::string_view> content_type, std::string_view body);
platform::Result<PlanReferenceRenumberingRequest, platform::json::Refusal> read_plan_renumbering_request(
    std::optional<std::string_view> content_type, std::string_view body);

}  // namespace numbering_matcher
