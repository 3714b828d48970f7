// Builders of expected numberings and the check of found references, shared
// by the English and Japanese matcher tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "numbering-matcher/types.hpp"

namespace numbering_matcher::test_numberings {

inline NumberingElement el(std::string_view text, std::int32_t num) { return {std::string(text), num}; }

inline NumberingBranch branch(std::string_view text, std::int32_t num, bool is_jou,
                              std::optional<NumberingElement> sub = std::nullopt) {
  return {el(text, num), std::move(sub), is_jou};
}

inline Numbering num(std::optional<NumberingBranch> jou, std::optional<NumberingBranch> kou = std::nullopt,
                     std::optional<NumberingBranch> gou = std::nullopt) {
  return {std::move(jou), std::move(kou), std::move(gou)};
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

}  // namespace numbering_matcher::test_numberings
