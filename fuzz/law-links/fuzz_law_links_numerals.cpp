// Runs the law-reference text primitives over arbitrary bytes: position-key
// reading and writing, the numeral finder and formatter, law-code splitting,
// the width and kana converters, the order series and their patterns, the
// heading-position parser (plain and with level limits), the date matcher and
// the promulgation-statement reader. Checks that every numeral, date and
// notation span lies in the text with matching character and byte positions,
// that a key that reads cleanly writes a text that reads back to itself, that
// an order label writes a text that reads back to its value, that law-code
// parts and statement texts are slices of the text, and that well-formed text
// stays well-formed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/numerals/date_matcher.hpp"
#include "law-links/numerals/glyph_series.hpp"
#include "law-links/numerals/law_code.hpp"
#include "law-links/numerals/number_format.hpp"
#include "law-links/numerals/number_matcher.hpp"
#include "law-links/numerals/order_pattern.hpp"
#include "law-links/numerals/position_key.hpp"
#include "law-links/numerals/position_notation.hpp"
#include "law-links/numerals/promulgation_statement.hpp"
#include "law-links/numerals/text_util.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

namespace {

namespace text_util = numerals::text_util;
namespace nm = numerals::number_matcher;
namespace nf = numerals::number_format;
using numerals::position_key::PositionKey;
namespace order_series = numerals::order_series;
namespace order_pattern = numerals::order_pattern;
namespace glyph_series = numerals::glyph_series;
namespace position_notation = numerals::position_notation;
namespace date_matcher = numerals::date_matcher;
namespace promulgation_statement = numerals::promulgation_statement;

void require(bool ok) {
  // Unlike assert, this stays active when NDEBUG is defined, and the abort is what the fuzzer
  // records as a finding.
  if (!ok) std::abort();
}

bool well_formed(std::string_view s) { return platform::text::is_valid_utf8(s); }

void position_key(std::string_view text) {
  const PositionKey key = PositionKey::from_text(text);
  // Compared before the status is looked at, so the kind lookup must agree with the full reader
  // even on text that does not read cleanly.
  require(PositionKey::detail_kind_of(text) == key.detail_kind);
  // Writing is also tried for keys with a non-zero status. It must cope with them, although the
  // text is then not compared.
  const std::string written = key.to_text();
  // A negative third number writes "5--1", which does not read back.
  if (key.status != 0 || (key.num1 > 0 && key.num2 > 0 && key.num3 < 0)) return;
  const PositionKey again = PositionKey::from_text(written);
  require(again.status == 0);
  // The second text is compared with the first, not with the input, because the input may spell
  // the same key differently.
  require(again.to_text() == written);
}

void number_readers(std::string_view text, unsigned mode, bool valid) {
  for (const bool with_fraction : {false, true}) {
    const auto matches = nm::find_numbers(text, with_fraction);
    // Both ends restart for each setting of with_fraction, as each search begins again at the
    // start of the text.
    std::size_t byte_end = 0;
    std::size_t char_end = 0;
    if (matches) {
      // Finding nothing is reported as no value, never as an empty list; the call to front() below
      // relies on this.
      require(!matches->empty());
      for (const auto& m : *matches) {
        // Matches come in text order without overlapping, though one may begin exactly where the
        // last ended.
        require(m.byte_start >= byte_end && m.char_start >= char_end);
        require(m.byte_len > 0 && m.byte_start + m.byte_len <= text.size());
        // Bytes and characters are counted separately and must name the same place: in "第3" the
        // digit is at byte 3 but character 1. This is required of malformed text as well.
        require(text_util::byte_to_char_index(text, m.byte_start) == static_cast<std::int32_t>(m.char_start));
        require(text_util::char_count(text.substr(m.byte_start, m.byte_len)) == m.char_len);
        require(m.value >= -1);
        // Comparing two bools with <= reads as "implies": a fraction may be present only when
        // fractions were asked for.
        require(m.fraction.has_value() <= with_fraction);
        byte_end = m.byte_start + m.byte_len;
        char_end = m.char_start + m.char_len;
      }
    }
    const auto first = nm::find_first_number(text, with_fraction, false);
    require(first.has_value() == matches.has_value());
    // Dereferencing matches is valid because the line above has established that both searches
    // found something or neither did.
    if (first) require(*first == matches->front());
  }
  const auto whole = nm::parse_whole_number(text);
  // Here -1 is not allowed as it is for the matches above; a whole number is either absent or at
  // least zero.
  require(!whole || *whole >= 0);

  // The remainder keeps the notation between 0 and 13 for any mode byte; 255, for example, gives
  // 3.
  const std::string formatted = nf::format_numbers(text, static_cast<nm::NumberNotation>(mode % 14));
  const std::string compact = nf::format_numbers_compact(text);
  // Well-formed output is demanded only for well-formed input, since malformed bytes may be
  // carried through.
  if (valid) require(well_formed(formatted) && well_formed(compact));
}

void law_code(std::string_view text) {
  const auto parts = numerals::law_code::split_law_code(text);
  // A split yields zero, one, two or four parts; three is ruled out.
  require(parts.size() <= 4 && parts.size() != 3);
  std::string joined;
  for (const auto& p : parts) joined += p;
  const std::string_view trimmed = platform::text::trim_ascii_white_space_except_vertical_tab(text);
  // The parts must be consecutive pieces starting at the second character of the trimmed text, so
  // the first character belongs to none of them.
  require(joined == text_util::substring(trimmed, 1, 1 + text_util::char_count(joined)));
  // Four parts must use up the whole text. If the 13 characters of "H503123450035" split into
  // four, the parts together hold the 12 after the H.
  if (parts.size() == 4) require(text_util::char_count(trimmed) == 1 + text_util::char_count(joined));
}

void width(std::string_view text, bool valid) {
  const std::string half = text_util::to_half_width(text, true);
  const std::string full = text_util::half_width_kana_to_full_width(text);
  const std::string kata = text_util::hiragana_to_katakana(text);
  if (valid) require(well_formed(half) && well_formed(full) && well_formed(kata));
  const auto parts = text_util::split(text, ":", 3);
  // The limit caps the number of parts even when there are more separators, as in "a:b:c:d".
  require(parts.size() <= 3);
}

// One pattern of every series, accepting every form.
std::vector<order_pattern::OrderPattern> every_series() {
  // Each pattern owns its series through a unique_ptr, so every call builds a new set and no two
  // users share match state.
  std::vector<order_pattern::OrderPattern> out;
  out.emplace_back(std::make_unique<order_series::IrohaKataOrder>());
  out.emplace_back(std::make_unique<order_series::GojuonKataOrder>());
  out.emplace_back(std::make_unique<order_series::AlphabetOrder>());
  out.emplace_back(std::make_unique<order_series::RomanOrder>());
  out.emplace_back(std::make_unique<glyph_series::NumberOrder>());
  out.emplace_back(std::make_unique<glyph_series::BracketedNumberOrder>());
  out.emplace_back(std::make_unique<glyph_series::BracketedRomanOrder>());
  out.emplace_back(std::make_unique<glyph_series::BracketedAlphabetOrder>());
  out.emplace_back(std::make_unique<glyph_series::BracketedGojuonKataOrder>());
  return out;
}

// Every series at every position: a label read writes a text that reads back
// to the same value.
void orders(std::string_view text) {
  // Decoding first makes pos and the match length count characters, not bytes.
  const std::u32string chars = text_util::decode_chars(text);
  // The loop variable is not const because matching stores the label it read in the pattern's
  // series. The temporary vector lives until the loop ends.
  for (auto& p : every_series()) {
    for (std::size_t pos = 0; pos < chars.size(); ++pos) {
      const std::int32_t n = p.match_at(chars, pos);
      if (n < 0) continue;
      // A negative result means no match; zero is not accepted, so a label always covers at least
      // one character.
      require(n >= 1 && pos + static_cast<std::size_t>(n) <= chars.size());
      order_series::OrderSeries& o = p.order();
      require(o.is_valid());
      const std::u32string written = text_util::decode_chars(o.to_text());
      // The value is saved now because the match on the next line overwrites it in the same series
      // object. Values are compared, not texts, as the written form may differ from the one read.
      const std::uint64_t value = o.value();
      require(o.match_at(written, 0) == written.size() && o.value() == value);
    }
  }
}

void headings(std::string_view text, unsigned mode) {
  const std::size_t chars = text_util::char_count(text);
  position_notation::PositionNotationParser parser;
  std::vector<order_pattern::OrderPattern> level1 = every_series();
  parser.set_orders1(std::move(level1));
  parser.set_orders2(every_series());
  if (parser.parse(text)) {
    // The start and length count characters, hence the comparison with the character count and not
    // with text.size().
    require(parser.match_length > 0 && parser.match_start + parser.match_length <= chars);
    // The flag and the stored detail must agree: a provision when it is set, a heading when it is
    // not.
    require(parser.is_provision == (parser.detail.provision() != nullptr));
    require(parser.is_provision || parser.detail.heading() != nullptr);
  } else {
    // A failed parse must leave no remains of a match in the parser's fields.
    require(parser.detail.is_none() && parser.match_start == 0 && parser.match_length == 0 && !parser.is_provision);
  }
  // Only the first of the four sets is filled; the others stay empty.
  std::array<order_pattern::OrderPatternSet, 4> sets;
  sets[0].replace(every_series());
  // One mode byte gives two limits that vary independently, 0 to 7 and 0 to 5; 43, for example,
  // gives 3 and 5.
  const position_notation::GrammarOptions limited{false, false, static_cast<std::uint8_t>(mode % 8),
                                   static_cast<std::uint8_t>(mode / 8 % 6)};
  if (const auto n = position_notation::read_notation(text, sets, limited)) {
    require(n->length > 0 && n->start + n->length <= chars && n->limited_length <= n->length);
  }
}

void dates(std::string_view text) {
  const auto tokens = date_matcher::find_dates(text);
  if (!tokens) return;
  std::size_t char_end = 0;
  for (const auto& t : *tokens) {
    require(t.char_start >= char_end && t.char_len > 0);
    require(t.byte_start + t.byte_len <= text.size());
    require(text_util::byte_to_char_index(text, t.byte_start) == static_cast<std::int32_t>(t.char_start));
    const std::string_view span = text.substr(t.byte_start, t.byte_len);
    require(text_util::char_count(span) == t.char_len);
    char_end = t.char_start + t.char_len;
    // Precision 0 marks a token without a usable date: it has no number and no era or year text,
    // so the checks below do not apply.
    if (t.precision == 0) {
      require(t.to_era_date_number(true) == -1 && t.era_text.empty() && t.year_text.empty());
      continue;
    }
    require(t.precision <= 3 && !t.fraction);
    // The token begins with the era text directly followed by the year text, and ends in "年"
    // exactly when the precision is 1. A token "令和5年6月" therefore cannot have precision 1.
    require(span.starts_with(t.era_text + t.year_text) && span.ends_with("年") == (t.precision == 1));
    const std::int64_t start = t.to_era_date_number(true);
    const std::int64_t end = t.to_era_date_number(false);
    // Both ends are -1 or neither is, and the start never comes after the end.
    require((start == -1) == (end == -1) && start <= end);
    // Because start <= end already holds, a lower bound on start and an upper bound on end confine
    // both numbers.
    require(start == -1 || (start >= 1000000 && end <= 51009999));
  }
}

void statement(std::string_view text) {
  // The parser is built once and reused, so results must not depend on earlier inputs. "規則" is
  // listed twice with different numbers, which brings in a kind name that is not unique.
  static promulgation_statement::PromulgationStatementParser parser(
      {{"条例", "12345"}, {"規則", "23456"}, {"訓令・達", "34567"}, {"規則", "45678"}});
  const auto r = parser.parse(text);
  if (!r) return;
  for (const auto e : r->errors) require(e >= 1 && e <= 7);
  // Error 1 standing alone means an empty result: zero length and a default law code, with no
  // texts left to check.
  if (r->errors.size() == 1 && r->errors[0] == 1) {
    require(r->length == 0 && r->law_code == numerals::law_code::LawCode{});
    return;
  }
  require(r->start + r->length <= text_util::char_count(text));
  require(parser.match_start == r->start && parser.match_length == r->length);
  // An empty part passes, since find() locates an empty string in any text; only non-empty parts
  // are really tested.
  for (const std::string& part : {r->date_text, r->kind_text, r->number_text})
    require(text.find(part) != std::string_view::npos);
  // A law code that passes its own check must be writable as text; nothing is asked of one that
  // does not.
  if (r->law_code.check() == 0) require(r->law_code.to_text().has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const unsigned mode = data[0];
  // With a single input byte the text is empty, and every reader below still runs on it.
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  // Malformed text is not turned away; the flag only decides whether converted output must be
  // well-formed.
  const bool valid = well_formed(text);
  position_key(text);
  number_readers(text, mode, valid);
  law_code(text);
  width(text, valid);
  orders(text);
  headings(text, mode);
  dates(text);
  statement(text);
  return 0;
}
