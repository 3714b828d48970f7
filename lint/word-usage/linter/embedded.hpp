// The built-in word-usage rule sources (data/word-usage): the base
// definitions, and the rules joined from their files in name order.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace word_usage::linter {

struct EmbeddedRuleFile {
  std::string_view name;  // the file's name within data/word-usage/rules
  std::string_view text;
  std::size_t offset;     // where the file starts within embedded_rules()
};

std::string_view embedded_base();
// The rule files joined into one source (built once, then shared).
std::string_view embedded_rules();
std::span<const EmbeddedRuleFile> embedded_rule_files();

}  // namespace word_usage::linter
