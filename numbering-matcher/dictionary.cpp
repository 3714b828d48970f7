/*
 * Keeps term lists as sectioned text and extracts the quoted terms with a line scanner. load_terms
 * walks the text once, tracks whether the current line lies under the wanted header, and returns
 * at the first matching key line. The cached lists hold views into string literals, which live as
 * long as the program.
 */
#include "numbering-matcher/dictionary.hpp"

#include <string>

#include "numbering-matcher/text_util.hpp"

namespace numbering_matcher::dictionary {

const std::string_view JA_TERM_LISTS =
    "[ja.external_document]\r\n"
    "terms = [\"覚書\", \"合意書\", \"ガイドライン\", \"方針\", \"ポリシー\"]\r\n"
    "\r\n"
    "[ja.self_reference]\r\n"
    "terms = [\"本契約\", \"本書\", \"本規約\", \"本規程\", \"本合意書\", \"本覚書\"]\r\n";

const std::string_view EN_TERM_LISTS =
    "[en.external_document]\r\n"
    "terms = [\"Agreement\", \"Policy\", \"Bylaws\", \"Certificate\", \"Instrument\"]\r\n";

TermList load_terms(std::string_view text, std::string_view section, std::string_view key) {
  std::string header;
  header.reserve(section.size() + 2);
  header += '[';
  header += section;
  header += ']';
  std::string key_prefix(key);
  // Requires exactly one space before the equals sign, and keeps the key "term" from matching a
  // "terms" line.
  key_prefix += " =";

  bool inside = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t nl = text.find('\n', pos);
    std::string_view line;
    if (nl == std::string_view::npos) {
      line = text.substr(pos);
      pos = text.size();
    } else {
      line = text.substr(pos, nl - pos);
      pos = nl + 1;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    }
    // Trimming comes before the header test so that an indented header still counts.
    line = detail::trim_unicode_space(line);
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      // Another section's header turns this off again, so its keys are skipped.
      inside = line == header;
      continue;
    }
    if (!inside || !line.starts_with(key_prefix)) continue;

    TermList terms;
    const std::size_t open = line.find('[');
    // A first key line without brackets ends the search; later lines are not tried.
    if (open == std::string_view::npos) return terms;
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos || close <= open) return terms;
    std::string_view body = line.substr(open + 1, close - open - 1);
    std::size_t p = 0;
    while (true) {
      const std::size_t q1 = body.find('"', p);
      if (q1 == std::string_view::npos) break;
      const std::size_t q2 = body.find('"', q1 + 1);
      // A term without a closing quote is dropped, and those before it are kept.
      if (q2 == std::string_view::npos) break;
      terms.push_back(body.substr(q1 + 1, q2 - q1 - 1));
      p = q2 + 1;
    }
    return terms;
  }
  return {};
}

const TermList& ja_external_document_terms() {
  static const TermList terms = load_terms(JA_TERM_LISTS, "ja.external_document", "terms");
  return terms;
}

const TermList& ja_self_reference_terms() {
  static const TermList terms = load_terms(JA_TERM_LISTS, "ja.self_reference", "terms");
  return terms;
}

}  // namespace numbering_matcher::dictionary
