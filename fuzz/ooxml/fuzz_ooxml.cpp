// Any text handed to the document reader either reads or fails with an error;
// it never crashes, and a read document always writes as JSON. Read a body
// item at a time and written piece by piece, it gives the same JSON text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ooxml-parser/json.hpp"
#include "ooxml-parser/parse.hpp"
#include "ooxml-parser/reader.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = ooxml_parser::parse(text);
  auto reader = ooxml_parser::DocumentReader::open(text);
  if (result.ok() != reader.ok()) __builtin_trap();
  if (!result.ok()) {
    if (result.error().message() != reader.error().message()) __builtin_trap();
    return 0;
  }
  std::string whole;
  ooxml_parser::write_json(whole, result.value());
  std::string pieces;
  ooxml_parser::write_json_begin(pieces);
  bool first = true;
  const ooxml_parser::DocumentReader::Sink sink = [&](ooxml_parser::OoxmlParagraph& p) {
    ooxml_parser::write_json_paragraph(pieces, p, first);
    first = false;
  };
  while (reader.value().read(1, sink)) {
  }
  ooxml_parser::write_json_end(pieces, reader.value().toc_ranges(), reader.value().indent_groups());
  if (pieces != whole) __builtin_trap();
  return 0;
}
