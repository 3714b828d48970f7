#include "numbering-matcher/en_exclude.hpp"

#include <array>

#include "numbering-matcher/dictionary.hpp"
#include "numbering-matcher/text_util.hpp"
#include "platform/regex/regex.hpp"

namespace numbering_matcher::en::exclude {
namespace {

using platform::regex::Captures;
using platform::regex::MatchStatus;
using platform::regex::Pcre;

constexpr std::array<std::string_view, 6> kDocumentWords = {"Agreement", "Trust", "Note", "Lease", "Bond", "Contract"};

const Pcre& self_reference_re() {
  static const Pcre re = Pcre::fixed(
      R"((?i)^(?:\s*\([^)]*\))*\s*(?:of\s+this\s+Agreement\b|hereof\b|herein\b|hereunder\b))");
  return re;
}

const Pcre& external_law_re() {
  static const Pcre re = Pcre::fixed(
      R"((?i)^(?:\s*\([^)]*\))*\s*of\s+the\s+[^\.,;]{0,80}\b(Act|Law|Code|Statute|Rules|Regulation|Indenture|Plan|Order|Constitution|Treaty|Directive|Convention)\b)");
  return re;
}

const Pcre& external_abbreviation_re() {
  static const Pcre re = Pcre::fixed(R"(^(?:\s*\([^)]*\))*\s*of\s+the\s+[A-Z]{2,8}\b)");
  return re;
}

std::string escape_literal(std::string_view text) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (u < 0x80 && !alnum) out += '\\';
    out += c;
  }
  return out;
}

const Pcre& external_document_re() {
  static const Pcre re = [] {
    std::string pattern = R"((?i)^(?:\s*\([^)]*\))*\s*of\s+the\s+[^\.,;]{0,80}\b()";
    bool first = true;
    for (std::string_view term :
         dictionary::load_terms(dictionary::EN_TERM_LISTS, "en.external_document", "terms")) {
      if (!first) pattern += '|';
      first = false;
      pattern += escape_literal(term);
    }
    pattern += R"()\b)";
    return Pcre::fixed(pattern);
  }();
  return re;
}

const Pcre& schedule_before_re() {
  static const Pcre re =
      Pcre::fixed(R"((?i)(?:Exhibit|Schedule|Annex|Appendix)\s+[A-Z0-9]+(?:\s*-\s*[A-Z0-9]+)?\s*\z)");
  return re;
}

const Pcre& schedule_after_re() {
  static const Pcre re = Pcre::fixed(
      R"((?i)^(?:\s*\([^)]*\))*\s+of\s+(?:the\s+)?(?:(?:Exhibit|Schedule|Annex|Appendix)\s+[A-Z0-9IVX][A-Z0-9IVX.\-]*|[A-Z][A-Za-z0-9 \-]{0,60}\s+Disclosure\s+Letter)\b)");
  return re;
}

bool starts_with_document_word(std::string_view rest) {
  for (std::string_view w : kDocumentWords)
    if (detail::starts_with(rest, w)) return true;
  return false;
}

// Characters the schedule-before pattern can consume: white space, ASCII
// letters and digits, "-", and the two non-ASCII case variants of s and k.
bool in_schedule_alphabet(char32_t c) {
  return detail::is_unicode_space(c) || (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') ||
         (c >= U'A' && c <= U'Z') || c == U'-' || c == 0x017F || c == 0x212A;
}

// The tail of `before` made of characters the end-anchored pattern can
// consume: every match lies inside it.
std::string_view schedule_window(std::string_view before) {
  std::size_t start = before.size();
  while (start > 0) {
    const std::size_t p = detail::prev_char_start(before, start);
    std::size_t j = p;
    if (!in_schedule_alphabet(detail::decode_utf8(before, j))) break;
    start = p;
  }
  return before.substr(start);
}

// After a match of `re` at the start of `after`: no document word follows.
bool law_without_document_word(const Pcre& re, std::string_view after) {
  Captures c;
  if (re.find(after, 0, c) != MatchStatus::Match) return false;
  return !starts_with_document_word(detail::trim_left_unicode_space(after.substr(c.end(0))));
}

}  // namespace

bool is_external_law(std::string_view text, std::size_t end) {
  if (end >= text.size()) return false;
  const std::string_view after = text.substr(end);
  if (law_without_document_word(external_law_re(), after)) return true;
  return law_without_document_word(external_abbreviation_re(), after);
}

bool is_schedule_scoped(std::string_view text, std::size_t start, std::size_t end) {
  if (schedule_before_re().find(schedule_window(text.substr(0, start)))) return true;
  if (end >= text.size()) return false;
  return schedule_after_re().find(text.substr(end));
}

std::optional<std::size_t> is_external_document(std::string_view text, std::size_t end, RequestTerms terms) {
  if (end >= text.size()) return std::nullopt;
  const std::string_view after = text.substr(end);
  if (self_reference_re().find(after)) return std::nullopt;
  const std::string_view trimmed_after = detail::trim_left_unicode_space(after);
  for (const std::string& raw : terms) {
    const std::string_view term = detail::trim_unicode_space(raw);
    if (term.empty()) continue;
    constexpr std::string_view kOfThe = "of the ";
    if (detail::istarts_with_ascii(trimmed_after, kOfThe) &&
        detail::istarts_with_ascii(trimmed_after.substr(kOfThe.size()), term))
      return std::nullopt;
  }
  Captures c;
  if (external_document_re().find(after, 0, c) != MatchStatus::Match) return std::nullopt;
  return end + c.start(0);
}

}  // namespace numbering_matcher::en::exclude
