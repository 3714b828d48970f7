// Block parsing, heading numbers, character spans and language detection over
// arbitrary bytes: no crash, and the documented invariants hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lint/shared/heading_numbers.hpp"
#include "lint/core/lint.hpp"
#include "lint/core/parse.hpp"
#include "lint/core/simple_tokenizer.hpp"

namespace core = lint_core;

namespace {

// Texts reach the linters from JSON, so they are valid UTF-8; tokenizers may
// split invalid bytes anywhere.
bool valid_utf8(const std::string& s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::uint8_t mask = core::detect_language(text);
  if (mask < 1 || mask > 3) std::abort();

  static core::testing::SimpleTokenizer tokenizer("fuzz");
  std::vector<std::string> texts{text};
  std::vector<std::uint8_t> masks{static_cast<std::uint8_t>(flags & 3)};
  const core::Language language = (flags & 4) ? core::Language::En : core::Language::Ja;
  auto document = core::parse::parse_blocks(texts, masks, tokenizer, language, (flags & 8) != 0);
  if (!document.ok() || document->blocks.size() != 1) std::abort();

  if (!valid_utf8(text)) return 0;
  std::uint64_t offset = 0;
  for (const core::Line& line : document->blocks[0]->lines) {
    if (line.text.find('\n') != std::string::npos) std::abort();
    if (line.heading_number) {
      auto [start, end] = *line.heading_number;
      if (start > end || end > line.text.size()) std::abort();
    }
    for (const core::Token& token : line.tokens) {
      // Token boundaries are character boundaries, so char_span accepts them.
      core::Span span = core::char_span(line.text, {0, token.byte_start, token.byte_end}, offset);
      if (span.start != offset + token.char_start || span.end < span.start) std::abort();
    }
    offset += core::char_count(line.text) + 1;
  }
  return 0;
}
