#include "numbering-matcher/json.hpp"

#include "platform/json/write.hpp"

namespace numbering_matcher::json {
namespace {

using platform::json::write_bool;
using platform::json::write_i64;
using platform::json::write_key;
using platform::json::write_string;
using platform::json::write_u64;

// Writes the separator before every field but the first of an object.
struct Fields {
  std::string& out;
  bool first = true;
  void key(std::string_view k) {
    if (!first) out += ',';
    first = false;
    write_key(out, k);
  }
};

template <typename T>
void write_array(std::string& out, std::span<const T> items) {
  out += '[';
  bool first = true;
  for (const T& item : items) {
    if (!first) out += ',';
    first = false;
    write(out, item);
  }
  out += ']';
}

template <typename T>
void write_optional(Fields& f, std::string_view key, const std::optional<T>& v) {
  if (!v) return;
  f.key(key);
  write(f.out, *v);
}

}  // namespace

std::string_view num_type_name(NumType t) {
  switch (t) {
    case NumType::HankakuNum: return "HankakuNum";
    case NumType::ZenkakuNum: return "ZenkakuNum";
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
  return "ambiguous";
}

std::string_view confidence_name(Confidence c) {
  switch (c) {
    case Confidence::High: return "high";
    case Confidence::Medium: return "medium";
    case Confidence::Low: return "low";
  }
  return "low";
}

void write(std::string& out, const NumberingElement& v) {
  out += '{';
  write_key(out, "text");
  write_string(out, v.text);
  out += ',';
  write_key(out, "num");
  write_i64(out, v.num);
  out += '}';
}

void write(std::string& out, const NumberingBranch& v) {
  out += '{';
  Fields f{out};
  f.key("number");
  write(out, v.number);
  write_optional(f, "branch", v.branch);
  f.key("is_jou");
  write_bool(out, v.is_jou);
  out += '}';
}

// A record of the three clause levels, each written only when present.
template <class Levels>
void write_levels(std::string& out, const Levels& v) {
  out += '{';
  Fields f{out};
  write_optional(f, "jou", v.jou);
  write_optional(f, "kou", v.kou);
  write_optional(f, "gou", v.gou);
  out += '}';
}

void write(std::string& out, const Numbering& v) { write_levels(out, v); }

void write(std::string& out, const AnchorTextInformationElement& v) {
  out += '{';
  write_key(out, "prefix");
  write_string(out, v.prefix);
  out += ',';
  write_key(out, "num_type");
  write_string(out, num_type_name(v.num_type));
  out += ',';
  write_key(out, "branch_num_type");
  write_string(out, num_type_name(v.branch_num_type));
  out += '}';
}

void write(std::string& out, const AnchorTextInformation& v) { write_levels(out, v); }

void write(std::string& out, const OffsetRange& v) {
  out += '{';
  write_key(out, "start");
  write_u64(out, v.start);
  out += ',';
  write_key(out, "end");
  write_u64(out, v.end);
  out += '}';
}

void write(std::string& out, const ReferenceHit& v) {
  out += '{';
  write_key(out, "numbering");
  write(out, v.numbering);
  out += ',';
  write_key(out, "info");
  write(out, v.info);
  out += ',';
  write_key(out, "range");
  write(out, v.range);
  out += '}';
}

void write(std::string& out, const ReferenceClassification& v) {
  out += '{';
  write_key(out, "kind");
  write_string(out, reference_kind_name(v.kind));
  out += ',';
  write_key(out, "confidence");
  write_string(out, confidence_name(v.confidence));
  out += ',';
  write_key(out, "reason");
  write_string(out, v.reason);
  out += ',';
  write_key(out, "evidence_range");
  write(out, v.evidence_range);
  out += '}';
}

void write(std::string& out, const ClassifiedReferenceHit& v) {
  out += '{';
  write_key(out, "hit");
  write(out, v.hit);
  out += ',';
  write_key(out, "classification");
  write(out, v.classification);
  out += '}';
}

void write(std::string& out, const ParagraphNumberings& v) {
  out += '{';
  write_key(out, "id");
  write_string(out, v.id);
  out += ',';
  write_key(out, "hits");
  write_array<ReferenceHit>(out, v.hits);
  if (v.classified_hits) {
    out += ',';
    write_key(out, "classified_hits");
    write_array<ClassifiedReferenceHit>(out, *v.classified_hits);
  }
  if (v.branch) {
    out += ',';
    write_key(out, "branch");
    write(out, *v.branch);
  }
  out += '}';
}

void write(std::string& out, const ResolvedAnchor& v) {
  out += '{';
  write_key(out, "id");
  write_string(out, v.id);
  if (v.target_paragraph_id) {
    out += ',';
    write_key(out, "target_paragraph_id");
    write_string(out, *v.target_paragraph_id);
  }
  const std::pair<std::string_view, const std::optional<std::size_t>*> indices[] = {
      {"target_index", &v.target_index},
      {"popover_start_index", &v.popover_start_index},
      {"popover_end_index", &v.popover_end_index}};
  for (const auto& [key, value] : indices) {
    if (!*value) continue;
    out += ',';
    write_key(out, key);
    write_u64(out, **value);
  }
  out += '}';
}

void write(std::string& out, const RenumberPlan& v) {
  out += '{';
  write_key(out, "id");
  write_string(out, v.id);
  out += ',';
  write_key(out, "replacement_text");
  write_string(out, v.replacement_text);
  out += ',';
  write_key(out, "target_paragraph_id");
  write_string(out, v.target_paragraph_id);
  out += ',';
  write_key(out, "target_numbering");
  write(out, v.target_numbering);
  out += ',';
  write_key(out, "reason");
  write_string(out, kRenumberReasonTargetNumberingChanged);
  out += '}';
}

void write_find_numberings_result(std::string& out, std::span<const ParagraphNumberings> paragraphs) {
  out += '{';
  write_key(out, "paragraphs");
  write_array(out, paragraphs);
  out += '}';
}

void write_resolve_references_result(std::string& out, std::span<const ResolvedAnchor> anchors) {
  out += '{';
  write_key(out, "anchors");
  write_array(out, anchors);
  out += '}';
}

void write_plan_renumbering_result(std::string& out, std::span<const RenumberPlan> plans) {
  out += '{';
  write_key(out, "plans");
  write_array(out, plans);
  out += '}';
}

}  // namespace numbering_matcher::json
