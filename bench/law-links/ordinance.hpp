// A generated ordinance for the law-reference benchmarks: a title area, a
// table of contents, chapters of articles with captions, paragraphs, items,
// item subdivisions and continuation lines, supplementary provisions and
// annexed tables, one line a paragraph.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace law_links_bench {

enum class Citing : std::uint8_t {
  // No references.
  Nothing,
  // The laws of the test configuration: a title with its law number and an
  // abbreviation, second citations, a law of another municipality, a
  // statement standing alone and a title the unsuitable-wording lists drop.
  Laws,
  // Besides those, articles, paragraphs and items in almost every line:
  // absolute (第三条第二項), ranges (第三条から第五条まで), relative (前条,
  // 次項, 前二項), same-article and same-law words (同条各号, 同法第十条), the
  // abbreviation defined in the article (法第三条), item labels continued
  // (第一号イ又はロ) and annexed tables and forms (別表第一, 様式第一号).
  Articles,
};

// A number in kanji numerals (十二, 百五).
std::string kanji(int n);

// `chapters` chapters of ten articles each: about ten paragraphs an article.
std::vector<std::string> ordinance_lines(int chapters, Citing citing = Citing::Nothing);
// The lines joined with line feeds, as a request's text.
std::string ordinance_text(int chapters, Citing citing = Citing::Nothing);

// One paragraph (one line, no line feed) of at least `bytes` bytes: an
// article dense with references of every kind, its sentence repeated.
std::string reference_dense_paragraph(std::size_t bytes);

}  // namespace law_links_bench
