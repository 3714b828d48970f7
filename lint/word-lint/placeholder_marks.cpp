/*
 * Finds runs of marks that stand for blanks left to fill in, and turns them into findings. The
 * constructor prepares byte tables from the mark list; first_mark uses them to skip quickly to the
 * next mark, and find_words widens it to a run and drops those in mail addresses, web addresses or
 * ordinary notation. summarize stores the runs of a block, going through a cache of lines, and
 * check_summaries later builds the findings from those summaries. The range, finding and hand-over
 * helpers are free functions that take the rule name or text as arguments.
 */
#include "lint/word-lint/placeholder_marks.hpp"

#include <algorithm>

#include "lint/word-lint/embedded_lists.hpp"
#include "platform/json/decode.hpp"
#include "platform/regex/re2_dialect.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace word_lint::placeholder_marks {

namespace {

using platform::Failure;
using lint_core::LintError;

// Compiled on the first call and shared afterwards; the language makes the initialisation of a
// local static thread-safe.
const platform::regex::Regex& email_regex() {
  static const platform::regex::Regex re = platform::regex::Regex::fixed(kEmailPattern);
  return re;
}

// Reads an array of one-character strings.
bool read_marks(platform::json::Reader& r, std::vector<char32_t>& marks) {
  using platform::json::Step;
  if (!r.begin_array()) return false;
  bool first = true;
  // The index serves only to name the failing element in the error.
  for (std::size_t index = 0;; ++index) {
    Step step = r.next_element(first);
    if (step == Step::Fail) return false;
    if (step == Step::End) break;
    std::string_view text;
    if (!r.read_str(text)) return r.fail_under_index(index);
    char32_t c = 0;
    std::size_t len = 0;
    // One decoded code point has to use up the whole string: "○○" decodes 3 of its 6 bytes and is
    // refused, as are an empty string and malformed UTF-8.
    if (text.empty() || !platform::text::decode_utf8(text, 0, c, len) || len != text.size()) {
      r.fail_invalid_value(platform::json::Found::of_string(text), "a character");
      return r.fail_under_index(index);
    }
    marks.push_back(c);
  }
  return r.end_array() && r.finish();
}

// The code point that ends just before byte `pos` / starts at byte `pos`;
// 0 at either end of the text.
char32_t char_before(std::string_view text, std::size_t pos) {
  std::size_t start = pos;
  while (start > 0) {
    --start;
    // Continuation bytes have the form 10xxxxxx, so the walk stops at the first byte of the
    // character: for 二 (E4 BA 8C) it passes 8C and BA and ends at E4.
    if ((static_cast<unsigned char>(text[start]) & 0xC0) != 0x80) break;
  }
  char32_t c = 0;
  std::size_t len = 0;
  if (start == pos || !platform::text::decode_utf8(text, start, c, len)) return 0;
  return c;
}
char32_t char_after(std::string_view text, std::size_t pos) {
  char32_t c = 0;
  std::size_t len = 0;
  if (pos >= text.size() || !platform::text::decode_utf8(text, pos, c, len)) return 0;
  return c;
}

bool is_kanji_digit(char32_t c) {
  static constexpr std::u32string_view kDigits = U"〇一二三四五六七八九";
  return c != 0 && kDigits.find(c) != std::u32string_view::npos;
}

bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }

// A letter or digit of any script (the ASCII underscore excluded).
bool is_word_char(char32_t c) {
  return c != 0 && c != U'_' && platform::text::char_class(c) == platform::text::CharClass::Word;
}

// Whether the run of `count` marks `mark` at bytes [bs, be) is ordinary
// notation rather than a blank left to fill in: the kanji zero inside a
// number written in kanji numerals (二〇二五年, 一〇〇円), a triangle used as
// the minus sign of an amount (△５０，０００円), a single underscore joining
// the parts of a word or file name (report_final_v2.docx).
bool is_ordinary_notation(std::string_view text, std::size_t bs, std::size_t be, char32_t mark, std::size_t count) {
  const char32_t before = char_before(text, bs);
  const char32_t after = char_after(text, be);
  switch (mark) {
    case U'〇':
      // The numeral before is enough, whatever follows or however long the run is: in 一〇〇円 the run
      // of two comes after 一. A run with no numeral before it, as in 〇〇株式会社, stays a finding.
      return is_kanji_digit(before);
    case U'○':
      // The circle typed for the kanji zero, with numerals on both sides.
      return is_kanji_digit(before) && is_kanji_digit(after);
    case U'△':
    case U'▲':
      // △５０ is an amount, but △△５０ has two marks and stays a finding.
      return count == 1 && is_digit(after);
    case U'_':
      // At either end of the text the neighbour is 0, which is no word character, so an underscore
      // there is not taken as a joiner.
      return count == 1 && is_word_char(before) && is_word_char(after);
    default:
      return false;
  }
}

bool is_url_char(char c) {
  const auto b = static_cast<unsigned char>(c);
  // Bytes of non-ASCII characters end the address, so Japanese text written directly after it is
  // not swallowed. The cast is needed because char may be signed, which would make those bytes
  // negative.
  return b > 0x20 && b < 0x7F && c != '"' && c != '<' && c != '>';
}

}  // namespace

// Works outward from each "://": back over the scheme, forward over the address. The ranges come
// out sorted and disjoint, which the single forward pass in find_words relies on.
std::vector<std::pair<std::size_t, std::size_t>> url_ranges(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  for (std::size_t at = text.find("://"); at != std::string_view::npos; at = text.find("://", at + 3)) {
    std::size_t start = at;
    while (start > 0) {
      const char c = text[start - 1];
      const bool scheme_char =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
      if (!scheme_char) break;
      --start;
    }
    // Without a scheme there is no address. A second "://" inside an address already taken, such
    // as one passed as a parameter, would give an overlapping range.
    if (start == at || (!out.empty() && start < out.back().second)) continue;
    std::size_t end = at + 3;
    while (end < text.size() && is_url_char(text[end])) ++end;
    out.emplace_back(start, end);
  }
  return out;
}

Lint placeholder_finding(std::string_view rule, lint_core::Span span, lint_core::Level level, std::string_view word) {
  std::string message(word);
  message.append(kMessageSuffix);
  return Lint{std::string(rule), span, level, std::move(message), std::string(word)};
}

// A word carries its place twice: characters for the span, shifted by char_offset, and bytes for
// cutting the word out. text must therefore be the same text the bytes were counted in.
Lint placeholder_finding(std::string_view rule, lint_core::Level level, const MarkedWord& word, std::string_view text,
                         std::uint64_t block, std::uint64_t char_offset) {
  return placeholder_finding(rule, lint_core::Span{block, char_offset + word.start, char_offset + word.end}, level,
                             text.substr(word.byte, word.bytes));
}

void hand_over(LintContext& context, std::string_view rule, std::vector<Lint>& lints) {
  lint_core::PlaceholderOutput output{std::move(lints)};
  // A moved-from vector has an unspecified content; clearing it gives the caller an empty one to
  // reuse.
  lints.clear();
  // Replaces an output stored earlier under the same rule name, and stores one even when there are
  // no findings.
  context.outputs.insert_or_assign(std::string(rule), std::move(output));
}

std::vector<std::pair<std::size_t, std::size_t>> email_ranges(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  // Spares the regex on text that has no @ at all.
  if (text.find('@') == std::string_view::npos) return out;
  email_regex().for_each(text, [&](const platform::regex::Groups& m) {
    out.emplace_back(m.whole().start, m.whole().end);
  });
  return out;
}

LintResult<std::unique_ptr<PlaceholderMarkLint>> PlaceholderMarkLint::create() {
  return from_mark_list(embedded::placeholder_marks());
}

LintResult<std::unique_ptr<PlaceholderMarkLint>> PlaceholderMarkLint::from_mark_list(std::string_view json) {
  platform::json::Reader reader(json);
  std::vector<char32_t> marks;
  if (!read_marks(reader, marks)) return Failure(LintError::from_json_error(reader.take_error()));
  return std::unique_ptr<PlaceholderMarkLint>(new PlaceholderMarkLint(std::move(marks)));
}

PlaceholderMarkLint::PlaceholderMarkLint(std::vector<char32_t> marks) : marks_(std::move(marks)) {
  // is_mark uses a binary search, so the list has to be sorted; duplicates in the JSON are dropped
  // here.
  std::sort(marks_.begin(), marks_.end());
  marks_.erase(std::unique(marks_.begin(), marks_.end()), marks_.end());
  for (char32_t c : marks_) {
    std::string bytes;
    platform::text::append_utf8(bytes, c);
    // Both tables only rule positions out. The mark ○ (E2 97 8B) would set lead byte E2 and the
    // pair E2 97, number 226 * 256 + 151 = 58007; characters sharing that pair pass too, so
    // first_mark still decodes and looks the mark up.
    lead_bytes_[static_cast<unsigned char>(bytes[0])] = true;
    if (bytes.size() > 1) {
      two_byte_starts_.set(static_cast<unsigned char>(bytes[0]) * 256u + static_cast<unsigned char>(bytes[1]));
    }
  }
}

bool PlaceholderMarkLint::is_mark(char32_t c) const { return std::binary_search(marks_.begin(), marks_.end(), c); }

// Returns the byte position of the next mark at or after from, or text.size() when there is none,
// which callers use as the end test.
std::size_t PlaceholderMarkLint::first_mark(std::string_view text, std::size_t from) const {
  for (std::size_t i = from; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (!lead_bytes_[lead] ||
        (lead >= 0x80 && (i + 1 == text.size() ||
                          !two_byte_starts_.test(lead * 256u + static_cast<unsigned char>(text[i + 1]))))) {
      // Stepping a single byte is enough: a continuation byte is not the lead byte of a mark, so
      // the rest of the character is passed over in the same way.
      ++i;
      continue;
    }
    char32_t c = 0;
    std::size_t len = 1;
    if (platform::text::decode_utf8(text, i, c, len) && is_mark(c)) return i;
    i += len;
  }
  return text.size();
}

std::vector<MarkedWord> PlaceholderMarkLint::find_words(std::string_view text) const {
  std::vector<MarkedWord> out;
  std::size_t i = first_mark(text);
  // Leaves before the address searches, so text without marks costs one scan.
  if (i == text.size()) return out;
  const auto emails = email_ranges(text);
  std::size_t email = 0;
  const auto urls = url_ranges(text);
  std::size_t url = 0;
  // Characters before `counted_byte`, advanced from one run to the next.
  std::size_t counted_byte = 0;
  std::uint64_t counted_chars = 0;
  for (; i < text.size(); i = first_mark(text, i)) {
    char32_t c = 0;
    std::size_t len = 1;
    platform::text::decode_utf8(text, i, c, len);
    const std::size_t bs = i;
    // A run repeats one and the same mark, compared as bytes: ○○○ is one run of 9 bytes, ○△ two
    // runs.
    std::size_t be = i + len;
    while (be + len <= text.size() && text.compare(be, len, text.substr(bs, len)) == 0) be += len;
    // Set before the checks below, so that a dropped run is also left behind and the loop moves
    // on.
    i = be;
    while (email < emails.size() && emails[email].second < bs) ++email;
    // A run that merely touches the address counts as part of it: with an address at bytes 10 to
    // 20, a run starting at 20 is dropped.
    if (email < emails.size() && emails[email].first <= be) continue;  // part of an address
    while (url < urls.size() && urls[url].second <= bs) ++url;
    // Here touching is not enough: a run that starts at the byte where the web address ends is
    // kept.
    if (url < urls.size() && urls[url].first < be) continue;  // part of a web address
    if (is_ordinary_notation(text, bs, be, c, (be - bs) / len)) continue;
    // Only the stretch since the last kept run is counted, so the text is counted once overall;
    // dropped runs are included when the next kept one is reached.
    counted_chars += lint_core::char_count(text.substr(counted_byte, bs - counted_byte));
    counted_byte = bs;
    const auto cs = static_cast<std::uint32_t>(counted_chars);
    // Each mark is one character, so the end is the start plus the number of marks. In 氏名：○○ the
    // run has characters 3 to 5, first byte 9 and 6 bytes.
    out.push_back(MarkedWord{cs, cs + static_cast<std::uint32_t>((be - bs) / len), static_cast<std::uint32_t>(bs),
                             static_cast<std::uint32_t>(be - bs)});
  }
  return out;
}

std::vector<Lint> PlaceholderMarkLint::find(std::string_view text) const {
  std::vector<Lint> out;
  for (const MarkedWord& word : find_words(text)) {
    out.push_back(placeholder_finding(name(), lint_core::Level::Error, word, text, 0));
  }
  return out;
}

// Positions are relative to the given text, so an equal line found elsewhere can reuse them.
// Results are appended to out, and what it already holds stays.
void PlaceholderMarkLint::find_cached(std::string_view text, std::vector<MarkedWord>& out) {
  // Done before the key is built, so lines without marks neither copy their text nor take up room
  // in the cache.
  if (first_mark(text) == text.size()) return;
  if (text.size() > kCacheLineBytes) {
    const std::vector<MarkedWord> found = find_words(text);
    out.insert(out.end(), found.begin(), found.end());
    return;
  }
  std::string key(text);
  if (const std::vector<MarkedWord>* cached = line_cache_.get(key)) {
    out.insert(out.end(), cached->begin(), cached->end());
    return;
  }
  // An empty result is cached as well: it means that the marks were all dropped, and finding that
  // out again would repeat the address searches.
  std::vector<MarkedWord> found = find_words(text);
  out.insert(out.end(), found.begin(), found.end());
  // Measured before the moves below, which take the contents out of key and found.
  const std::size_t bytes = lint_core::estimated_bytes(key) + sizeof(found) + found.capacity() * sizeof(MarkedWord);
  line_cache_.put(std::move(key), std::move(found), bytes);
}

void hand_over(LintContext& context, std::string_view rule, lint_core::Level level,
               std::span<const lint_core::SummarizedBlock> blocks) {
  std::size_t count = 0;
  const auto words = [](const lint_core::SummarizedBlock& block) {
    // A block may have no summary and then adds nothing. The cast is unchecked, so the summaries
    // handed in must be BlockFindings.
    return block.summary ? static_cast<const BlockFindings*>(block.summary)->entries() : std::span<const MarkedWord>();
  };
  // A first pass for the count alone, so that the list of findings is allocated once.
  for (const auto& block : blocks) count += words(block).size();
  std::vector<Lint> lints;
  lints.reserve(count);
  for (const auto& block : blocks) {
    for (const MarkedWord& word : words(block)) {
      lints.push_back(placeholder_finding(rule, level, word, block.text, block.index));
    }
  }
  hand_over(context, rule, lints);
}

LintResult<std::unique_ptr<lint_core::BlockSummary>> PlaceholderMarkLint::summarize(const lint_core::Block& block) {
  return find_in_block(block, [this](std::string_view text, std::vector<MarkedWord>& out) { find_cached(text, out); });
}

// The search is already done in summarize; this step only gives the stored runs their block
// number, text and level.
LintStatus PlaceholderMarkLint::check_summaries(LintContext& context,
                                                std::span<const lint_core::SummarizedBlock> blocks) {
  hand_over(context, name(), lint_core::Level::Error, blocks);
  return {};
}

}  // namespace word_lint::placeholder_marks
