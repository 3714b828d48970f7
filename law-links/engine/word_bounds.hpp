// Where the words of a Japanese law text begin and end, as the law-name
// readers need it: a name inside a longer word (民法 holding 法, 地方自治法
// holding 自治法) is no use of that name, and a law's name going on into the
// name of a regulation made under it (地方自治法施行令, 法施行規則) names the
// regulation, not the law.
#pragma once

#include <cstddef>
#include <string_view>

#include "law-links/numerals/text_util.hpp"

namespace law_links::word_bounds {

// A character that continues a word written in kanji, katakana or Latin
// letters: a name followed by one is the start of another word (法人, 法令),
// a name after one the end of another word (民法, 方法, 地方自治法).
bool continues_word(char32_t c);

// A use of a name at `at` starts where a word starts: at the start of the
// text; after punctuation, a bracket, a space or another sign; or after a
// particle, a conjunction or a verb ending (市長は法, 及び法, 規定する法). A
// kanji, katakana, Latin letter, digit or other hiragana before it makes it
// the end of a longer word (民法, 同法, 地方自治法, PFI法, 三法, 3法, 新たな法).
// A name that does not begin with a word character starts a word anywhere.
bool starts_a_word(const numerals::text_util::CharText& text, std::size_t at);

// Whether the text at `at` begins with a word that may follow a name although it begins with
// kanji: an article or part of the law named (法第二条, 法附則, 法別表), its
// enforcement (法施行の日) and the conjunctions.
bool word_after_name_at(const numerals::text_util::CharText& text, std::size_t at);

// The regulations made under a law are named by the law's name and one of
// these words.
inline constexpr std::string_view kRegulationsUnderALaw[] = {"施行規則", "施行令", "施行細則", "施行規程"};

// A name that ends at `end` goes on there into the name of a regulation
// made under its law (地方自治法施行令, 法施行規則). 施行 followed by anything
// else is no regulation (まちづくり条例施行の日).
bool goes_on_into_a_regulation(const numerals::text_util::CharText& text, std::size_t end);

// The number of bytes of the regulation word that ends the name, 0 when the
// name ends otherwise.
std::size_t regulation_word_ending(std::string_view name);

}  // namespace law_links::word_bounds
