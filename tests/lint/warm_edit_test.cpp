// A linter that checked a document before answers an edited copy of it from
// the summaries it kept of the unchanged texts: the answer must be the one a
// linter that never saw the document gives, whatever the edit.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lint/linter/linter.hpp"
#include "nima-server/lint_state.hpp"

namespace {

using linter::CheckOutput;
using Texts = std::vector<std::string>;

// Compares two linters on the same texts: a warm one that has already checked other versions of
// the document, and a fresh one built for that comparison. Edits come from a fixed table applied
// to copies of kBase, or from a seeded random walk that keeps changing one document. Equality
// covers the complete CheckOutput, and the last test counts the summaries made, to show that the
// kept ones are in fact used. A check that returns an error fails the test here and yields an
// empty output, so the comparison can still run.
CheckOutput check(linter::Linter& linter, const Texts& texts) {
  auto out = linter::check(linter, texts, std::nullopt);
  EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error().to_string());
  return out.ok() ? std::move(out).value() : CheckOutput{};
}

// Each call builds a separate linter from the server's general configuration, so a fresh one
// starts without having checked anything.
linter::Linter general() {
  return nima_server::lint_state::create_linter(nima_server::lint_state::general_config());
}

// Every family of the general linter finds something here, in both languages;
// the definition list spans the lines of one text.
const Texts kBase = {
    "業務委託契約書",
    "株式会社アルファ（以下「甲」という。）と株式会社ベータ（以下「乙」という。）は、次のとおり契約（以下「本契約」という。）を締結する。",
    "本契約において、次に掲げる用語は、次に定義する意味を有する。\n（1）成果物\n乙が本契約に基づき作成する文書をいう。\n（2）納期\n甲が指定する期日をいう。",
    "甲及び乙は、成果物の納期を守る。",
    "甲および乙は、締切を守り、締切りの変更は書面で行う。",
    "乙は、金○○円を支払う。",
    "「秘密情報」とは、甲が開示する技術上の情報をいう。",
    "乙は、秘密情報を第三者に開示してはならない。",
    "The Licensee shall pay [AMOUNT] to the Licensor by-product and byproduct.",
    "\"Services\" means the work described in Exhibit A. The colour and the color of the Services.",
    "本契約に定めのない事項は、甲乙協議の上定める。",
};

// apply changes the texts in place, and what labels the failure message.
struct Edit {
  const char* what;
  std::function<void(Texts&)> apply;
};

// The edits are written against kBase's layout, such as the English lines at 8 and 9, so each must
// be applied to a new copy of it; reordering kBase means revising the indices. String positions
// are UTF-8 bytes: 甲 takes 3, and （2）納期 takes 3 + 1 + 3 + 6 = 13.
const std::vector<Edit>& edits() {
  static const std::vector<Edit> table = {
      {"a middle line changed", [](Texts& t) { t[5] += "（改）"; }},
      {"one character replaced, the length kept", [](Texts& t) { t[3].replace(0, 3, "丙"); }},
      {"the first line changed", [](Texts& t) { t.front() = "業務委託基本契約書"; }},
      {"the last line changed", [](Texts& t) { t.back() += "○"; }},
      {"a line inserted in the middle", [](Texts& t) { t.insert(t.begin() + 4, "乙は、締切りを守る。"); }},
      {"a line inserted first", [](Texts& t) { t.insert(t.begin(), "前文"); }},
      {"a line appended", [](Texts& t) { t.push_back("以上"); }},
      {"a middle line deleted", [](Texts& t) { t.erase(t.begin() + 3); }},
      {"the first line deleted", [](Texts& t) { t.erase(t.begin()); }},
      {"the last line deleted", [](Texts& t) { t.pop_back(); }},
      {"a definition removed", [](Texts& t) { t[1] = "株式会社アルファと株式会社ベータは、次のとおり契約を締結する。"; }},
      {"a definition added", [](Texts& t) { t[3] = "甲及び乙（以下「両当事者」という。）は、成果物の納期を守る。"; }},
      {"a term of the definition list changed", [](Texts& t) { t[2].replace(t[2].find("（2）納期"), 13, "（2）期限"); }},
      {"the definition list cut in two", [](Texts& t) {
         const std::size_t cut = t[2].find("\n（2）");
         // The tail is copied before the resize discards it, and starts one past the line feed, so
         // neither half keeps that break.
         const std::string rest = t[2].substr(cut + 1);
         t[2].resize(cut);
         // Placed right after the shortened text, which keeps the list in its order but spreads it
         // over two texts.
         t.insert(t.begin() + 3, rest);
       }},
      {"a line repeated", [](Texts& t) { t.insert(t.begin() + 5, t[4]); }},
      {"two lines swapped", [](Texts& t) { std::swap(t[3], t[4]); }},
      {"an English use added", [](Texts& t) { t.push_back("Each of the Services shall be performed by the Licensee."); }},
      {"the English definition removed",
       [](Texts& t) { t[9] = "The work described in Exhibit A. The colour and the color of the Services."; }},
      {"the English lines removed", [](Texts& t) { t.erase(t.begin() + 8, t.begin() + 10); }},
      {"only English left", [](Texts& t) { t = Texts(t.begin() + 8, t.begin() + 10); }},
      {"nothing left", [](Texts& t) { t.clear(); }},
  };
  return table;
}

// Guards the tests below: if kBase stopped producing findings in some family, comparing warm and
// fresh answers would say little about that family.
TEST(WarmEdit, TheBaseDocumentReachesEveryFamily) {
  linter::Linter linter = general();
  const CheckOutput out = check(linter, kBase);
  EXPECT_TRUE(out.placeholders.has_value());
  EXPECT_TRUE(out.consistent_notation.has_value());
  EXPECT_TRUE(out.missed_corrections.has_value());
  ASSERT_TRUE(out.reference_resolver.has_value());
  EXPECT_GE(out.reference_resolver->definitions.size(), 5u);
}

TEST(WarmEdit, EachEditAnsweredAsByAFreshLinter) {
  for (const Edit& edit : edits()) {
    Texts edited = kBase;
    edit.apply(edited);
    linter::Linter warm = general();
    // This is the linter's first check, so the output was made without an earlier document and can
    // serve as the reference for the undo step.
    const CheckOutput before = check(warm, kBase);
    linter::Linter fresh = general();
    EXPECT_EQ(check(warm, edited), check(fresh, edited)) << edit.what;
    // And back again.
    EXPECT_EQ(check(warm, kBase), before) << edit.what << ", undone";
  }
}

// From one edited document straight to the next: every pair of neighbours in
// the table is a change between two documents that both differ from the base.
TEST(WarmEdit, EditsOneAfterAnotherAnsweredAsByAFreshLinter) {
  linter::Linter warm = general();
  check(warm, kBase);
  for (const Edit& edit : edits()) {
    Texts texts = kBase;
    edit.apply(texts);
    linter::Linter fresh = general();
    EXPECT_EQ(check(warm, texts), check(fresh, texts)) << edit.what;
  }
}

// Many small edits in a row, drawn with a fixed seed: lines copied in,
// deleted, changed, split, joined and swapped anywhere in the document.
TEST(WarmEdit, RandomEditsInARowAnsweredAsByAFreshLinter) {
  std::mt19937 random(16);
  // The generator's sequence is fixed by the C++ standard and a plain remainder keeps it so, which
  // makes a failing step repeatable. n must not be zero.
  const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  linter::Linter warm = general();
  Texts texts = kBase;
  check(warm, texts);
  for (int step = 0; step < 40; ++step) {
    const std::size_t at = texts.empty() ? 0 : below(texts.size());
    std::string what;
    // Under three lines the step is forced to be a copy. Deleting and joining therefore start from
    // at least three, and the document never drops below two.
    switch (texts.size() < 3 ? 0 : below(6)) {
      case 0:
        what = "copy";
        texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at), kBase[below(kBase.size())]);
        break;
      case 1:
        what = "delete";
        texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(at));
        break;
      case 2:
        what = "change";
        texts[at] += below(2) == 0 ? "○" : "及び";
        break;
      case 3:
        what = "join";
        // The last line has nothing to join with; the text then stays as it was and is still
        // compared, as an unchanged document.
        if (at + 1 < texts.size()) {
          texts[at] += "\n" + texts[at + 1];
          texts.erase(texts.begin() + static_cast<std::ptrdiff_t>(at) + 1);
        }
        break;
      case 4: {
        what = "split";
        // Cuts at the first line feed only, the reverse of a join; a text without one is left
        // alone.
        const std::size_t lf = texts[at].find('\n');
        if (lf != std::string::npos) {
          std::string rest = texts[at].substr(lf + 1);
          texts[at].resize(lf);
          texts.insert(texts.begin() + static_cast<std::ptrdiff_t>(at) + 1, std::move(rest));
        }
        break;
      }
      default:
        what = "swap";
        // Both positions may be the same, which leaves the document unchanged.
        std::swap(texts[at], texts[below(texts.size())]);
        break;
    }
    linter::Linter fresh = general();
    // Changes build up from step to step, so the run stops at the first difference and reports the
    // step, the kind of edit and the position.
    ASSERT_EQ(check(warm, texts), check(fresh, texts)) << "step " << step << ": " << what << " at " << at;
  }
}

TEST(WarmEdit, AOneLineEditSummarisesOnlyThatLine) {
  linter::Linter linter = general();
  check(linter, kBase);
  const std::size_t rules = 4;  // the Japanese store's block-wise rules
  Texts edited = kBase;
  edited[5] += "（改）";
  check(linter, edited);
  // One changed line times four rules gives 4. The summaries that the first check needed for the
  // whole document are not part of this count.
  EXPECT_EQ(linter.engine().ja().summaries_made(), rules);
  // The edited line is Japanese, so the English store has nothing new to summarise.
  EXPECT_EQ(linter.engine().en().summaries_made(), 0u);
}

}  // namespace
