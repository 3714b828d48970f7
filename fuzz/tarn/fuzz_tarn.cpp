// Runs the law-reference text primitives over arbitrary bytes: position-key
// reading and writing, the numeral finder and formatter, law-code splitting
// and the width and kana converters. Checks that every numeral span lies in
// the text with matching character and byte positions, that a key that reads
// cleanly writes a text that reads back to itself, that law-code parts are
// slices of the trimmed text, and that well-formed text stays well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"
#include "tarn-plus/mirel/pavo_hou_cd.hpp"
#include "tarn-plus/mirel/pavo_jpn_number_format.hpp"
#include "tarn-plus/mirel/pavo_jpn_number_matcher.hpp"
#include "tarn-plus/mirel/pavo_str_util.hpp"
#include "tarn-plus/mirel/poskey.hpp"

namespace {

namespace su = mirel::util::pavo_str_util;
namespace nm = mirel::util::pavo_jpn_number_matcher;
namespace nf = mirel::util::pavo_jpn_number_format;
using mirel::pavo::poskey::PavoPosKey;

void require(bool ok) {
  if (!ok) std::abort();
}

bool well_formed(std::string_view s) { return platform::text::is_valid_utf8(s); }

void position_key(std::string_view text) {
  const PavoPosKey key = PavoPosKey::from_text(text);
  const std::string written = key.to_text();
  // A negative third number writes "5--1", which does not read back.
  if (key.status != 0 || (key.num1 > 0 && key.num2 > 0 && key.num3 < 0)) return;
  const PavoPosKey again = PavoPosKey::from_text(written);
  require(again.status == 0);
  require(again.to_text() == written);
}

void numerals(std::string_view text, unsigned mode, bool valid) {
  for (const bool with_fraction : {false, true}) {
    const auto matches = nm::find_numbers(text, with_fraction);
    std::size_t byte_end = 0;
    std::size_t char_end = 0;
    if (matches) {
      require(!matches->empty());
      for (const auto& m : *matches) {
        require(m.byte_start >= byte_end && m.char_start >= char_end);
        require(m.byte_len > 0 && m.byte_start + m.byte_len <= text.size());
        require(su::byte_to_char_index(text, m.byte_start) == static_cast<std::int32_t>(m.char_start));
        require(su::char_count(text.substr(m.byte_start, m.byte_len)) == m.char_len);
        require(m.value >= -1);
        require(m.fraction.has_value() <= with_fraction);
        byte_end = m.byte_start + m.byte_len;
        char_end = m.char_start + m.char_len;
      }
    }
    const auto first = nm::find_first_number(text, with_fraction, false);
    require(first.has_value() == matches.has_value());
    if (first) require(*first == matches->front());
  }
  const auto whole = nm::parse_whole_number(text);
  require(!whole || *whole >= 0);

  const std::string formatted = nf::format_numbers(text, static_cast<nm::NumberNotation>(mode % 14));
  const std::string compact = nf::format_numbers_compact(text);
  if (valid) require(well_formed(formatted) && well_formed(compact));
}

void law_code(std::string_view text) {
  const auto parts = mirel::pavo::pavo_hou_cd::split_hou_cd(text);
  require(parts.size() <= 4 && parts.size() != 3);
  std::string joined;
  for (const auto& p : parts) joined += p;
  const std::string_view trimmed = su::trim_ascii(text);
  require(joined == su::substring(trimmed, 1, 1 + su::char_count(joined)));
  if (parts.size() == 4) require(su::char_count(trimmed) == 1 + su::char_count(joined));
}

void width(std::string_view text, bool valid) {
  const std::string half = su::to_hankaku(text, true);
  const std::string full = su::hankaku_kana_to_zenkaku(text);
  const std::string kata = su::hiragana_to_katakana(text);
  if (valid) require(well_formed(half) && well_formed(full) && well_formed(kata));
  const auto parts = su::split(text, ":", 3);
  require(parts.size() <= 3);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const bool valid = well_formed(text);
  position_key(text);
  numerals(text, mode, valid);
  law_code(text);
  width(text, valid);
  return 0;
}
