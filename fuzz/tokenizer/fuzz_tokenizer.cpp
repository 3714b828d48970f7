// The service's Japanese tokenizer, built on the embedded IPA dictionary as
// the linters build it, over arbitrary lines. Whatever the bytes, it fails
// with an error value or returns tokens that lie in order on character
// boundaries of the line, numbered from 0, each surface the bytes it covers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lint/tokenizer/lattice/japanese_tokenizer.hpp"
#include "nima-server/lint_state.hpp"
#include "platform/text/utf8.hpp"

namespace {

bool char_boundary(std::string_view s, std::uint64_t at) {
  return at == s.size() || (static_cast<unsigned char>(s[at]) & 0xC0) != 0x80;
}

std::uint64_t chars_before(std::string_view s, std::uint64_t at) {
  std::uint64_t n = 0;
  for (std::uint64_t i = 0; i < at; ++i) n += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  static auto tokenizer = [] {
    auto t = tokenizer_lattice::JapaneseTokenizer::from_borrowed_dictionary_bytes(
        nima_server::lint_state::japanese_dictionary());
    if (!t) std::abort();
    return std::move(t).value();
  }();
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  bool valid = true;
  for (std::size_t i = 0; i < line.size();) {
    char32_t cp = 0;
    std::size_t len = 0;
    if (!platform::text::decode_utf8(line, i, cp, len)) {
      valid = false;
      break;
    }
    i += len;
  }
  auto result = tokenizer->tokenize(line);
  if (!result) return 0;
  std::uint64_t end = 0;
  std::uint64_t index = 0;
  for (const auto& token : *result) {
    if (token.index != index++) std::abort();
    if (token.byte_start < end || token.byte_end < token.byte_start || token.byte_end > line.size()) std::abort();
    if (token.word && token.surface_text() != line.substr(token.byte_start, token.byte_end - token.byte_start))
      std::abort();
    if (valid) {
      // On UTF-8 lines, boundaries fall between characters.
      if (!char_boundary(line, token.byte_start) || !char_boundary(line, token.byte_end)) std::abort();
      if (token.char_start != chars_before(line, token.byte_start)) std::abort();
    }
    end = token.byte_end;
  }
  return 0;
}
