/*
 * Tests the reading of JSON bodies into request records and the way from a read request to the
 * written reply. Two helpers unwrap a read result as a value or as a refusal; on the wrong kind
 * they record a failure and return a default, so the test runs on. Bodies come in object and array
 * form, and refusals are checked by status and by a part of their message. The last test runs the
 * matching code on records it has read and compares whole replies.
 */
#include "numbering-matcher/records.hpp"

#include "numbering-matcher/json.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace numbering_matcher {
namespace {

using ::testing::HasSubstr;

constexpr std::string_view kJson = "application/json";

// After a failure the caller gets an empty record, so tests check a list's size with ASSERT before
// they index into it.
template <typename T>
T ok(const platform::Result<T, platform::json::Refusal>& r) {
  if (!r) {
    ADD_FAILURE() << r.error().status << " " << r.error().body;
    return T{};
  }
  return r.value();
}

// The mirror image of ok: an accepted body is the failure here, and the blank refusal returned
// then fails the caller's comparisons as well.
template <typename T>
platform::json::Refusal refused(const platform::Result<T, platform::json::Refusal>& r) {
  if (!r) return r.error();
  ADD_FAILURE() << "accepted";
  return {};
}

TEST(NumberingRecordsTest, FindNumberingsDefaults) {
  // Sends the one required field, so everything checked below comes from the defaults.
  const auto req = ok(read_find_numberings_request(kJson, R"({"paragraphs": []})"));
  EXPECT_EQ(req.locale, Locale::Auto);
  EXPECT_EQ(req.resolution_policy, ResolutionPolicy::Legacy);
  EXPECT_FALSE(req.document_context);
  EXPECT_FALSE(req.include_classifications);
  EXPECT_TRUE(req.paragraphs.empty());

  // Mixes the accepted forms: an enumeration as an object with a null value, one paragraph as an
  // array and one as an object, and an unknown field foo that is ignored.
  const auto full = ok(read_find_numberings_request(
      kJson, R"({"locale":{"en":null},"resolution_policy":"strict","document_context":{},"include_classifications":true,
                 "paragraphs":[["p1","text"],{"id":"p2","text":"t","foo":1,"list_level":-1,"list_value":0,
                 "context":{"jou":{"number":{"text":"3","num":3}}},"parse_branch":true}]})"));
  EXPECT_EQ(full.locale, Locale::English);
  EXPECT_EQ(full.resolution_policy, ResolutionPolicy::Strict);
  ASSERT_TRUE(full.document_context);
  EXPECT_TRUE(full.document_context->self_reference_terms.empty());
  ASSERT_EQ(full.paragraphs.size(), 2u);
  EXPECT_EQ(full.paragraphs[0].id, "p1");
  // The array held two of seven elements, and the places left out read as absent or false.
  EXPECT_FALSE(full.paragraphs[0].context);
  EXPECT_FALSE(full.paragraphs[0].list_level);
  EXPECT_FALSE(full.paragraphs[0].parse_branch);
  EXPECT_EQ(full.paragraphs[1].list_level, -1);
  // Zero must arrive as a present value and not be taken for a missing one.
  EXPECT_EQ(full.paragraphs[1].list_value, 0);
  EXPECT_TRUE(full.paragraphs[1].parse_branch);
  ASSERT_TRUE(full.paragraphs[1].context);
  // The context gave neither a branch nor is_jou, hence the nullopt and the false.
  EXPECT_EQ(full.paragraphs[1].context->article, (NumberingBranch{{"3", 3}, std::nullopt, false}));
}

TEST(NumberingRecordsTest, FindNumberingsRefusals) {
  struct Case {
    std::string_view body;
    unsigned status;
    std::string_view text;
  };
  // Status 400 goes with input the parser cannot take at that point, such as null for an
  // enumeration or a surplus element in the inner array. Status 422 goes with well-formed JSON
  // that does not fit the record. 2147483648 is one more than a 32-bit signed integer holds, and
  // 2.0 is refused although its value is whole.
  const Case cases[] = {
      {R"({"locale":"JA","paragraphs":[]})", 422, "unknown variant `JA`, expected one of `ja`, `en`, `auto`"},
      {R"({"locale":null,"paragraphs":[]})", 400, "expected value"},
      {R"({"locale":1,"paragraphs":[]})", 400, "expected value"},
      {R"({"resolution_policy":"Strict","paragraphs":[]})", 422,
       "unknown variant `Strict`, expected `legacy` or `strict`"},
      {R"({"document_context":{"self_reference_terms":null},"paragraphs":[]})", 422,
       "invalid type: null, expected a sequence"},
      {R"({"include_classifications":null,"paragraphs":[]})", 422, "invalid type: null, expected a boolean"},
      {R"([])", 422, "invalid length 0, expected struct FindNumberingsRequest with 5 elements"},
      {R"({})", 422, "missing field `paragraphs`"},
      {R"({"paragraphs":[{"id":"p","text":"t","list_level":2147483648}]})", 422,
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"paragraphs":[{"id":"p","text":"t","list_level":2.0}]})", 422,
       "invalid type: floating point `2.0`, expected i32"},
      {R"({"paragraphs":[["p1"]]})", 422, "invalid length 1, expected struct ParagraphRequest with 7 elements"},
      {R"({"paragraphs":[{"id":"p","text":"t","context":{"jou":{}}}]})", 422, "missing field `number`"},
      {R"({"paragraphs":[{"id":"p","text":"t","context":{"jou":{"number":["3",3,"x"]}}}]})", 400,
       "trailing characters"},
      {R"({"paragraphs":[],"paragraphs":[]})", 422, "duplicate field `paragraphs`"},
  };
  // The body is added to each message, since the line number is the same for all cases.
  for (const auto& c : cases) {
    const auto r = refused(read_find_numberings_request(kJson, c.body));
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_THAT(r.body, HasSubstr(c.text)) << c.body;
  }
  // The body {} would give 422 for its missing field, so the 415 shows that the content type is
  // judged first.
  EXPECT_EQ(refused(read_find_numberings_request(std::nullopt, "{}")).status, 415u);
}

TEST(NumberingRecordsTest, ResolveRequest) {
  // Covers three states of an optional field: left out for the first paragraph, an empty object
  // for the second, and null for the anchor's target.
  const auto req = ok(read_resolve_references_request(
      kJson, R"({"paragraphs":[{"id":"p","start":0,"end":5},["q",5,9,{}]],
                 "anchors":[{"id":"a","paragraph_start":5,"numbering":{"jou":{"number":{"text":"第3条","num":3},"is_jou":true}},
                             "target_paragraph_id":null}]})"));
  ASSERT_EQ(req.paragraphs.size(), 2u);
  EXPECT_FALSE(req.paragraphs[0].numbering);
  ASSERT_TRUE(req.paragraphs[1].numbering);
  // The empty object yields a numbering that exists but has no article.
  EXPECT_FALSE(req.paragraphs[1].numbering->article);
  ASSERT_EQ(req.anchors.size(), 1u);
  EXPECT_TRUE(req.anchors[0].numbering.article->is_article);
  EXPECT_FALSE(req.anchors[0].target_paragraph_id);

  // A required field that is missing and one that is null are refused with different messages.
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":0}]})", "missing field `numbering`"},
      {R"({"paragraphs":[],"anchors":[{"id":"a","paragraph_start":0,"numbering":null}]})",
       "invalid type: null, expected struct Numbering"},
      {R"({"paragraphs":[]})", "missing field `anchors`"},
  };
  for (const auto& [body, text] : refusals) {
    const auto r = refused(read_resolve_references_request(kJson, body));
    EXPECT_EQ(r.status, 422u) << body;
    EXPECT_THAT(r.body, HasSubstr(text)) << body;
  }
}

TEST(NumberingRecordsTest, PlanRequest) {
  // The numbering is sent as {} to show that required means present, not filled. The two number
  // types differ, so mixing them up would be noticed.
  const auto req = ok(read_plan_renumbering_request(
      kJson, R"({"paragraphs":[{"id":"p","para_id":7,"start":0,"end":1,"text_fingerprint":"x"}],
                 "anchors":[{"id":"a","current_text":"第3条","previous_detected_text":"第3条","numbering":{},
                             "info":{"jou":{"prefix":"第","num_type":"ZenkakuNum","branch_num_type":"Kanji"}},
                             "target_para_id":7}]})"));
  ASSERT_EQ(req.paragraphs.size(), 1u);
  EXPECT_EQ(req.paragraphs[0].para_id, 7);
  ASSERT_EQ(req.anchors.size(), 1u);
  EXPECT_EQ(req.anchors[0].info.article,
            (AnchorTextInformationElement{"第", NumType::FullWidthDigits, NumType::Kanji}));
  EXPECT_EQ(req.anchors[0].target_para_id, 7);

  // The first two bodies fail deep inside info, so they also show that a fault in a nested record
  // refuses the whole request.
  const std::pair<std::string_view, std::string_view> refusals[] = {
      {R"({"paragraphs":[],"anchors":[{"id":"a","current_text":"","previous_detected_text":"","numbering":{},
           "info":{"jou":{"prefix":"第","num_type":"Kanji"}}}]})",
       "missing field `branch_num_type`"},
      {R"({"paragraphs":[],"anchors":[{"id":"a","current_text":"","previous_detected_text":"","numbering":{},
           "info":{"jou":{"prefix":"第","num_type":"kanji","branch_num_type":"Kanji"}}}]})",
       "unknown variant `kanji`, expected one of `HankakuNum`, `ZenkakuNum`, `Kanji`"},
      {R"({"paragraphs":[],"anchors":[{"id":"a","current_text":"","previous_detected_text":""}]})",
       "missing field `numbering`"},
  };
  for (const auto& [body, text] : refusals) {
    const auto r = refused(read_plan_renumbering_request(kJson, body));
    EXPECT_EQ(r.status, 422u) << body;
    EXPECT_THAT(r.body, HasSubstr(text)) << body;
  }
  // Five elements cover the required fields. The numbering is given as an empty array and the info
  // as an empty object, and both are taken.
  EXPECT_EQ(ok(read_plan_renumbering_request(
                   kJson, R"({"paragraphs":[],"anchors":[["a","t","t",[],{}]]})"))
                .anchors.size(),
            1u);
}

TEST(NumberingRecordsTest, RequestToReply) {
  // Paragraph a names the document by a term from the context, then another document, and has an
  // empty list label. Paragraph b has a context, a number in its text and a list label that
  // disagree with one another, so the reply shows which one counts where.
  auto req = ok(read_find_numberings_request(
      kJson, R"({"locale":"ja","resolution_policy":"strict","document_context":{"self_reference_terms":["本ガイドライン"]},
                 "paragraphs":[{"id":"a","text":"本ガイドライン第1条及び覚書第2条","parse_branch":true,"list_label":""},
                               {"id":"b","text":"(1) 前条","context":{"jou":{"number":{"text":"第4条","num":4}}},
                                "parse_branch":true,"list_label":"第9条","list_level":2,"list_value":3}]})"));
  std::vector<ParagraphNumberings> out;
  // Each paragraph is moved from while req is passed along too. This works because
  // number_paragraph reads the shared settings of the request and not its paragraph list.
  for (auto& p : req.paragraphs) out.push_back(number_paragraph(std::move(p), req));
  std::string json;
  json::write_find_numberings_result(json, out);
  // In a, the term takes 7 UTF-16 units, so 第1条 spans 7 to 10; 覚書第2条 is not reported, and the
  // empty label gives no branch. In b, 前条 counts back from the context 第4条 to 第3条, not from the
  // label 第9条. The branch takes its text from the label but its num from list_value, 3. No
  // classifications appear, as the request did not ask for them.
  EXPECT_EQ(json,
            R"({"paragraphs":[{"id":"a","hits":[{"numbering":{"jou":{"number":{"text":"第1条","num":1},"is_jou":false}},)"
            R"("info":{"jou":{"prefix":"第","num_type":"HankakuNum","branch_num_type":"HankakuNum"}},)"
            R"("range":{"start":7,"end":10}}]},)"
            R"({"id":"b","hits":[{"numbering":{"jou":{"number":{"text":"第3条","num":3},"is_jou":false}},)"
            R"("info":{"jou":{"prefix":"前条","num_type":"HankakuNum","branch_num_type":"HankakuNum"}},)"
            R"("range":{"start":4,"end":6}}],"branch":{"number":{"text":"第9条","num":3},"is_jou":false}}]})");

  // Anchor x carries the same number as the paragraph but in another written form, and y has an
  // empty numbering.
  const auto resolve = ok(read_resolve_references_request(
      kJson, R"({"paragraphs":[["p",0,1,{"jou":{"number":{"text":"第3条","num":3}}}]],
                 "anchors":[["x",0,{"jou":[["3",3]]}],["y",0,{}]]})"));
  json.clear();
  json::write_resolve_references_result(json, resolve_references(resolve));
  // Anchors without a target still come back, with their id alone, so a client can match the
  // answers to its request.
  EXPECT_EQ(json, R"({"anchors":[{"id":"x"},{"id":"y"}]})");  // 3 (list) and 第3条 (ja:jou) differ in kind
}

}  // namespace
}  // namespace numbering_matcher
