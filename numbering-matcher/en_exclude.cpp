#include "numbering-matcher/en_exclude.hpp"

#include <algorithm>
#include <array>

#include "numbering-matcher/dictionary.hpp"
#include "numbering-matcher/text_util.hpp"
#include "platform/regex/regex.hpp"
#include "platform/text/ascii.hpp"

namespace numbering_matcher::en::exclude {
namespace {

// The tests that look at the text after a candidate first pass over its
// parenthesised sub-references ("(a)(ii)", each after optional white
// space; `Paragraph::skip_sub_references`), then match the rest of their
// pattern from there. The patterns are anchored, so the search for a
// required character that the engine would otherwise run to the end of
// the paragraph on every call is turned off.

using platform::regex::Captures;
using platform::regex::MatchStatus;
using platform::regex::Pcre;

constexpr std::array<std::string_view, 6> kDocumentWords = {"Agreement", "Trust", "Note", "Lease", "Bond", "Contract"};

const Pcre& self_reference_re() {
  static const Pcre re = Pcre::fixed(
      R"((*NO_START_OPT)(?i)^\s*(?:of\s+this\s+Agreement\b|hereof\b|herein\b|hereunder\b))");
  return re;
}

const Pcre& external_law_re() {
  static const Pcre re = Pcre::fixed(
      R"((*NO_START_OPT)(?i)^\s*of\s+the\s+[^\.,;]{0,80}\b(Act|Law|Code|Statute|Rules|Regulation|Indenture|Plan|Order|Constitution|Treaty|Directive|Convention)\b)");
  return re;
}

const Pcre& law_title_re() {
  static const Pcre re = Pcre::fixed(
      R"((*NO_START_OPT)^\s*of\s+(?:the\s+)?(?:[A-Z][A-Za-z0-9.'’&-]*\s+){1,8}(?:Act|Code|Law|Regulations?|Rules|Convention)\b)");
  return re;
}

const Pcre& external_abbreviation_re() {
  static const Pcre re = Pcre::fixed(R"((*NO_START_OPT)^\s*of\s+the\s+[A-Z]{2,8}\b)");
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
    std::string pattern = R"((*NO_START_OPT)(?i)^\s*of\s+the\s+[^\.,;]{0,80}\b()";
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
      R"((*NO_START_OPT)(?i)^\s+of\s+(?:the\s+)?(?:(?:Exhibit|Schedule|Annex|Appendix)\s+[A-Z0-9IVX][A-Z0-9IVX.\-]*|[A-Z][A-Za-z0-9 \-]{0,60}\s+Disclosure\s+Letter)\b)");
  return re;
}

bool starts_with_document_word(std::string_view rest) {
  for (std::string_view w : kDocumentWords)
    if (rest.starts_with(w)) return true;
  return false;
}

bool is_label_char(char32_t c) {
  return (c >= U'0' && c <= U'9') || (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == 0x017F ||
         c == 0x212A;
}

// Moves `pos` back over the characters of `before` that satisfy `keep`.
template <class Keep>
std::size_t skip_back(std::string_view before, std::size_t pos, Keep keep) {
  while (pos > 0) {
    std::size_t p = 0;
    if (!keep(detail::char_before(before, pos, p))) break;
    pos = p;
  }
  return pos;
}

// A tail of `before` that the end-anchored schedule pattern matches exactly
// when it matches `before`. Read backwards, a match is: blanks, a label,
// optionally blanks, "-", blanks and a first label, then blanks and the
// kind word (at most eight characters). Each run is taken whole, so the
// window reaches no further back than the heading a candidate follows.
std::string_view schedule_window(std::string_view before) {
  const auto space = [](char32_t c) { return platform::text::is_white_space(c); };
  std::size_t pos = skip_back(before, before.size(), space);
  const std::size_t label_end = pos;
  pos = skip_back(before, pos, is_label_char);
  if (pos == label_end) return {};
  std::size_t dash = skip_back(before, pos, space);
  std::size_t at = 0;
  if (dash > 0 && detail::char_before(before, dash, at) == U'-') {
    const std::size_t first_end = skip_back(before, at, space);
    const std::size_t first = skip_back(before, first_end, is_label_char);
    if (first < first_end) pos = first;
  }
  pos = skip_back(before, pos, space);
  for (int k = 0; k < 8 && pos > 0; ++k) pos = detail::prev_char_start(before, pos);
  return before.substr(pos);
}

// After a match of `re` at the start of `after`: no document word follows.
bool law_without_document_word(const Pcre& re, std::string_view after) {
  Captures c;
  if (re.find(after, 0, c) != MatchStatus::Match) return false;
  return !starts_with_document_word(detail::trim_left_unicode_space(after.substr(c.end(0))));
}

bool is_external_law_rest(std::string_view rest) {
  if (law_without_document_word(external_law_re(), rest)) return true;
  return law_without_document_word(external_abbreviation_re(), rest);
}

bool is_ascii_upper(char c) { return c >= 'A' && c <= 'Z'; }

// Length of the white space (as the patterns' \s reads it) that `text` starts with.
std::size_t blank_run(std::string_view text) {
  static const Pcre re = Pcre::fixed(R"((*NO_START_OPT)^\s*)");
  Captures c;
  return re.find(text, 0, c) == MatchStatus::Match ? c.end(0) : 0;
}

// `before` (trailing blanks removed) ends with a code's citation: a number
// and "U.S.C." or "C.F.R.", or a capitalised word and "Code".
bool ends_with_code_citation(std::string_view before) {
  const auto space = [](char32_t c) { return platform::text::is_white_space(c); };
  for (std::string_view code : {std::string_view("U.S.C."), std::string_view("C.F.R.")}) {
    if (!before.ends_with(code)) continue;
    const std::size_t title_end = before.size() - code.size();
    const std::size_t number_end = skip_back(before, title_end, space);
    std::size_t at = 0;
    if (number_end == title_end || number_end == 0) return false;
    const char32_t digit = detail::char_before(before, number_end, at);
    return digit >= U'0' && digit <= U'9';
  }
  constexpr std::string_view kCode = "Code";
  if (!before.ends_with(kCode)) return false;
  const std::size_t word_end = before.size() - kCode.size();
  const std::size_t prev_end = skip_back(before, word_end, space);
  if (prev_end == word_end || prev_end == 0) return false;
  const std::size_t prev = skip_back(before, prev_end, [&](char32_t c) { return !space(c); });
  const std::string_view word = before.substr(prev, prev_end - prev);
  return is_ascii_upper(word.front()) && word != "This" && word != "The";
}

}  // namespace

Paragraph::Paragraph(std::string_view text) : text_(text) {
  for (std::size_t at = text.find(')'); at != std::string_view::npos; at = text.find(')', at + 1))
    closes_.push_back(at);
  run_ends_.assign(closes_.size(), std::string_view::npos);
}

std::size_t Paragraph::skip_sub_references(std::size_t pos) const {
  // The run from pos is the same as the run after the first ")" it
  // reaches, so runs are remembered by that ")" and shared.
  std::vector<std::size_t> passed;
  std::size_t end = pos;
  while (true) {
    const std::size_t open = end + blank_run(text_.substr(end));
    if (open >= text_.size() || text_[open] != '(') break;
    const auto close = std::lower_bound(closes_.begin(), closes_.end(), open + 1);
    if (close == closes_.end()) break;
    const auto index = static_cast<std::size_t>(close - closes_.begin());
    if (run_ends_[index] != std::string_view::npos) {
      end = run_ends_[index];
      break;
    }
    passed.push_back(index);
    end = *close + 1;
  }
  for (std::size_t index : passed) run_ends_[index] = end;
  return end;
}

std::string_view Paragraph::rest_after(std::size_t end) const { return text_.substr(skip_sub_references(end)); }

bool is_external_law(const Paragraph& paragraph, std::size_t end) {
  if (end >= paragraph.text().size()) return false;
  return is_external_law_rest(paragraph.rest_after(end));
}

bool is_law_citation(const Paragraph& paragraph, std::size_t start, std::size_t end) {
  const std::string_view text = paragraph.text();
  if (text.substr(start).starts_with("§") &&
      ends_with_code_citation(detail::trim_right_unicode_space(text.substr(0, start))))
    return true;
  if (end >= text.size()) return false;
  return law_without_document_word(law_title_re(), paragraph.rest_after(end));
}

bool is_schedule_scoped(const Paragraph& paragraph, std::size_t start, std::size_t end) {
  const std::string_view text = paragraph.text();
  if (schedule_before_re().find(schedule_window(text.substr(0, start)))) return true;
  if (end >= text.size()) return false;
  return schedule_after_re().find(paragraph.rest_after(end));
}

std::optional<std::size_t> is_external_document(const Paragraph& paragraph, std::size_t end, RequestTerms terms) {
  const std::string_view text = paragraph.text();
  if (end >= text.size()) return std::nullopt;
  const std::string_view rest = paragraph.rest_after(end);
  if (self_reference_re().find(rest)) return std::nullopt;
  const std::string_view trimmed_after = detail::trim_left_unicode_space(text.substr(end));
  for (const std::string& raw : terms) {
    const std::string_view term = detail::trim_unicode_space(raw);
    if (term.empty()) continue;
    constexpr std::string_view kOfThe = "of the ";
    if (platform::text::istarts_with(trimmed_after, kOfThe) &&
        platform::text::istarts_with(trimmed_after.substr(kOfThe.size()), term))
      return std::nullopt;
  }
  if (!external_document_re().find(rest)) return std::nullopt;
  return end;  // the pattern is tied to the candidate's end
}

bool is_external_law(std::string_view text, std::size_t end) { return is_external_law(Paragraph(text), end); }

bool is_law_citation(std::string_view text, std::size_t start, std::size_t end) {
  return is_law_citation(Paragraph(text), start, end);
}

bool is_schedule_scoped(std::string_view text, std::size_t start, std::size_t end) {
  return is_schedule_scoped(Paragraph(text), start, end);
}

std::optional<std::size_t> is_external_document(std::string_view text, std::size_t end, RequestTerms terms) {
  return is_external_document(Paragraph(text), end, terms);
}

}  // namespace numbering_matcher::en::exclude
