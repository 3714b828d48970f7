// JSON form of the numbering results, written field by field in declared
// order into a reply buffer. Optional fields that hold nothing are left out.
#pragma once

#include <span>
#include <string>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::json {

std::string_view num_type_name(NumType t);
std::string_view reference_kind_name(ReferenceKind k);
std::string_view confidence_name(Confidence c);

void write(std::string& out, const NumberingElement& v);
void write(std::string& out, const NumberingBranch& v);
void write(std::string& out, const Numbering& v);
void write(std::string& out, const AnchorTextInformationElement& v);
void write(std::string& out, const AnchorTextInformation& v);
void write(std::string& out, const OffsetRange& v);
void write(std::string& out, const ReferenceHit& v);
void write(std::string& out, const ReferenceClassification& v);
void write(std::string& out, const ClassifiedReferenceHit& v);
void write(std::string& out, const ParagraphNumberings& v);
void write(std::string& out, const ResolvedAnchor& v);
void write(std::string& out, const RenumberPlan& v);

// The result objects of the three routes: {"paragraphs":[...]},
// {"anchors":[...]} and {"plans":[...]}.
void write_find_numberings_result(std::string& out, std::span<const ParagraphNumberings> paragraphs);
void write_resolve_references_result(std::string& out, std::span<const ResolvedAnchor> anchors);
void write_plan_renumbering_result(std::string& out, std::span<const RenumberPlan> plans);

}  // namespace numbering_matcher::json
