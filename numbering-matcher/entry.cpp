/*
 * Picks the Japanese or the English reading for each call and hands the work to ja::matcher or
 * en::matcher; English list labels are the exception and are parsed here. With Locale::Auto the
 * text passed to the call decides the language. number_paragraph joins the steps: hits, then
 * classifications if wanted, then the paragraph's own number, from its list label if there is one
 * and otherwise from its text. No state is kept between calls.
 */
#include "numbering-matcher/entry.hpp"

#include "numbering-matcher/en_matcher.hpp"
#include "numbering-matcher/ja_matcher.hpp"
#include "numbering-matcher/text_util.hpp"

namespace numbering_matcher {
namespace {

std::span<const std::string> terms_of(const DocumentContext* document_context) {
  if (document_context == nullptr) return {};
  // The span borrows the context's strings, so the context has to outlive the matcher call that
  // receives it.
  return document_context->self_reference_terms;
}

bool is_japanese_code_point(char32_t c) {
  return (c >= 0x3000 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool japanese(std::string_view text, Locale locale) {
  switch (locale) {
    case Locale::Japanese: return true;
    case Locale::English: return false;
    case Locale::Auto: return is_japanese_text(text);
  }
  return false;
}

// The English reading of a list label.
NumberingBranch english_list_numbering(std::string_view label, std::int32_t level, std::int32_t value) {
  // The fallback result: the whole label as text with the list value as number. Levels below 2,
  // zero and negative ones included, return it as an article without parsing the label.
  NumberingBranch b{{std::string(label), value}, std::nullopt, level < 2};
  if (level < 2) return b;
  std::string_view body = label;
  // One trailing dot is dropped first, so "1.2." splits into 1 and 2, while "3." has no dot left
  // and keeps the list value.
  if (!body.empty() && body.back() == '.') body.remove_suffix(1);
  if (body.find('.') == std::string_view::npos) return b;
  std::int32_t parts[2] = {0, 0};
  std::size_t count = 0;
  std::size_t pos = 0;
  while (true) {
    const std::size_t dot = body.find('.', pos);
    const std::size_t length = dot == std::string_view::npos ? std::string_view::npos : dot - pos;
    const auto v = platform::text::parse_int32(body.substr(pos, length));
    // One part that is not a number, such as the empty middle of "1..2", rejects the whole label.
    // b is still unchanged here, so the fallback is returned intact.
    if (!v) return b;
    // Parts after the second are parsed but not stored: "1.2.3" gives number 1 with branch 2.
    if (count < 2) parts[count] = *v;
    ++count;
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  // Only the numeric value changes; the element's text remains the full label, such as "1.2.".
  b.number.num = parts[0];
  if (count >= 2) b.branch = NumberingElement{std::to_string(parts[1]), parts[1]};
  b.is_article = true;
  return b;
}

}  // namespace

bool is_japanese_text(std::string_view text) {
  if (platform::text::is_ascii(text)) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    // The decoder moves i past the character it reads; the loop relies on that to advance over
    // non-ASCII text.
    if (is_japanese_code_point(platform::text::decode_utf8_loose(text, i))) return true;
  }
  return false;
}

Locale list_label_locale(Locale request_locale, std::string_view paragraph_text) {
  if (request_locale != Locale::Auto || platform::text::is_ascii(paragraph_text)) return request_locale;
  std::size_t i = 0;
  while (i < paragraph_text.size()) {
    const char32_t c = platform::text::decode_utf8_loose(paragraph_text, i);
    // Narrower than is_japanese_text for punctuation and full-width forms: "１、" does not make the
    // paragraph Japanese here.
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF))
      return Locale::Japanese;
  }
  // Still Auto at this point, so parse_list_numbering goes on to judge the label itself, and 第2条
  // is read as Japanese even beside an English paragraph.
  return request_locale;
}

std::vector<ReferenceHit> find_references(std::string_view text, Locale locale, const Numbering* context,
                                          bool strict, const DocumentContext* document_context) {
  if (japanese(text, locale)) {
    if (strict) return ja::matcher::find_references_strict(text, context, terms_of(document_context));
    // The document context plays no part without strict; its terms matter only to the strict
    // search and to classification.
    return ja::matcher::find_references(text, context);
  }
  if (strict) return en::matcher::find_references_strict(text, context, terms_of(document_context));
  return en::matcher::find_references(text, context);
}

std::vector<ClassifiedReferenceHit> classify_references(std::string_view text, Locale locale,
                                                        const Numbering* context,
                                                        const DocumentContext* document_context) {
  if (japanese(text, locale)) return ja::matcher::classify_references(text, context, terms_of(document_context));
  return en::matcher::classify_references(text, context, terms_of(document_context));
}

std::optional<NumberingBranch> detect_paragraph_numbering(std::string_view text, Locale locale) {
  if (japanese(text, locale)) return ja::matcher::detect_paragraph_numbering(text);
  return en::matcher::detect_paragraph_numbering(text);
}

NumberingBranch parse_list_numbering(std::string_view label, std::int32_t list_level, std::int32_t list_value,
                                     Locale locale) {
  if (japanese(label, locale)) return ja::matcher::parse_list_numbering(label, list_level, list_value);
  return english_list_numbering(label, list_level, list_value);
}

ParagraphNumberings number_paragraph(const ParagraphInput& paragraph, Locale locale, bool strict,
                                     bool include_classifications, const DocumentContext* document_context) {
  ParagraphNumberings out;
  out.id = std::string(paragraph.id);
  out.hits = find_references(paragraph.text, locale, paragraph.context, strict, document_context);
  if (include_classifications)
    out.classified_hits = classify_references(paragraph.text, locale, paragraph.context, document_context);
  if (paragraph.parse_branch) {
    if (!paragraph.list_label || paragraph.list_label->empty()) {
      out.branch = detect_paragraph_numbering(paragraph.text, locale);
    } else {
      // A missing level or value counts as 1. Level 1 is below 2, so an English label without a
      // level is marked as an article.
      out.branch = parse_list_numbering(*paragraph.list_label, paragraph.list_level.value_or(1),
                                        paragraph.list_value.value_or(1),
                                        list_label_locale(locale, paragraph.text));
    }
  }
  return out;
}

}  // namespace numbering_matcher
