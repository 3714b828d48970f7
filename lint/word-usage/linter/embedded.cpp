/*
 * Joins the built-in rule files into one string on first use and hands out views of it, of its
 * per-file table and of the base definitions. String and table live in one function-local static,
 * so the addresses stay the same from call to call.
 */
#include "lint/word-usage/linter/embedded.hpp"

#include <string>
#include <vector>

#include "lint/word-usage/linter/embedded_rule_files.hpp"

namespace word_usage::linter {

namespace {

struct JoinedRules {
  std::vector<EmbeddedRuleFile> files;
  std::string text;

  JoinedRules() {
    std::size_t size = 0;
    for (const auto& file : embedded_data::kRuleFiles) size += file.text().size();
    text.reserve(size);
    files.reserve(std::size(embedded_data::kRuleFiles));
    for (const auto& file : embedded_data::kRuleFiles) {
      std::string_view bytes = file.text();
      // The size is read before the append, so files of 10 and 5 bytes get offsets 0 and 10.
      files.push_back({file.name, bytes, text.size()});
      text.append(bytes);
    }
  }
};

const JoinedRules& joined() {
  static const JoinedRules rules;
  return rules;
}

}  // namespace

std::string_view embedded_base() { return embedded_data::base(); }

std::string_view embedded_rules() { return joined().text; }

std::span<const EmbeddedRuleFile> embedded_rule_files() { return joined().files; }

}  // namespace word_usage::linter
