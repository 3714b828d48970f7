/*
 * Appends numbering results as JSON to a string the caller owns. Each type has a write overload
 * that opens an object and passes nested values back to write on the same string, and the three
 * result functions wrap a whole list under one key. No writer is closed by hand: brackets are
 * closed when the writer goes out of scope, so a nested value must be complete before the next key
 * is asked for.
 */
#include "numbering-matcher/json.hpp"

#include "platform/json/write.hpp"

namespace numbering_matcher::json {
namespace {

using platform::json::ObjectWriter;

template <typename T>
void write_array(std::string& out, std::span<const T> items) {
  // Every element() call must be followed by exactly one value written to the string it returns.
  // An empty span leaves [].
  platform::json::ArrayWriter list(out);
  for (const T& item : items) write(list.element(), item);
}

// A field left out when it holds nothing.
template <typename T>
void write_optional(ObjectWriter& object, std::string_view key, const std::optional<T>& v) {
  // The key is asked for only after the test, because a key without a value would break the
  // object.
  if (v) write(object.key(key), *v);
}

}  // namespace

std::string_view num_type_name(NumType t) {
  // The switch has no default, so a compiler that checks switches over enumerations can point out
  // a new enumerator. The return after it serves values outside the list.
  switch (t) {
    case NumType::HalfWidthDigits: return "HankakuNum";
    case NumType::FullWidthDigits: return "ZenkakuNum";
    case NumType::Kanji: return "Kanji";
  }
  return "HankakuNum";
}

std::string_view reference_kind_name(ReferenceKind k) {
  switch (k) {
    case ReferenceKind::InternalReference: return "internal_reference";
    case ReferenceKind::ExternalLaw: return "external_law";
    case ReferenceKind::ExternalOrdinance: return "external_ordinance";
    case ReferenceKind::ExternalDocument: return "external_document";
    case ReferenceKind::Address: return "address";
    case ReferenceKind::FormOrAttachment: return "form_or_attachment";
    case ReferenceKind::ScheduleScoped: return "schedule_scoped";
    case ReferenceKind::Ambiguous: return "ambiguous";
  }
  // A value outside the enumeration is reported as ambiguous, which claims neither an internal nor
  // an external target.
  return "ambiguous";
}

std::string_view confidence_name(Confidence c) {
  switch (c) {
    case Confidence::High: return "high";
    case Confidence::Medium: return "medium";
    case Confidence::Low: return "low";
  }
  // An unknown value gets the weakest level, so it cannot overstate the result.
  return "low";
}

void write(std::string& out, const NumberingElement& v) {
  ObjectWriter object(out);
  object.field("text", v.text);
  object.field("num", v.num);
}

void write(std::string& out, const NumberingBranch& v) {
  ObjectWriter object(out);
  write(object.key("number"), v.number);
  write_optional(object, "branch", v.branch);
  object.field("is_jou", v.is_article);
}

// A record of the three clause levels, each written only when present.
template <class Levels>
void write_levels(std::string& out, const Levels& v) {
  ObjectWriter object(out);
  write_optional(object, "jou", v.article);
  write_optional(object, "kou", v.paragraph);
  write_optional(object, "gou", v.item);
}

void write(std::string& out, const Numbering& v) { write_levels(out, v); }

void write(std::string& out, const AnchorTextInformationElement& v) {
  ObjectWriter object(out);
  object.field("prefix", v.prefix);
  object.field("num_type", num_type_name(v.num_type));
  object.field("branch_num_type", num_type_name(v.branch_num_type));
}

void write(std::string& out, const AnchorTextInformation& v) { write_levels(out, v); }

// The offsets go out as they are held, so any change from bytes to UTF-16 units has to happen
// before this call.
void write(std::string& out, const OffsetRange& v) {
  ObjectWriter object(out);
  object.field("start", v.start);
  object.field("end", v.end);
}

void write(std::string& out, const ReferenceHit& v) {
  ObjectWriter object(out);
  write(object.key("numbering"), v.numbering);
  write(object.key("info"), v.info);
  write(object.key("range"), v.range);
}

void write(std::string& out, const ReferenceClassification& v) {
  ObjectWriter object(out);
  object.field("kind", reference_kind_name(v.kind));
  object.field("confidence", confidence_name(v.confidence));
  object.field("reason", v.reason);
  write(object.key("evidence_range"), v.evidence_range);
}

void write(std::string& out, const ClassifiedReferenceHit& v) {
  ObjectWriter object(out);
  write(object.key("hit"), v.hit);
  write(object.key("classification"), v.classification);
}

void write(std::string& out, const ParagraphNumberings& v) {
  ObjectWriter object(out);
  object.field("id", v.id);
  // The element type is spelled out because it cannot be deduced for a span from a vector
  // argument.
  write_array<ReferenceHit>(object.key("hits"), v.hits);
  // Tests whether the list is present, not whether it has entries: an absent list leaves the key
  // out, a present but empty one gives [].
  if (v.classified_hits) write_array<ClassifiedReferenceHit>(object.key("classified_hits"), *v.classified_hits);
  // This branch is the paragraph's own number as a whole, unlike the branch inside a
  // NumberingBranch, which is a sub-number such as の2.
  write_optional(object, "branch", v.branch);
}

void write(std::string& out, const ResolvedAnchor& v) {
  ObjectWriter object(out);
  object.field("id", v.id);
  // The four fields are tested one by one, and for presence instead of value, so a target index of
  // 0 is still written.
  if (v.target_paragraph_id) object.field("target_paragraph_id", *v.target_paragraph_id);
  if (v.target_index) object.field("target_index", *v.target_index);
  if (v.popover_start_index) object.field("popover_start_index", *v.popover_start_index);
  if (v.popover_end_index) object.field("popover_end_index", *v.popover_end_index);
}

void write(std::string& out, const RenumberPlan& v) {
  ObjectWriter object(out);
  object.field("id", v.id);
  object.field("replacement_text", v.replacement_text);
  object.field("target_paragraph_id", v.target_paragraph_id);
  write(object.key("target_numbering"), v.target_numbering);
  // A plan holds no reason of its own; the same constant is written for each one.
  object.field("reason", kRenumberReasonTargetNumberingChanged);
}

// Adds to what the buffer already holds without clearing it, as the other two result functions do.
void write_find_numberings_result(std::string& out, std::span<const ParagraphNumberings> paragraphs) {
  ObjectWriter object(out);
  write_array(object.key("paragraphs"), paragraphs);
}

void write_resolve_references_result(std::string& out, std::span<const ResolvedAnchor> anchors) {
  ObjectWriter object(out);
  write_array(object.key("anchors"), anchors);
}

void write_plan_renumbering_result(std::string& out, std::span<const RenumberPlan> plans) {
  ObjectWriter object(out);
  write_array(object.key("plans"), plans);
}

}  // namespace numbering_matcher::json
