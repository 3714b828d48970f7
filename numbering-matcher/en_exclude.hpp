// Tests on the text around an English reference candidate: external laws
// and abbreviated instruments, schedules and exhibits, and other documents.
// Positions are byte offsets on character boundaries.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace numbering_matcher::en::exclude {

using RequestTerms = std::span<const std::string>;

// A paragraph prepared for the tests on the text after its candidates:
// where each ")" stands and where each run of parenthesised sub-references
// ends, so that passing over "(a)(ii)" after a candidate costs a lookup
// however far the next ")" lies and however many candidates share the run.
// Build one per paragraph and use it for all of its candidates (not from
// two threads at once).
class Paragraph {
 public:
  explicit Paragraph(std::string_view text);
  std::string_view text() const { return text_; }
  // The end of the run of parenthesised sub-references, each after
  // optional white space, that starts at `pos` (pos itself when none does).
  std::size_t skip_sub_references(std::size_t pos) const;
  // The text after `end` past its sub-references.
  std::string_view rest_after(std::size_t end) const;

 private:
  std::string_view text_;
  std::vector<std::size_t> closes_;
  mutable std::vector<std::size_t> run_ends_;  // per ")": where the run after it ends, npos unknown
};

bool is_external_law(const Paragraph& paragraph, std::size_t end);
bool is_law_citation(const Paragraph& paragraph, std::size_t start, std::size_t end);
bool is_schedule_scoped(const Paragraph& paragraph, std::size_t start, std::size_t end);
std::optional<std::size_t> is_external_document(const Paragraph& paragraph, std::size_t end, RequestTerms terms);

// The same tests on a text of their own (each call prepares the text anew).
bool is_external_law(std::string_view text, std::size_t end);
// A citation of a statute or code: the candidate is followed by "of" and a
// capitalised title ending in Act, Code, Law, Regulation(s), Rules or
// Convention ("of the Securities Exchange Act of 1934", "of Securities Act"),
// or it is a "§" reference that follows a code's citation ("15 U.S.C. § 78j",
// "26 C.F.R. § 1.61", "Cal. Civ. Code § 1542"). A bare "§ 4.1" is not one.
bool is_law_citation(std::string_view text, std::size_t start, std::size_t end);
bool is_schedule_scoped(std::string_view text, std::size_t start, std::size_t end);
// With a yes, gives the evidence byte offset.
std::optional<std::size_t> is_external_document(std::string_view text, std::size_t end, RequestTerms terms);

}  // namespace numbering_matcher::en::exclude
