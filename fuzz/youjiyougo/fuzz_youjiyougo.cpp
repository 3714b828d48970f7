// Lexer and parser of the word-usage rule language over arbitrary bytes: no
// crash, no hang, every token moves the lexer on, and every error entry lies
// inside the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "lint/youjiyougo/dsl/lexer.hpp"
#include "lint/youjiyougo/dsl/parser.hpp"

namespace dsl = youjiyougo_dsl;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  dsl::Lexer lexer(text);
  std::uint64_t last = 0;
  bool first = true;
  for (;;) {
    const dsl::Token t = lexer.next_token();
    if (t.pos > text.size()) std::abort();
    if (t.kind == dsl::TokenKind::Eof) break;
    // Every token but EOF takes at least one byte.
    if (!first && t.pos <= last) std::abort();
    first = false;
    last = t.pos;
  }

  const auto items = dsl::RuleParser(text).parse_items();
  for (const auto& item : items) {
    if (const auto* e = std::get_if<dsl::ItemError>(&item)) {
      if (e->start > e->end || e->end > text.size()) std::abort();
      (void)e->error.display();
    }
  }
  return 0;
}
