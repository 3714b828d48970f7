// Our XML scanner against expat: whenever the scanner accepts a text, expat
// accepts it too and builds the same tree (nodes, namespaces, tags, kept
// attributes, texts, source ranges). The scanner may decline any text; expat
// then decides, as the reader does.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "ooxml-parser/dom_build.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace dom = ooxml_parser::dom;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto scanned = dom::detail::scan(text);
  if (!scanned) return 0;
  auto reference = dom::detail::parse_with_expat(text);
  if (!reference) {
    std::fprintf(stderr, "the scanner accepts a text expat refuses: %s\n", reference.error().c_str());
    std::abort();
  }
  if (!same_tree(*scanned, *reference)) {
    std::fprintf(stderr, "the scanner and expat build different trees\n");
    std::abort();
  }
  return 0;
}
