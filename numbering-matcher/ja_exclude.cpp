#include "numbering-matcher/ja_exclude.hpp"

#include "numbering-matcher/dictionary.hpp"
#include "numbering-matcher/text_util.hpp"
#include "platform/regex/regex.hpp"

namespace numbering_matcher::ja::exclude {
namespace {

using platform::regex::Pcre;

constexpr std::string_view kNo = "の";

const Pcre& exclude_after() {
  static const Pcre re = Pcre::fixed(
      "^(?:例|件|[^ぁ-ん]{0,32}[市区町村]|[北南西東]?([1-9][0-9]*|[\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*|"
      "[一二三四五六七八九十百千]+)丁目)");
  return re;
}

const Pcre& exclude_before() {
  static const Pcre re = Pcre::fixed(
      "(?:法律第?|法第?|規程第?|規約第?|規則第?|条例第?|令第?|契約書第?|別紙第?|細則第?|前第?|旧第?|[市区町村]第?|"
      "[北南西東][1-9][0-9]*丁目第?|[北南西東][\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*丁目第?|"
      "[北南西東][一二三四五六七八九十百千]+丁目第?|[1-9][0-9]*丁目第?|[\\x{FF11}-\\x{FF19}][\\x{FF10}-\\x{FF19}]*"
      "丁目第?|[一二三四五六七八九十百千]+丁目第?|\\d|[一二三四五六七八九十百千])\\z");
  return re;
}

// Characters that the before-pattern can consume (besides a last \d).
bool in_before_alphabet(char32_t c) {
  if (c >= U'0' && c <= U'9') return true;
  if (c >= U'０' && c <= U'９') return true;
  static constexpr std::u32string_view kChars =
      U"法律規程約則条例令契書別紙細前旧市区町村北南西東丁目第一二三四五六七八九十百千";
  return kChars.find(c) != std::u32string_view::npos;
}

// The shortest tail of `before` that holds every match of the end-anchored
// before-pattern: the last character, then the characters the pattern can
// consume. Keeps the test local to the candidate.
std::string_view before_window(std::string_view before) {
  if (before.empty()) return before;
  std::size_t start = detail::prev_char_start(before, before.size());
  while (start > 0) {
    const std::size_t p = detail::prev_char_start(before, start);
    std::size_t j = p;
    if (!in_before_alphabet(detail::decode_utf8(before, j))) break;
    start = p;
  }
  return before.substr(start);
}

bool matches_external_before(std::string_view before) {
  return exclude_before().find(before_window(before));
}

}  // namespace

std::optional<std::size_t> ends_with_term(std::string_view text, std::span<const std::string_view> terms) {
  for (std::string_view term : terms) {
    if (detail::ends_with(text, term)) return text.size() - term.size();
    if (detail::ends_with(text, kNo) &&
        detail::ends_with(text.substr(0, text.size() - kNo.size()), term))
      return text.size() - kNo.size() - term.size();
  }
  return std::nullopt;
}

bool ends_with_self_reference(std::string_view text) {
  return ends_with_term(text, dictionary::ja_self_reference_terms()).has_value();
}

bool ends_with_request_self_reference(std::string_view text, RequestTerms terms) {
  for (const std::string& raw : terms) {
    const std::string_view term = detail::trim_unicode_space(raw);
    if (term.empty()) continue;
    if (detail::ends_with(text, term)) return true;
    if (detail::ends_with(text, kNo) && detail::ends_with(text.substr(0, text.size() - kNo.size()), term))
      return true;
  }
  return false;
}

bool preceded_by_attachment(std::string_view text, std::size_t start) {
  const std::string_view before = text.substr(0, start);
  return ends_with_term(before, JA_FORM_TERMS).has_value() ||
         ends_with_term(before, JA_SUPPLEMENTARY_TERMS).has_value();
}

bool preceded_by_external_context(std::string_view text, std::size_t start) {
  const std::string_view before = text.substr(0, start);
  if (ends_with_self_reference(before)) return false;
  return matches_external_before(before);
}

bool preceded_by_external_context_with_terms(std::string_view text, std::size_t start, RequestTerms terms) {
  const std::string_view before = text.substr(0, start);
  if (ends_with_self_reference(before)) return false;
  if (ends_with_request_self_reference(before, terms)) return false;
  return matches_external_before(before);
}

bool followed_by_non_reference(std::string_view text, std::size_t end) {
  if (end >= text.size()) return false;
  return exclude_after().find(text.substr(end));
}

std::optional<std::size_t> preceded_by_external_document(std::string_view text, std::size_t start,
                                                         RequestTerms terms) {
  const std::string_view before = text.substr(0, start);
  if (ends_with_self_reference(before) || ends_with_request_self_reference(before, terms)) return std::nullopt;
  for (std::string_view term : dictionary::ja_external_document_terms()) {
    if (detail::ends_with(before, term)) return start - term.size();
  }
  return std::nullopt;
}

}  // namespace numbering_matcher::ja::exclude
