/*
 * Records the positions of a document in trees and sets, and answers whether a key names one of
 * them. Both add and check pick the store by detail kind and part letter, so their branches must
 * stay in step. Article and heading details are split at "-" into groups that form a path from the
 * root; a path's beginnings count as present too, so registering a paragraph also makes its
 * article exist. Free text is compared whole after its numbers are normalised. Keys have to be
 * added before they can be found.
 */
#include "law-links/engine/target_checker.hpp"

#include <vector>

#include "law-links/engine/position.hpp"
#include "law-links/numerals/number_format.hpp"
#include "platform/text/ascii.hpp"

namespace law_links::target_checker {

namespace {

using numerals::position_key::PositionKey;
using Tree = TargetChecker::Tree;

// The detail text as the key's text form carries it: its sixth ":" part.
std::string detail_text(const PositionKey& key) {
  const std::string text = key.to_text();
  std::size_t start = 0;
  for (int part = 0; part < 5; ++part) {
    const std::size_t colon = text.find(':', start);
    if (colon == std::string::npos) return {};
    start = colon + 1;
  }
  const std::size_t end = text.find(':', start);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string_view> groups_of(std::string_view detail) {
  // The views point into `detail`, so its string must outlive them. There is at least one group in
  // the result; an empty detail yields a single empty one.
  std::vector<std::string_view> groups;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dash = detail.find('-', start);
    groups.push_back(detail.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start));
    if (dash == std::string_view::npos) return groups;
    start = dash + 1;
  }
}

bool all_zeros(std::string_view group) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = group.find('.', start);
    const auto element = group.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    if (platform::text::trim_ascii_white_space_except_vertical_tab(element) != "0") return false;
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

void insert(Tree& root, std::string_view detail) {
  auto groups = groups_of(detail);
  while (groups.size() > 1 && all_zeros(groups.back())) groups.pop_back();
  Tree* cur = &root;
  for (std::string_view g : groups) {
    auto& child = cur->children[std::string(g)];
    // A new map entry starts as a null pointer; an existing child is reused, so adding a key twice
    // changes nothing.
    if (!child) child = std::make_unique<Tree>();
    cur = child.get();
  }
}

// Whether the first `count` groups form a path from `root`.
bool walk(const Tree& root, const std::vector<std::string_view>& groups, std::size_t count) {
  const Tree* cur = &root;
  // A count above the number of groups is capped, and a count of 0 succeeds without looking at the
  // tree.
  for (std::size_t i = 0; i < count && i < groups.size(); ++i) {
    if (cur->children.empty()) return false;
    auto it = cur->children.find(std::string(groups[i]));
    if (it == cur->children.end()) return false;
    cur = it->second.get();
  }
  return true;
}

std::string normalised_free_text(std::string_view detail) {
  return numerals::number_format::format_numbers(
      detail, numerals::number_format::NumberNotation::FullWidthDigits);
}

}  // namespace

void TargetChecker::add(const PositionKey& key) {
  // The switch reads a single character, so a kind such as "22" must be turned away here or it
  // would pass for "2".
  if (key.detail_kind.size() != 1) return;
  switch (key.detail_kind[0]) {
    case '1':
      insert(heading_tree_, detail_text(key));
      break;
    case '2':
      if (key.part_letter == "s") {
        insert(original_supplementary_tree_, detail_text(key));
      } else if (key.part_letter == "k") {
        // The joined law code becomes the first group and thus the top level of this tree. With an
        // all-zero detail, insert trims everything but the code.
        insert(amendment_supplementary_tree_, key.law_code + "-" + detail_text(key));
      } else {
        insert(provision_tree_, detail_text(key));
      }
      break;
    case '3': {
      auto& set = free_text_map_[key.part_letter];
      std::string text = normalised_free_text(detail_text(key));
      if (!text.empty()) set.insert(std::move(text));
      break;
    }
    default:
      break;
  }
}

bool TargetChecker::check(const PositionKey& key) const {
  if (key.detail_kind.size() != 1) return false;
  switch (key.detail_kind[0]) {
    case '1': {
      if (key.detail.heading() == nullptr) return false;
      const std::string detail = detail_text(key);
      // Stops at the key's own level, since the zero groups after it were trimmed on insert and
      // would not be found.
      return walk(heading_tree_, groups_of(detail), static_cast<std::size_t>(position::heading_level_of(key)) + 1);
    }
    case '2': {
      const std::string detail = detail_text(key);
      const auto groups = groups_of(detail);
      if (key.part_letter == "k") {
        if (amendment_supplementary_tree_.children.empty()) return false;
        auto law = amendment_supplementary_tree_.children.find(key.law_code);
        if (law == amendment_supplementary_tree_.children.end()) return false;
        const ProvisionLevel level = position::provision_level_of(key);
        if (level == ProvisionLevel::None) return false;
        if (walk(*law->second, groups, static_cast<std::size_t>(level) + 1)) return true;
        // An all-zero detail means the law's supplementary provisions as a whole, for which the
        // law code found above is enough.
        for (std::string_view g : groups)
          if (!all_zeros(g)) return false;
        return true;
      }
      const Tree& tree = key.part_letter == "s" ? original_supplementary_tree_ : provision_tree_;
      const ProvisionLevel level = position::provision_level_of(key);
      if (level == ProvisionLevel::None) return false;
      return walk(tree, groups, static_cast<std::size_t>(level) + 1);
    }
    case '3': {
      if (free_text_map_.empty()) return false;
      auto it = free_text_map_.find(key.part_letter);
      if (it == free_text_map_.end()) return false;
      // Needs the same normalisation as add, so that ‹別表第１› and ‹別表第一› meet in one entry.
      return it->second.contains(normalised_free_text(detail_text(key)));
    }
    default:
      return false;
  }
}

}  // namespace law_links::target_checker
