/*
 * Compares the exact JSON text of small hand-built results, so a change in key order, in which
 * fields are left out or in an enumeration name fails a test. Single values go through a helper
 * with a fresh string, while the three result objects share one string that is emptied between
 * calls.
 */
#include "numbering-matcher/json.hpp"

#include <gtest/gtest.h>

namespace numbering_matcher::json {
namespace {

template <typename T>
std::string to_json(const T& v) {
  std::string out;
  write(out, v);
  return out;
}

TEST(NumberingJsonTest, OptionalFieldsAreLeftOut) {
  ReferenceHit hit;
  // The nested objects are not optional, so an empty hit still shows them as {} and its range as
  // two zeros.
  EXPECT_EQ(to_json(hit), R"({"numbering":{},"info":{},"range":{"start":0,"end":0}})");

  hit.numbering.article = NumberingBranch{{"第3条", 3}, std::nullopt, true};
  hit.info.article = AnchorTextInformationElement{"第", NumType::FullWidthDigits, NumType::Kanji};
  hit.range = {4, 7};
  EXPECT_EQ(to_json(hit),
            R"({"numbering":{"jou":{"number":{"text":"第3条","num":3},"is_jou":true}},)"
            R"("info":{"jou":{"prefix":"第","num_type":"ZenkakuNum","branch_num_type":"Kanji"}},)"
            R"("range":{"start":4,"end":7}})");

  // Checks that a negative number keeps its sign, that quotes inside a text are escaped, and that
  // a false is_jou is written and not left out.
  Numbering n;
  n.paragraph = NumberingBranch{{"2", -2}, NumberingElement{"の\"2\"", 2}, false};
  EXPECT_EQ(to_json(n), R"({"kou":{"number":{"text":"2","num":-2},"branch":{"text":"の\"2\"","num":2},"is_jou":false}})");
}

TEST(NumberingJsonTest, ParagraphNumberings) {
  ParagraphNumberings p;
  p.id = "p1";
  EXPECT_EQ(to_json(p), R"({"id":"p1","hits":[]})");
  // Makes the list present but empty, which must give [] where the absent list above gave no key.
  p.classified_hits.emplace();
  EXPECT_EQ(to_json(p), R"({"id":"p1","hits":[],"classified_hits":[]})");
  p.classified_hits->push_back(
      {ReferenceHit{}, ReferenceClassification{ReferenceKind::Ambiguous, Confidence::Low, "r", {1, 2}}});
  p.branch = NumberingBranch{{"1.", 1}, std::nullopt, true};
  EXPECT_EQ(to_json(p),
            R"({"id":"p1","hits":[],"classified_hits":[{"hit":{"numbering":{},"info":{},"range":{"start":0,"end":0}},)"
            R"("classification":{"kind":"ambiguous","confidence":"low","reason":"r","evidence_range":{"start":1,"end":2}}}],)"
            R"("branch":{"number":{"text":"1.","num":1},"is_jou":true}})");
}

TEST(NumberingJsonTest, EnumerationTexts) {
  // Pairs every kind the name function handles with its text; a new kind needs a row here as well.
  const std::pair<ReferenceKind, std::string_view> kinds[] = {
      {ReferenceKind::InternalReference, "internal_reference"}, {ReferenceKind::ExternalLaw, "external_law"},
      {ReferenceKind::ExternalOrdinance, "external_ordinance"}, {ReferenceKind::ExternalDocument, "external_document"},
      {ReferenceKind::Address, "address"},                     {ReferenceKind::FormOrAttachment, "form_or_attachment"},
      {ReferenceKind::ScheduleScoped, "schedule_scoped"},      {ReferenceKind::Ambiguous, "ambiguous"}};
  for (const auto& [k, name] : kinds) EXPECT_EQ(reference_kind_name(k), name);
  EXPECT_EQ(confidence_name(Confidence::Medium), "medium");
  EXPECT_EQ(num_type_name(NumType::Kanji), "Kanji");
}

TEST(NumberingJsonTest, ResultObjects) {
  std::string out;
  // The braces stand for an empty span, so the list key must appear even without paragraphs.
  write_find_numberings_result(out, {});
  EXPECT_EQ(out, R"({"paragraphs":[]})");

  std::vector<ResolvedAnchor> anchors(2);
  anchors[0].id = "a";
  // Values follow the declared order: id, target paragraph, target index, popover start and
  // popover end. The first anchor has only its id and must show no other key.
  anchors[1] = {"b", "p3", 3, 2, 5};
  // The writers append, so without this the next text would follow the last one.
  out.clear();
  write_resolve_references_result(out, anchors);
  EXPECT_EQ(out,
            R"({"anchors":[{"id":"a"},{"id":"b","target_paragraph_id":"p3","target_index":3,)"
            R"("popover_start_index":2,"popover_end_index":5}]})");

  // The empty numbering must appear as {}, and the expected reason text comes from the writer, not
  // from these values.
  std::vector<RenumberPlan> plans = {{"a1", "第5条", "p9", Numbering{}}};
  out.clear();
  write_plan_renumbering_result(out, plans);
  EXPECT_EQ(out,
            R"({"plans":[{"id":"a1","replacement_text":"第5条","target_paragraph_id":"p9",)"
            R"("target_numbering":{},"reason":"target_numbering_changed"}]})");
}

}  // namespace
}  // namespace numbering_matcher::json
