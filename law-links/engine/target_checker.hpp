// Which positions a document really has, learnt from the position keys of
// its paragraphs, so that a link's target key can be tested against them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "law-links/numerals/position_key.hpp"

namespace law_links::target_checker {

class TargetChecker {
 public:
  TargetChecker() = default;
  TargetChecker(TargetChecker&&) noexcept = default;
  TargetChecker& operator=(TargetChecker&&) noexcept = default;

  // Registers the position the key names (headings, articles of the main or
  // supplementary provisions, free-text positions); other kinds are ignored.
  void add(const numerals::position_key::PositionKey& key);
  // Whether the position the key names was registered.
  bool check(const numerals::position_key::PositionKey& key) const;

  // A tree of position groups: each level maps a group text to its children.
  struct Tree {
    std::unordered_map<std::string, std::unique_ptr<Tree>> children;
  };

 private:
  Tree provision_tree_;
  Tree original_supplementary_tree_;
  Tree amendment_supplementary_tree_;  // first level: the law code
  Tree heading_tree_;
  std::unordered_map<std::string, std::unordered_set<std::string>> free_text_map_;
};

}  // namespace law_links::target_checker
