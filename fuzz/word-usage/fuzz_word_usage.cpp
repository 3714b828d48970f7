// Lexer, parser and compiler of the word-usage rule language over arbitrary
// bytes: no crash, no hang, every token moves the lexer on, every error entry
// lies inside the text, and every compiled id belongs to its arena.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "lint/word-usage/rule-language/environment.hpp"
#include "lint/word-usage/rule-language/lexer.hpp"
#include "lint/word-usage/rule-language/parser.hpp"

namespace rule_language = word_usage::rule_language;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  rule_language::Lexer lexer(text);
  std::uint64_t last = 0;
  bool first = true;
  for (;;) {
    const rule_language::Token t = lexer.next_token();
    if (t.pos > text.size()) std::abort();
    if (t.kind == rule_language::TokenKind::Eof) break;
    // Every token but EOF takes at least one byte.
    if (!first && t.pos <= last) std::abort();
    first = false;
    last = t.pos;
  }

  const auto items = rule_language::RuleParser(text).parse_items();
  for (const auto& item : items) {
    if (const auto* e = std::get_if<rule_language::ItemError>(&item)) {
      if (e->start > e->end || e->end > text.size()) std::abort();
      (void)e->error.display();
    }
  }

  const auto env = rule_language::Environment::compile("", items);
  for (const auto& rule : env.message_rules) {
    if (!env.scopes.arena->contains(rule.parser)) std::abort();
  }
  for (const auto& id : env.phrase_ids) {
    if (!env.scopes.arena->contains(id)) std::abort();
  }
  return 0;
}
