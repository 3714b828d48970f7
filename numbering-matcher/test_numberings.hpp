// Builders of expected numberings and the checks of found and classified
// references, shared by the English and Japanese matcher tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::test_numberings {

inline NumberingElement el(std::string_view text, std::int32_t num) { return {std::string(text), num}; }

inline NumberingBranch branch(std::string_view text, std::int32_t num, bool is_article,
                              std::optional<NumberingElement> sub = std::nullopt) {
  return {el(text, num), std::move(sub), is_article};
}

inline Numbering num(std::optional<NumberingBranch> article, std::optional<NumberingBranch> paragraph = std::nullopt,
                     std::optional<NumberingBranch> item = std::nullopt) {
  return {std::move(article), std::move(paragraph), std::move(item)};
}

// An expected reference: its numbering and where it stands.
struct Ref {
  Numbering numbering;
  OffsetRange range;
};

// A text and the references expected in it.
struct RefCase {
  std::string_view text;
  std::vector<Ref> want;
};

// The same read with the numbering of the paragraph it stands in.
struct RefInContextCase {
  std::string_view text;
  const Numbering* ctx;
  std::vector<Ref> want;
};

// The references found in `text` are those of `want`, in order.
inline void expect_refs(std::string_view text, const std::vector<ReferenceHit>& found, const std::vector<Ref>& want) {
  ASSERT_EQ(found.size(), want.size()) << text;
  for (std::size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].numbering, want[i].numbering) << text << " hit " << i;
    EXPECT_EQ(found[i].range, want[i].range) << text << " hit " << i;
  }
}

// An expected classified reference: its numbering, where it stands, and how
// it is classified.
struct Classified {
  Numbering numbering;
  OffsetRange range;
  ReferenceKind kind;
  Confidence confidence;
  std::string_view reason;
  OffsetRange evidence;
};

// A text with the request's terms, the classified references expected in it,
// and how many references the strict search finds.
struct ClassificationCase {
  std::string_view text;
  std::vector<std::string> terms;
  std::vector<Classified> want;
  std::size_t strict_hits;
};

using ClassifyFn = std::vector<ClassifiedReferenceHit> (*)(std::string_view, const Numbering*,
                                                           std::span<const std::string>);
using FindStrictFn = std::vector<ReferenceHit> (*)(std::string_view, const Numbering*, std::span<const std::string>);

// Each case's text, read without a paragraph numbering, is classified as
// expected, and the strict search finds the expected number of references.
inline void expect_classifications(const std::vector<ClassificationCase>& cases, ClassifyFn classify,
                                   FindStrictFn find_strict) {
  for (const ClassificationCase& c : cases) {
    const std::vector<ClassifiedReferenceHit> got = classify(c.text, nullptr, c.terms);
    EXPECT_EQ(got.size(), c.want.size()) << c.text;
    for (std::size_t i = 0; i < got.size() && i < c.want.size(); ++i) {
      const Classified& w = c.want[i];
      EXPECT_EQ(got[i].hit.numbering, w.numbering) << c.text << " hit " << i;
      EXPECT_EQ(got[i].hit.range, w.range) << c.text << " hit " << i;
      EXPECT_EQ(got[i].classification, (ReferenceClassification{w.kind, w.confidence, w.reason, w.evidence}))
          << c.text << " hit " << i;
    }
    EXPECT_EQ(find_strict(c.text, nullptr, c.terms).size(), c.strict_hits) << c.text;
  }
}

}  // namespace numbering_matcher::test_numberings
