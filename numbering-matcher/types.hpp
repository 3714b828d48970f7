// Records of the clause-numbering library: clause numbers, how a reference
// wrote them, where it stands, its classification, and the answers of the
// three numbering routes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace numbering_matcher {

// How a number is written (in JSON "HankakuNum", "ZenkakuNum", "Kanji").
enum class NumType : std::uint8_t { HalfWidthDigits = 0, FullWidthDigits = 1, Kanji = 2 };

// Language of a paragraph; Auto decides from the text.
enum class Locale : std::uint8_t { Japanese = 0, English = 1, Auto = 2 };

struct NumberingElement {
  std::string text;
  std::int32_t num = 0;
  friend bool operator==(const NumberingElement&, const NumberingElement&) = default;
};

struct NumberingBranch {
  NumberingElement number;
  std::optional<NumberingElement> branch;
  bool is_article = false;  // "is_jou" in JSON
  friend bool operator==(const NumberingBranch&, const NumberingBranch&) = default;
};

// Article (条), paragraph (項) and item (号) of a clause (in JSON "jou",
// "kou", "gou").
struct Numbering {
  std::optional<NumberingBranch> article;
  std::optional<NumberingBranch> paragraph;
  std::optional<NumberingBranch> item;
  friend bool operator==(const Numbering&, const Numbering&) = default;
};

struct AnchorTextInformationElement {
  std::string prefix;
  NumType num_type = NumType::HalfWidthDigits;
  NumType branch_num_type = NumType::HalfWidthDigits;
  friend bool operator==(const AnchorTextInformationElement&,
                         const AnchorTextInformationElement&) = default;
};

struct AnchorTextInformation {
  std::optional<AnchorTextInformationElement> article;
  std::optional<AnchorTextInformationElement> paragraph;
  std::optional<AnchorTextInformationElement> item;
  friend bool operator==(const AnchorTextInformation&, const AnchorTextInformation&) = default;
};

// Half-open range in UTF-16 code units of the paragraph text (byte offsets
// while a finder works).
struct OffsetRange {
  std::size_t start = 0;
  std::size_t end = 0;
  friend bool operator==(const OffsetRange&, const OffsetRange&) = default;
};

struct ReferenceHit {
  Numbering numbering;
  AnchorTextInformation info;
  OffsetRange range;
  friend bool operator==(const ReferenceHit&, const ReferenceHit&) = default;
};

enum class ReferenceKind : std::uint8_t {
  InternalReference = 0,
  ExternalLaw = 1,
  ExternalOrdinance = 2,
  ExternalDocument = 3,
  Address = 4,
  FormOrAttachment = 5,
  ScheduleScoped = 6,
  Ambiguous = 7,
};

enum class Confidence : std::uint8_t { High = 0, Medium = 1, Low = 2 };

// Reason codes of a classification.
inline constexpr std::string_view kReasonSupplementaryProvision = "supplementary_provision_reference";
inline constexpr std::string_view kReasonAmbiguousExternalDocument = "ambiguous_external_document_term";
inline constexpr std::string_view kReasonNoExternalSignal = "no_external_reference_signal";
inline constexpr std::string_view kReasonFormOrAttachment = "form_or_attachment_reference";

struct ReferenceClassification {
  ReferenceKind kind = ReferenceKind::InternalReference;
  Confidence confidence = Confidence::High;
  // Always one of the reason codes above (static storage).
  std::string_view reason;
  OffsetRange evidence_range;
  friend bool operator==(const ReferenceClassification&, const ReferenceClassification&) = default;
};

struct ClassifiedReferenceHit {
  ReferenceHit hit;
  ReferenceClassification classification;
  friend bool operator==(const ClassifiedReferenceHit&, const ClassifiedReferenceHit&) = default;
};

// The answer for one paragraph of /find-numberings.
struct ParagraphNumberings {
  std::string id;
  std::vector<ReferenceHit> hits;
  std::optional<std::vector<ClassifiedReferenceHit>> classified_hits;
  std::optional<NumberingBranch> branch;
  friend bool operator==(const ParagraphNumberings&, const ParagraphNumberings&) = default;
};

// Document-wide data of /find-numberings; only the self-reference terms are read.
struct DocumentContext {
  std::vector<std::string> self_reference_terms;
  friend bool operator==(const DocumentContext&, const DocumentContext&) = default;
};

// One paragraph of /resolve-numbering-references.
struct ResolverParagraph {
  std::string id;
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::optional<Numbering> numbering;
  friend bool operator==(const ResolverParagraph&, const ResolverParagraph&) = default;
};

// One reference of /resolve-numbering-references.
struct ReferenceAnchor {
  std::string id;
  std::int32_t paragraph_start = 0;
  Numbering numbering;
  std::optional<std::string> target_paragraph_id;
  friend bool operator==(const ReferenceAnchor&, const ReferenceAnchor&) = default;
};

struct ResolvedAnchor {
  std::string id;
  std::optional<std::string> target_paragraph_id;
  std::optional<std::size_t> target_index;
  std::optional<std::size_t> popover_start_index;
  std::optional<std::size_t> popover_end_index;
  friend bool operator==(const ResolvedAnchor&, const ResolvedAnchor&) = default;
};

// One paragraph of /plan-reference-renumbering.
struct ReferenceRenumberParagraph {
  std::string id;
  std::optional<std::int32_t> para_id;
  std::int32_t start = 0;
  std::int32_t end = 0;
  std::optional<std::string> text_fingerprint;
  std::optional<Numbering> numbering;
  friend bool operator==(const ReferenceRenumberParagraph&,
                         const ReferenceRenumberParagraph&) = default;
};

// One reference of /plan-reference-renumbering.
struct ReferenceRenumberAnchor {
  std::string id;
  std::string current_text;
  std::string previous_detected_text;
  Numbering numbering;
  AnchorTextInformation info;
  std::optional<std::string> target_paragraph_id;
  std::optional<std::int32_t> target_para_id;
  std::optional<std::string> target_text_fingerprint;
  friend bool operator==(const ReferenceRenumberAnchor&, const ReferenceRenumberAnchor&) = default;
};

// The only reason a renumber plan has.
inline constexpr std::string_view kRenumberReasonTargetNumberingChanged = "target_numbering_changed";

struct RenumberPlan {
  std::string id;
  std::string replacement_text;
  std::string target_paragraph_id;
  Numbering target_numbering;
  friend bool operator==(const RenumberPlan&, const RenumberPlan&) = default;
};

}  // namespace numbering_matcher
