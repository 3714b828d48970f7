// Bytes as a rule file (decoded, and when it decodes, compiled and checked
// over a few lines), and as pattern text (every way a pattern becomes a
// source, compiled, and run over a line made from the same bytes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "lint/prh-lint/prh_lint.hpp"

namespace {

void check_lines(prh_lint::PrhLint& lint, std::string_view extra) {
  lint_core::LintContext context;
  lint.reset();
  for (std::string_view text : {std::string_view("pdfとPDFとＰＤＦ、第1条の3個"), extra}) {
    lint_core::Line line;
    line.text = std::string(text);
    lint_core::Token token;
    token.byte_start = 0;
    token.byte_end = line.text.size() / 2;
    line.tokens.push_back(token);
    if (!lint.check_line(context, line)) return;
  }
  (void)lint.check_document_end(context);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 3) {
    case 0: {
      auto rules = prh_lint::decode_rules(input);
      if (!rules || rules->rules.size() > 64) return 0;
      auto lint = prh_lint::PrhLint::create(std::move(*rules));
      if (lint) check_lines(*lint.value(), "abc あいう 123");
      break;
    }
    case 1:
    case 2: {
      auto rules = prh_lint::decode_rules("{\"rules\":[]}");
      prh_lint::ProofreadItem item;
      if (data[0] % 3 == 1) {
        // The bytes as the pattern and as the correction: "$n" in them asks
        // for the pattern's own groups.
        item.pattern = std::string(input);
        item.expected = std::string(input);
      } else {
        item.expected = std::string(input);
      }
      item.regexp_must_empty = "$1";
      rules->rules.push_back(item);
      (void)prh_lint::pattern_source(input);
      (void)prh_lint::expected_pattern(input);
      auto lint = prh_lint::PrhLint::create(std::move(*rules));
      if (lint) check_lines(*lint.value(), input);
      break;
    }
  }
  return 0;
}
