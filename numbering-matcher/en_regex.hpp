// Compiled patterns of the English numbering and reference finder, each
// compiled once on first use, with the indexes of their named groups.
#pragma once

#include <array>
#include <cstddef>

#include "platform/regex/regex.hpp"

namespace numbering_matcher::en::regex {

enum class Group : std::size_t { kind, num, sub1, sub2, lead, roman, clause, label, inline_sub, letter, count };

struct Pattern {
  platform::regex::Pcre re;
  std::array<std::size_t, static_cast<std::size_t>(Group::count)> groups{};
  // Index of a named group (an index no match has when the pattern lacks it).
  std::size_t operator[](Group g) const { return groups[static_cast<std::size_t>(g)]; }
};

const Pattern& article_heading();
const Pattern& decimal_heading();
const Pattern& letter_heading();
const Pattern& reference();
const Pattern& number_continuation();
const Pattern& roman_reference();
const Pattern& roman_continuation();
const Pattern& clause_of_section();
const Pattern& attachment_label();
const Pattern& section_sign_reference();
const Pattern& this_article();
const Pattern& preceding_article();
const Pattern& following_article();
const Pattern& same_article();

}  // namespace numbering_matcher::en::regex
