/*
 * Runs the matcher end to end on short texts and compares numbers, labels and ranges with
 * written-out results. The tables cover the opening number, plain references, statute citations,
 * relative phrases that need a context, and classification. Expected ranges are half-open and
 * counted in UTF-16 units, so the rows with non-ASCII text also check the conversion from bytes.
 * Shared helpers do the comparing, and this file supplies the English labels.
 */
#include "numbering-matcher/en_matcher.hpp"

#include <gtest/gtest.h>

#include "numbering-matcher/test_numberings.hpp"

namespace numbering_matcher::en::matcher {
namespace {

using namespace test_numberings;

// An English label is an article's unless said otherwise.
NumberingBranch nb(std::string_view text, std::int32_t num, bool is_article = true,
                   std::optional<NumberingElement> sub = std::nullopt) {
  return branch(text, num, is_article, std::move(sub));
}

// A context holding only an article, which is the part that the relative phrases read.
Numbering article_context(std::int32_t n) { return num(nb("Article " + std::to_string(n), n)); }

TEST(EnOwnNumberingTest, Forms) {
  struct Case {
    std::string_view text;
    std::optional<NumberingBranch> want;
  };
  // Rows with nullopt guard against false headings: prose such as "12 Months" or "2.1 the", a
  // numeral the converter refuses, and a number above 2147483647. In "2.1 (a) The" the letter
  // replaces the 1 as branch, and a bracketed letter alone is no article.
  const Case cases[] = {
      {"Article 5 Definitions", nb("Article 5", 5)},
      {"ARTICLE IV", nb("ARTICLE IV", 4)},
      {"Article XXI", std::nullopt},
      {"Section 3.2.1 Term", nb("Section 3.2.1", 3, true, el("2", 2))},
      {"Paragraph 3", nb("Paragraph 3", 3)},
      {"2. Definitions", nb("2.", 2)},
      {"2.1 (a) The", nb("2.1", 2, true, el("(a)", 1))},
      {"2.1 The", nb("2.1", 2, true, el("1", 1))},
      {"2.1 the", std::nullopt},
      {"12 Months", std::nullopt},
      {"(a) The Seller", nb("(a)", 1, false)},
      {"(iv) The", std::nullopt},
      {"(a) (i) text", nb("(a)", 1, false)},
      {"Section 99999999999 x", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(detect_paragraph_numbering(c.text), c.want) << c.text;
}

// Takes the context apart from the expected hits, so that the tables can be run with or without
// one.
void expect_refs(std::string_view text, const Numbering* ctx, const std::vector<Ref>& want) {
  test_numberings::expect_refs(text, find_references(text, ctx), want);
}

TEST(EnReferencesTest, Forms) {
  // Some rows pin down choices that are easy to break. A singular "Section 2.1 and 2.3" stops
  // after the first number. A range with "to" or "through" gives its two ends and nothing between
  // them. A number too large to read still gives a hit with an empty numbering. In "第3条 and
  // Section 5" the hit starts at unit 8 although it is byte 12, and a character outside the basic
  // plane counts as two units, which puts the next word at 3.
  const std::vector<RefCase> cases = {
      {"Article 5", {{num(nb("Article 5", 5)), {0, 9}}}},
      {"under Section 2.3(a) hereof",
       {{num(nb("Section 2", 2, true, el("3", 3)), std::nullopt, nb("(a)", 1, false)), {6, 20}}}},
      {"Section 5.1(a)(i)", {{num(nb("Section 5", 5, true, el("1", 1)), std::nullopt, nb("(a)", 1, false)), {0, 17}}}},
      {"Section 5.1.2.3",
       {{num(nb("Section 5", 5, true, el("1", 1)), nb("2", 2, false), nb("3", 3, false)), {0, 15}}}},
      {"Section 5.1(ii)", {{num(nb("Section 5", 5, true, el("1", 1))), {0, 15}}}},
      {"Section 05", {{num(nb("Section 5", 5)), {0, 10}}}},
      {"Sec. 4", {{num(nb("Sec. 4", 4)), {0, 6}}}},
      {"Section 5 of the Securities Act", {}},
      {"Section 3 of Exhibit B", {{num(nb("Exhibit B", 2)), {13, 22}}}},
      {"Sections 2.1, 2.3 and 2.4",
       {{num(nb("Sections 2", 2, true, el("1", 1))), {0, 12}},
        {num(nb("Sections 2", 2, true, el("3", 3))), {14, 17}},
        {num(nb("Sections 2", 2, true, el("4", 4))), {22, 25}}}},
      {"Section 2.1 and 2.3", {{num(nb("Section 2", 2, true, el("1", 1))), {0, 11}}}},
      {"Sections 3 through 6", {{num(nb("Sections 3", 3)), {0, 10}}, {num(nb("Sections 6", 6)), {19, 20}}}},
      {"Sections 3 to 5 and 7", {{num(nb("Sections 3", 3)), {0, 10}}, {num(nb("Sections 5", 5)), {14, 15}}}},
      {"Sections 3(a) or 4(b)",
       {{num(nb("Sections 3", 3), std::nullopt, nb("(a)", 1, false)), {0, 13}},
        {num(nb("Sections 4", 4), std::nullopt, nb("(b)", 2, false)), {17, 21}}}},
      {"Articles I, II and IV",
       {{num(nb("Articles I", 1)), {0, 10}}, {num(nb("II", 2)), {12, 14}}, {num(nb("IV", 4)), {19, 21}}}},
      {"Articles I and XXI", {{num(nb("Articles I", 1)), {0, 10}}}},
      {"clause (b) of Section 4",
       {{num(nb("Section 4", 4), std::nullopt, nb("(b)", 2, false)), {0, 10}}, {num(nb("Section 4", 4)), {14, 23}}}},
      {"§§ 4.1, 4.2",
       {{num(nb("§§ 4", 4, true, el("1", 1))), {0, 6}}, {num(nb("§§ 4", 4, true, el("2", 2))), {8, 11}}}},
      {"§ 4.1, 4.2", {{num(nb("§ 4", 4, true, el("1", 1))), {0, 5}}}},  // § is one UTF-16 unit
      {"Exhibit A", {{num(nb("Exhibit A", 1)), {0, 9}}}},
      {"Schedule iv", {{num(nb("Schedule iv", 4)), {0, 11}}}},
      {"Annex X", {{num(nb("Annex X", 10)), {0, 7}}}},
      {"Appendix 2.1", {{num(nb("Appendix 2.1", 2)), {0, 12}}}},
      {"the Schedule hereto", {}},
      {"Exhibit AB", {}},
      {"Section 99999999999", {{num(std::nullopt), {0, 19}}}},
      {"Section 99999999999.2", {{num(nb("Section 2", 2)), {0, 21}}}},
      {"Section 5.1 and later the same Section",
       {{num(nb("Section 5", 5, true, el("1", 1))), {0, 11}}, {num(nb("Section 5", 5, true, el("1", 1))), {22, 38}}}},
      {"the same Section", {}},
      {"The Buyer shall pay.", {}},
      // Unicode white space and case folding.
      {"SECTION\u00a05", {{num(nb("SECTION 5", 5)), {0, 9}}}},
      {"ARTICLES I AND II", {{num(nb("ARTICLES I", 1)), {0, 10}}, {num(nb("II", 2)), {15, 17}}}},
      {"sections 2\u3000and\u30003", {{num(nb("sections 2", 2)), {0, 10}}, {num(nb("sections 3", 3)), {15, 16}}}},
      {"Section \uff15", {{num(std::nullopt), {0, 9}}}},  // a full-width digit matches \d but does not read
      {"", {}},
      // UTF-16 ranges after non-ASCII text.
      {"第3条 and Section 5", {{num(nb("Section 5", 5)), {8, 17}}}},
      {"\U0002000B Section 5", {{num(nb("Section 5", 5)), {3, 12}}}},
  };
  for (const auto& c : cases) expect_refs(c.text, nullptr, c.want);
}

TEST(EnReferencesTest, LawCitationsAreNotReferences) {
  // Each section sign is judged by the text around it. In the California row "§ 1542" is dropped
  // while the later "§ 4.1" stays, at 26 to 31. The last row shows that "of this Agreement" keeps
  // a section.
  const std::vector<RefCase> cases = {
      {"Section 10(b) of the Securities Exchange Act of 1934 and Rule 10b-5", {}},
      {"Section 1.61 of the Treasury Regulations", {}},
      {"Section 5 of Securities Act", {}},
      {"Article IV of the Hague Convention", {}},
      {"15 U.S.C. § 78j and 26 C.F.R. § 1.61", {}},
      {"Cal. Civ. Code § 1542 and § 4.1",
       {{num(nb("§ 4", 4, true, el("1", 1))), {26, 31}}}},
      {"Section 4.2(b) of this Agreement",
       {{num(nb("Section 4", 4, true, el("2", 2)), std::nullopt, nb("(b)", 2, false)), {0, 14}}}},
  };
  for (const auto& c : cases) expect_refs(c.text, nullptr, c.want);
}

TEST(EnReferencesTest, RelativeForms) {
  const Numbering c7 = article_context(7);
  const Numbering c1 = article_context(1);
  // A context without an article has to behave like no context at all.
  const Numbering no_article = num(std::nullopt, nb("2", 2, false));
  // At article 1, "the preceding Article" stays at 1. "this Section 5" gives two overlapping hits,
  // the phrase at 0 to 12 and the numbered reference at 5 to 14, and without a context only the
  // second remains.
  const std::vector<RefInContextCase> cases = {
      {"this Section", &c7, {{num(nb("Section 7", 7)), {0, 12}}}},
      {"the following section", &c7, {{num(nb("section 8", 8)), {0, 21}}}},
      {"the preceding Article", &c7, {{num(nb("Article 6", 6)), {0, 21}}}},
      {"the preceding Article", &c1, {{num(nb("Article 1", 1)), {0, 21}}}},
      {"this Section", nullptr, {}},
      {"this Section", &no_article, {}},
      {"this Section 5", &c7, {{num(nb("Section 7", 7)), {0, 12}}, {num(nb("Section 5", 5)), {5, 14}}}},
      {"this Section 5", nullptr, {{num(nb("Section 5", 5)), {5, 14}}}},
  };
  for (const auto& c : cases) expect_refs(c.text, c.ctx, c.want);
  // The limits are checked on the rule itself: there is no article after the largest value, so the
  // match would be refused.
  EXPECT_EQ(following_article_number(2147483647), std::nullopt);
  // The smallest value is written as a subtraction because 2147483648 does not fit a 32-bit int
  // before the minus sign applies. The result is raised to 1.
  EXPECT_EQ(preceding_article_number(-2147483647 - 1), 1);
}

TEST(EnClassificationTest, Kinds) {
  const Numbering section5 = num(nb("Section 5", 5));
  const Numbering exhibit_a = num(nb("Exhibit A", 1));
  // Each row holds the text, the request terms, the classified hits and the number of hits the
  // strict search should keep. A request term naming the Supply Agreement turns the ambiguous
  // section into an internal one. In the row with two sections each hit is judged by what follows
  // it, so 2.1, followed by "and", is internal while 2.3 is ambiguous. Ambiguous rows expect an
  // empty evidence range at the end of the hit, such as 9 to 9.
  const std::vector<ClassificationCase> cases = {
      {"Section 5 of this Agreement",
       {},
       {{section5, {0, 9}, ReferenceKind::InternalReference, Confidence::High, kReasonNoExternalSignal, {0, 9}}},
       1},
      {"Section 5 of the Supply Agreement",
       {},
       {{section5, {0, 9}, ReferenceKind::Ambiguous, Confidence::Medium, kReasonAmbiguousExternalDocument, {9, 9}}},
       0},
      {"Section 5 of the Supply Agreement",
       {" Supply AGREEMENT "},
       {{section5, {0, 9}, ReferenceKind::InternalReference, Confidence::High, kReasonNoExternalSignal, {0, 9}}},
       1},
      {"Exhibit A",
       {},
       {{exhibit_a, {0, 9}, ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment, {0, 9}}},
       0},
      {"Exhibit A of the Supply Agreement",
       {},
       {{exhibit_a, {0, 9}, ReferenceKind::Ambiguous, Confidence::Medium, kReasonAmbiguousExternalDocument, {9, 9}}},
       0},
      {"Section 5 of the Securities Act", {}, {}, 0},
      {"Sections 2.1 and 2.3 of the Supply Agreement",
       {},
       {{num(nb("Sections 2", 2, true, el("1", 1))), {0, 12}, ReferenceKind::InternalReference, Confidence::High,
         kReasonNoExternalSignal, {0, 12}},
        {num(nb("Sections 2", 2, true, el("3", 3))), {17, 20}, ReferenceKind::Ambiguous, Confidence::Medium,
         kReasonAmbiguousExternalDocument, {20, 20}}},
       1},
      {"\U0002000B Section 5 of the Supply Agreement",
       {},
       {{section5, {3, 12}, ReferenceKind::Ambiguous, Confidence::Medium, kReasonAmbiguousExternalDocument, {12, 12}}},
       0},
      {"\U0002000B Exhibit A",
       {},
       {{exhibit_a, {3, 12}, ReferenceKind::FormOrAttachment, Confidence::High, kReasonFormOrAttachment, {3, 12}}},
       0},
      {"No references here.", {}, {}, 0},
  };
  // Handing over both functions lets one table check that the strict search and the classification
  // agree.
  expect_classifications(cases, classify_references, find_references_strict);
}

TEST(EnReferencesTest, AnchorInformation) {
  // The exhibit comes from a later pass than the section, so its place at index 0 also shows that
  // hits are sorted by position.
  const auto hits = find_references("Exhibit C and Section 4", nullptr);
  // Stops the test on a wrong count, since the lines below index into the vector.
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(hits[0].info.article,
            (AnchorTextInformationElement{"Exhibit", NumType::HalfWidthDigits, NumType::HalfWidthDigits}));
  // A section leaves the prefix empty, as only attachments carry their kind there.
  EXPECT_EQ(hits[1].info.article,
            (AnchorTextInformationElement{"", NumType::HalfWidthDigits, NumType::HalfWidthDigits}));
  EXPECT_FALSE(hits[1].info.paragraph);
}

}  // namespace
}  // namespace numbering_matcher::en::matcher
