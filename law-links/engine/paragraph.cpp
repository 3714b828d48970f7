/*
 * Maps style names to the enum and cuts a text into line paragraphs.
 */
#include "law-links/engine/paragraph.hpp"

namespace law_links {

NumberingStyle numbering_style_from_text(std::string_view text) {
  if (text == "horizontal") return NumberingStyle::Horizontal;
  if (text == "none-vertical") return NumberingStyle::NoneVertical;
  if (text == "none-horizontal") return NumberingStyle::NoneHorizontal;
  return NumberingStyle::Other;
}

std::vector<LinkParagraph> split_text_paragraphs(std::string text) {
  std::vector<LinkParagraph> out;
  const std::string_view all(text);
  std::size_t start = 0;
  // With `<=` a start at the very end still ends the loop cleanly: "a\n\nb" yields 0–1, skips the
  // empty 2–2, yields 3–4, then start 5 exceeds size 4.
  while (start <= all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string_view::npos) end = all.size();
    if (end > start) out.emplace_back(TextParagraph{{}, std::string(all.substr(start, end - start)), {}, 0});
    start = end + 1;
  }
  return out;
}

}  // namespace law_links
