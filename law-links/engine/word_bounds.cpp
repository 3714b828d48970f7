#include "law-links/engine/word_bounds.hpp"

namespace law_links::word_bounds {

namespace {

bool is_digit(char32_t c) { return (c >= U'0' && c <= U'9') || (c >= U'０' && c <= U'９'); }

bool is_hiragana(char32_t c) { return c >= 0x3041 && c <= 0x309F; }

// The hiragana that may stand right before a use of a name: a particle, the
// ending of a conjunction or of a verb that qualifies the name (市長は法,
// 及び法, 並びに法, 若しくは法, 規定する法, 定めた法). Others (新しい法, 新たな法,
// the kana of a longer title) leave the name part of another word.
constexpr std::u32string_view kParticlesBeforeUse = U"はがのをにへとでもやかるた";
// Endings of two kana, or of a kanji and its kana, that end a conjunction or
// a particle (及び法, かつ法, 規定により法, 第二条から法).
constexpr std::u32string_view kWordsBeforeUse[] = {U"及び", U"および", U"且つ", U"かつ", U"より", U"から"};

constexpr std::u32string_view kWordsAfterName[] = {
    U"第", U"施行", U"附則", U"付則", U"別表", U"別記", U"様式", U"本則", U"目次", U"前文",
    U"及び", U"又は", U"並びに", U"若しくは", U"以外", U"上", U"中",
};

}  // namespace

bool continues_word(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0xF900 && c <= 0xFAFF) ||
         c == U'々' || c == U'〆' || c == U'ヶ' || (c >= 0x30A1 && c <= 0x30FA) || c == U'ー' ||
         (c >= 0x31F0 && c <= 0x31FF) || (c >= 0xFF66 && c <= 0xFF9F) || (c >= U'A' && c <= U'Z') ||
         (c >= U'a' && c <= U'z') || (c >= 0xFF21 && c <= 0xFF3A) || (c >= 0xFF41 && c <= 0xFF5A);
}

bool starts_a_word(const numerals::text_util::CharText& text, std::size_t at) {
  if (at == 0 || at >= text.size() || !continues_word(text[at])) return true;
  const char32_t before = text[at - 1];
  if (is_hiragana(before)) {
    if (kParticlesBeforeUse.find(before) != std::u32string_view::npos) return true;
    const std::u32string_view head = std::u32string_view(text.chars).substr(0, at);
    for (const std::u32string_view word : kWordsBeforeUse)
      if (head.ends_with(word)) return true;
    return false;
  }
  return !continues_word(before) && !is_digit(before);
}

bool word_after_name_at(const numerals::text_util::CharText& text, std::size_t at) {
  if (at >= text.size()) return false;
  const std::u32string_view rest = std::u32string_view(text.chars).substr(at);
  for (const std::u32string_view word : kWordsAfterName)
    if (rest.starts_with(word)) return true;
  return false;
}

bool goes_on_into_a_regulation(const numerals::text_util::CharText& text, std::size_t end) {
  if (end >= text.size() || text[end] != U'施') return false;
  const std::string_view rest = text.utf8.substr(text.byte_at[end]);
  for (const std::string_view word : kRegulationsUnderALaw)
    if (rest.starts_with(word)) return true;
  return false;
}

std::size_t regulation_word_ending(std::string_view name) {
  for (const std::string_view word : kRegulationsUnderALaw)
    if (name.ends_with(word)) return word.size();
  return 0;
}

}  // namespace law_links::word_bounds
