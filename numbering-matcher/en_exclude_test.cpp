/*
 * Checks the predicates that tell a reference into the contract from one that points at a statute,
 * an attachment or another document. A candidate is given by byte offsets into its paragraph, so
 * the tests build a text, work out where the candidate starts or ends, and compare the answer with
 * the expected one. Some predicates look only at what follows the candidate, others also at what
 * stands before it. The run test compares Paragraph with a plain scan, because the predicates step
 * over groups such as (a)(ii) before they read on.
 */
#include "numbering-matcher/en_exclude.hpp"

#include <gtest/gtest.h>

namespace numbering_matcher::en::exclude {
namespace {

constexpr std::string_view kRef = "Section 5";

// The candidate comes first in the text, so it covers bytes 0 to kRef.size(), which is 9.
std::string with_after(std::string_view after) { return std::string(kRef) + std::string(after); }

TEST(EnExcludeTest, ExternalLaw) {
  struct Case {
    std::string_view after;
    bool want;
  };
  const Case cases[] = {
      {" of the Securities Act", true},
      {" of the Securities Act.", true},
      {" of the Plan Agreement", false},        // a document word follows the law word
      {" of the ISDA Master Agreement", true},  // abbreviation; Master is no document word
      {" of the LLC Agreement", false},
      {" (a) of the Code", true},
      {" (a)(ii) of the Internal Revenue Code of 1986", true},
      {" of the company's plan", true},  // law words match in any case
      {" of this Agreement", false},
      {" of the Supply Agreement", false},
      {"", false},
      {" of the Notes Act", true},
      {" of the UCC Notes", false},  // prefix comparison: Notes counts as Note
  };
  for (const auto& c : cases) EXPECT_EQ(is_external_law(with_after(c.after), kRef.size()), c.want) << c.after;
}

TEST(EnExcludeTest, LawCitations) {
  // `text` holds the candidate between the two bars.
  struct Case {
    std::string_view text;
    bool want;
  };
  // Evidence may stand on either side of the candidate: a title after it, as in "of the Treasury
  // Regulations", or a code name before it, as in "15 U.S.C.". The rows come in near pairs, so a
  // loosened rule shows up as a false row turning true.
  const Case cases[] = {
      {"|Section 10(b)| of the Securities Exchange Act of 1934", true},
      {"|Section 5| of Securities Act", true},
      {"|Section 1.61| of the Treasury Regulations", true},
      {"|Section 2| of the Uniform Commercial Code", true},
      {"|Article 3| of the Hague Convention", true},
      {"|Section 4| of the Federal Rules of Civil Procedure", true},
      {"|Section 7| of Delaware Law", true},
      {"15 U.S.C. |§ 78j|", true},
      {"26 C.F.R. |§ 1.61|", true},
      {"Cal. Civ. Code |§ 1542|", true},
      {"InternalRevenueCode |§ 409A|", false},  // Code must be a word of its own
      // References into the contract itself.
      {"|§ 4.1|", false},
      {"as set out in |§ 4.1|", false},
      {"U.S.C. |§ 4|", false},  // no title number
      {"the Code |§ 4|", false},
      {"This Code |§ 4|", false},
      {"|Section 5| of this Agreement", false},
      {"|Section 5| of the Agreement", false},
      {"|Section 5| of the Plan Agreement", false},
      {"|Section 5| of the securities act", false},  // no capitalised title
      {"|Section 5| of Exhibit B", false},
      {"|Section 5|", false},
      {"|Section 5| of the Securities Act Agreement", false},  // a document word follows
  };
  for (const auto& c : cases) {
    const std::size_t start = c.text.find('|');
    const std::size_t end = c.text.find('|', start + 1);
    std::string text(c.text);
    // The closing bar goes first so that start still points at the opening bar. Once both are gone
    // the candidate ends at end - 1: in "15 U.S.C. |§ 78j|" the bars are at bytes 10 and 17, and
    // the candidate becomes bytes 10 to 16, since § takes two bytes.
    text.erase(end, 1);
    text.erase(start, 1);
    EXPECT_EQ(is_law_citation(text, start, end - 1), c.want) << c.text;
  }
}

TEST(EnExcludeTest, SubReferenceRuns) {
  // Where the run of "(…)" groups after each position ends, read naively.
  auto naive = [](std::string_view text, std::size_t pos) {
    // Moves only past a complete group, so white space before something else stays outside the
    // run. In the first text, asking at 9 gives 21, the end of "(b)", and not 22.
    std::size_t end = pos;
    while (true) {
      std::size_t open = end;
      while (open < text.size() && (text[open] == ' ' || text[open] == '\n')) ++open;
      if (open >= text.size() || text[open] != '(') return end;
      // The first closing bracket ends the group and nesting is not counted, so "(Section 1 (x)"
      // is one group.
      const std::size_t close = text.find(')', open + 1);
      // A bracket that is never closed does not belong to the run, which then ends where the
      // previous group ended.
      if (close == std::string_view::npos) return end;
      end = close + 1;
    }
  };
  const std::string_view texts[] = {
      "Section 5 (a) (ii)(b) of the Code",
      "Section 1 (Section 1 (x)(Section 1 (x)(Section 1 (x) of the Act",
      "Section 1 (Section 1 (Section 1 (",
      "((()))) (\n(a)",
      "",
  };
  // The loop below goes from text.size() down to 0, both included. The condition tests pos before
  // lowering it, so offset 0 is still asked for.
  for (std::string_view text : texts) {
    const Paragraph paragraph(text);
    // Ask from the back so that later asks reuse remembered runs.
    for (std::size_t pos = text.size() + 1; pos-- > 0;)
      EXPECT_EQ(paragraph.skip_sub_references(pos), naive(text, pos)) << text << " @" << pos;
  }
  // Offsets 9 and 20 follow the outer and the nested "Section 1". Both runs end at byte 38, so
  // both candidates must see the same law name.
  const Paragraph shared("Section 1 (Section 1 (x)(Section 1 (x) of the Securities Act");
  EXPECT_TRUE(is_external_law(shared, 9));
  EXPECT_TRUE(is_external_law(shared, 20));
  EXPECT_EQ(shared.rest_after(9), " of the Securities Act");
}

TEST(EnExcludeTest, ScheduleScoped) {
  // Puts the attachment words in front, so the candidate runs from b.size() to the end of the
  // text.
  auto before = [](std::string_view b) {
    const std::string text = std::string(b) + std::string(kRef);
    return is_schedule_scoped(text, b.size(), text.size());
  };
  EXPECT_TRUE(before("Exhibit A "));
  EXPECT_TRUE(before("Schedule 2-1"));
  EXPECT_TRUE(before("as set out in schedule 4 "));
  // The comma separates the exhibit from the section, which then stands for itself.
  EXPECT_FALSE(before("Exhibit A, "));
  EXPECT_TRUE(before("Exhibit A - 12  "));
  // Wide spaces and a very long label must still be read back to the attachment word. The same
  // label without that word is refused below.
  EXPECT_TRUE(before("Annex\u3000\u3000" + std::string(500, 'Q') + " "));
  EXPECT_TRUE(before("ſchedule K "));  // case folding reaches ſ (s) and the Kelvin sign (k)
  EXPECT_FALSE(before("Exhibit - 12 "));
  EXPECT_FALSE(before(std::string(500, 'Q') + " "));
  EXPECT_FALSE(before(std::string("Section 1 Section 1 Section 1 ")));
  EXPECT_FALSE(before("Under "));
  EXPECT_FALSE(before(""));
  // Here the candidate opens the text, so only the words after it can scope it.
  auto after = [](std::string_view a) {
    const std::string text = with_after(a);
    return is_schedule_scoped(text, 0, kRef.size());
  };
  EXPECT_TRUE(after(" of Exhibit B"));
  EXPECT_TRUE(after(" of the Company Disclosure Letter"));
  EXPECT_TRUE(after("(b) of Schedule IV"));
  EXPECT_FALSE(after(" of this Agreement"));
  EXPECT_FALSE(after(""));
}

TEST(EnExcludeTest, ExternalDocument) {
  auto doc = [](std::string_view after, std::vector<std::string> terms = {}) {
    const std::string text = with_after(after);
    return is_external_document(text, kRef.size(), terms);
  };
  // The result is an offset, not a flag: here it equals the end of the candidate itself.
  EXPECT_EQ(doc(" of the Supply Agreement"), kRef.size());
  EXPECT_EQ(doc(" of the Company's Privacy Policy"), kRef.size());
  EXPECT_EQ(doc(" of this Agreement"), std::nullopt);
  EXPECT_EQ(doc(" hereof"), std::nullopt);
  // The sub-reference is stepped over before "herein" is read.
  EXPECT_EQ(doc(" (a) herein"), std::nullopt);
  // A request term names a document that counts as the contract itself. It matches without regard
  // to case or outer spaces, while an empty term matches nothing.
  EXPECT_EQ(doc(" of the Supply Agreement", {"  supply agreement "}), std::nullopt);
  EXPECT_EQ(doc(" of the Supply Agreement", {"", "Lease"}), kRef.size());
  EXPECT_EQ(doc(""), std::nullopt);
  EXPECT_EQ(doc(" of the Agreements"), std::nullopt);  // the term must end at a word boundary
}

}  // namespace
}  // namespace numbering_matcher::en::exclude
