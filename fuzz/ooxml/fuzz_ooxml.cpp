// Any text handed to the document reader either reads or fails with an error;
// it never crashes, and a read document always writes as JSON.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "ooxml-parser/json.hpp"
#include "ooxml-parser/parse.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto result = ooxml_parser::parse(text);
  if (result.ok()) {
    std::string out;
    ooxml_parser::write_json(out, result.value());
  }
  return 0;
}
