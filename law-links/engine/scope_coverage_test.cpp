/*
 * Checks the run arithmetic on fixed cases and the index on random ones. The random tests use a
 * second, direct way to the same answer as their measure: scopes_cover asked at each paragraph for
 * the runs, and compare_provisions for the numbers the index sorts by. RandomDocument supplies
 * both the documents and the scopes from one seeded generator, so a failure is repeated by its
 * seed. Its keys draw from very few values, so that scopes often hit paragraphs.
 */
#include "law-links/engine/scope_coverage.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "law-links/engine/defined_abbreviations.hpp"
#include "law-links/engine/position.hpp"

namespace law_links::parser {
namespace {

using ParagraphRun = scope_coverage::Run;

// Flattening to a set makes the comparison independent of how the paragraphs are split into runs.
std::set<std::size_t> paragraphs_of(const std::vector<ParagraphRun>& runs) {
  std::set<std::size_t> out;
  for (const ParagraphRun& r : runs)
    for (std::size_t j = r.first; j <= r.last; ++j) out.insert(j);
  return out;
}

TEST(ScopeCoverage, RunsJoinedAndTakenOut) {
  // Covers unsorted input, touching runs (0..1 with 2..3) and overlapping ones (5..6 with 6..7),
  // while 9..9 stays apart because 8 is missing.
  EXPECT_EQ(scope_coverage::merged({{5, 6}, {0, 1}, {2, 3}, {9, 9}, {6, 7}}),
            (std::vector<ParagraphRun>{{0, 3}, {5, 7}, {9, 9}}));
  EXPECT_TRUE(scope_coverage::merged({}).empty());
  struct Case {
    std::vector<ParagraphRun> runs, taken_out, want;
  };
  // In turn: holes inside one run, one hole across two runs, a run removed whole, nothing taken
  // out, and both edges cut off.
  const std::vector<Case> cases = {
      {{{0, 9}}, {{2, 3}, {5, 5}}, {{0, 1}, {4, 4}, {6, 9}}},
      {{{0, 3}, {6, 9}}, {{2, 7}}, {{0, 1}, {8, 9}}},
      {{{2, 4}}, {{0, 9}}, {}},
      {{{0, 0}, {4, 5}}, {}, {{0, 0}, {4, 5}}},
      {{{0, 5}}, {{0, 0}, {5, 5}}, {{1, 4}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(scope_coverage::without(cases[i].runs, cases[i].taken_out), cases[i].want) << "case " << i;
}

// Random documents (keys of every kind, in any order, main and
// supplementary, headings pointed to or not) and random resolved scopes: the
// runs cover exactly the paragraphs the scope judged at each paragraph covers.
class RandomDocument {
 public:
  explicit RandomDocument(unsigned seed) : random_(seed) {}

  // Two thirds of the keys get hL30, and one sixth each sL30 and kL30.
  std::string part() { return pick(3) == 0 ? (pick(2) == 0 ? "sL30" : "kL30") : "hL30"; }
  // Gives 0 half of the time and 1 or 2 a quarter each, so equal numbers are common.
  std::string small() { return std::to_string(pick(4) == 0 ? 0 : pick(3)); }
  std::string rare() { return std::to_string(pick(6) == 0 ? 1 : 0); }
  std::string heading_detail() {
    return rare() + ".0.0-" + small() + "." + rare() + ".0-" + small() + ".0.0-" + rare() + ".0-0.0";
  }
  std::string provision_detail() {
    // Thirteen numbers in all, the first four being the article's: 4 + 2 + 3 + 4 across the
    // groups.
    return small() + "." + rare() + ".0.0-" + small() + ".0-" + small() + "." + rare() + ".0-" + rare() + "-" + rare() +
           "-0-0";
  }
  std::string key() {
    // Of nine draws, one gives no key, two a heading, one a caption, one the supplementary part as
    // a whole, and the remaining four a provision.
    switch (pick(9)) {
      case 0: return "";
      case 1:
      case 2: return "h:" + part() + ":::1:" + heading_detail();
      case 3: return "h:" + part() + ":::3:別表第" + small();
      case 4: return "h:s:::0:";
      default: return "h:" + part() + ":::2:" + provision_detail();
    }
  }
  std::vector<ParagraphInfo> document(std::size_t n) {
    std::vector<ParagraphInfo> doc(n);
    // Until a heading has been drawn this points at paragraph 0, whatever kind of key that has.
    std::size_t heading = 0;
    for (std::size_t j = 0; j < n; ++j) {
      doc[j].index = j;
      TextParagraph t;
      t.position_key = key();
      if (t.position_key.find(":::1:") != std::string::npos) heading = j;
      doc[j].paragraph = t;
      switch (pick(5)) {
        case 0: break;
        // The draw reaches n + 1, so an index can lie past the end of the document and must be
        // treated as no heading.
        case 1: doc[j].heading_index = pick(static_cast<unsigned>(n) + 2); break;
        default: doc[j].heading_index = heading;
      }
    }
    return doc;
  }
  ProvisionLevel provision_level() { return static_cast<ProvisionLevel>(pick(8)); }
  HeadingLevel heading_level() { return static_cast<HeadingLevel>(pick(6)); }
  Scope scope() {
    Scope s;
    if (pick(2) == 0) {
      s.pos = key();
      s.provision_level = provision_level();
      s.heading_level = heading_level();
      // The suffix 各号 is what add_runs looks for to restrict a scope to items.
      if (pick(4) == 0) s.scope_text = "この条各号";
    } else {
      s.pos_from = key();
      // One range in eight has no end, and must cover nothing.
      s.pos_to = pick(8) == 0 ? "" : key();
      if (pick(2) == 0) {
        defined_abbreviations::set_range_levels(s);
      } else {
        // The levels of the two ends are drawn independently, which reaches the branch where the
        // ends are compared in different orders.
        s.provision_level_from = provision_level();
        s.provision_level_to = provision_level();
        s.heading_level_from = heading_level();
        s.heading_level_to = heading_level();
      }
    }
    return s;
  }
  // Needs n of at least 1, since n - 1 would wrap at 0. The standard fixes the engine's sequence
  // but not the distribution's mapping, so a seed stands for the same document only under the same
  // standard library.
  unsigned pick(unsigned n) { return std::uniform_int_distribution<unsigned>(0, n - 1)(random_); }

 private:
  std::mt19937 random_;
};

TEST(ScopeCoverage, RunsMatchTheScopeJudgedAtEveryParagraph) {
  for (unsigned seed = 1; seed <= 300; ++seed) {
    RandomDocument random(seed);
    const auto doc = random.document(1 + random.pick(40));
    // One index serves all forty scopes, so orders built for one scope are reused by later ones.
    // It only views doc, which therefore has to outlive it.
    scope_coverage::Index index(doc);
    for (int k = 0; k < 40; ++k) {
      const Scope s = random.scope();
      std::vector<ParagraphRun> runs;
      index.add_runs(s, runs);
      std::set<std::size_t> want;
      for (std::size_t j = 0; j < doc.size(); ++j)
        if (defined_abbreviations::scopes_cover({s}, {doc, j})) want.insert(j);
      ASSERT_EQ(paragraphs_of(scope_coverage::merged(runs)), want)
          << "seed " << seed << " scope " << k << ": " << s.pos << " " << s.pos_from << " .. " << s.pos_to;
    }
  }
}

// The numbers the index sorts by compare as compare_provisions does.
TEST(ScopeCoverage, ComparedNumbersOrderAsArticleComparison) {
  RandomDocument random(7);
  for (int k = 0; k < 5000; ++k) {
    const auto a = numerals::position_key::PositionKey::from_text("h:hL30:::2:" + random.provision_detail());
    const auto b = numerals::position_key::PositionKey::from_text("h:hL30:::2:" + random.provision_detail());
    const ProvisionLevel level = random.provision_level();
    const auto x = position::provision_numbers_compared(*a.detail.provision(), level);
    const auto y = position::provision_numbers_compared(*b.detail.provision(), level);
    // Only the first count numbers take part, as in a bound of the index.
    const auto order = std::lexicographical_compare_three_way(x.numbers.begin(), x.numbers.begin() + x.count,
                                                              y.numbers.begin(), y.numbers.begin() + y.count);
    const std::int32_t d = position::compare_provisions(*a.detail.provision(), *b.detail.provision(), level);
    // Agreement on "less" and on "equal" together implies agreement on "greater".
    ASSERT_EQ(order < 0, d < 0) << a.to_text() << " " << b.to_text();
    ASSERT_EQ(order == 0, d == 0) << a.to_text() << " " << b.to_text();
  }
}

}  // namespace
}  // namespace law_links::parser
