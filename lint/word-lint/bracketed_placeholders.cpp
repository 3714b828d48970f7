/*
 * Detection happens in one place, find_words: a regex proposes bracketed candidates, and each is
 * kept only if its brackets pair and its content passes the capitals test or the term lookup. find
 * turns the marked words of one line into findings directly, while summarize keeps them per block
 * and check_summaries later hands them to the context. The shared state is the term set, which the
 * constructor fills and the code here only reads afterwards.
 */
#include "lint/word-lint/bracketed_placeholders.hpp"

#include "lint/word-lint/embedded_lists.hpp"
#include "lint/word-lint/placeholder_marks.hpp"
#include "platform/json/reader.hpp"
#include "platform/regex/re2_dialect.hpp"
#include "platform/text/case.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace word_lint::bracketed_placeholders {

namespace {

// The function-local static compiles the pattern once, on the first call, and later calls share
// it.
const platform::regex::Regex& bracket_regex() {
  static const platform::regex::Regex re = platform::regex::Regex::fixed(kBracketPattern);
  return re;
}

const platform::regex::Regex& all_caps_regex() {
  static const platform::regex::Regex re = platform::regex::Regex::fixed(kAllCapsPattern);
  return re;
}

// Reads an object whose members are arrays of strings into `terms`.
template <class Set>
bool read_term_classes(platform::json::Reader& r, Set& terms) {
  using platform::json::Step;
  if (!r.begin_object()) return false;
  bool first_key = true;
  for (platform::json::Key key;;) {
    Step step = r.next_key(first_key, key);
    if (step == Step::Fail) return false;
    if (step == Step::End) break;
    if (!r.read_colon() || !r.begin_array()) return false;
    bool first = true;
    for (;;) {
      Step item = r.next_element(first);
      if (item == Step::Fail) return false;
      if (item == Step::End) break;
      std::string term;
      if (!r.read_string(term)) return false;
      // Class names are read but not kept, so a term listed under two classes ends up in the set
      // once.
      terms.insert(std::move(term));
    }
    if (!r.end_array()) return false;
  }
  // A failure here, like any earlier one, can leave terms already inserted; the caller has to
  // discard them.
  return r.end_object() && r.finish();
}

bool pairs(std::string_view open, std::string_view close) {
  return (open == "[" && close == "]") || (open == "{" && close == "}") || (open == "<" && close == ">");
}

}  // namespace

std::string normalize_spaces(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    std::size_t len = 1;
    const bool ok = platform::text::decode_utf8(text, i, c, len);
    if (ok && platform::text::char_class(c) == platform::text::CharClass::Space) {
      // A space is only noted, and written when a later non-space follows. Leading space is
      // dropped because `out` is still empty, and trailing space because nothing comes after it: "
      // a  b " gives "a b".
      pending_space = !out.empty();
    } else {
      if (pending_space) out.push_back(' ');
      pending_space = false;
      // Bytes that do not decode take this branch too and are copied unchanged.
      out.append(text.substr(i, len));
    }
    i += len;
  }
  return out;
}

BracketedPlaceholderLint::BracketedPlaceholderLint() : BracketedPlaceholderLint(embedded::placeholder_terms_en()) {}

BracketedPlaceholderLint::BracketedPlaceholderLint(std::string_view term_classes_json) {
  platform::json::Reader reader(term_classes_json);
  // Clearing removes the terms read before the failure, so a list is taken whole or not at all.
  if (!read_term_classes(reader, terms_)) terms_.clear();
}

void BracketedPlaceholderLint::find_words(std::string_view text, std::vector<placeholder_marks::MarkedWord>& out) const {
  // Every match needs one of these brackets, so most plain lines skip the counter and the regex.
  if (text.find_first_of("[{<") == std::string_view::npos) return;
  platform::regex::CharCounter counter(text);
  bracket_regex().for_each(text, [&](const platform::regex::Groups& m) {
    // The pattern accepts any closing bracket, so mixed pairs such as "[DATE>" are dropped here.
    if (!pairs(m.text(1), m.text(3))) return;
    const std::string content = normalize_spaces(m.text(2));
    // The lookup is exact, so terms must be stored in capitals with single spaces. CROSS-REFERENCE
    // shows why it is needed beside the capitals test, whose pattern has no hyphen.
    if (!all_caps_regex().is_match(content) && !is_term(platform::text::to_uppercase(content))) return;
    const auto chars = counter.to_chars(platform::regex::ByteRange{m.whole().start, m.whole().end});
    // Positions are kept in characters (start, end) and in bytes (start, length). In
    // "価格は[PRICE]とする" they are 3, 10 and 9, 7, as each of the three leading characters takes three
    // bytes.
    out.push_back(placeholder_marks::MarkedWord{
        static_cast<std::uint32_t>(chars.start), static_cast<std::uint32_t>(chars.end),
        static_cast<std::uint32_t>(m.whole().start), static_cast<std::uint32_t>(m.whole().end - m.whole().start)});
  });
}

void BracketedPlaceholderLint::find(std::string_view text, std::uint64_t block, std::uint64_t char_offset,
                                    std::vector<Lint>& out) const {
  std::vector<placeholder_marks::MarkedWord> words;
  find_words(text, words);
  for (const auto& word : words) {
    out.push_back(placeholder_marks::placeholder_finding(name(), lint_core::Level::Warning, word, text, block,
                                                         char_offset));
  }
}

LintResult<std::unique_ptr<lint_core::BlockSummary>> BracketedPlaceholderLint::summarize(
    const lint_core::Block& block) {
  // Going through find_words keeps the summaries and find in agreement on what counts as a
  // placeholder.
  return placeholder_marks::find_in_block(
      block, [this](std::string_view text, std::vector<placeholder_marks::MarkedWord>& out) { find_words(text, out); });
}

LintStatus BracketedPlaceholderLint::check_summaries(LintContext& context,
                                                     std::span<const lint_core::SummarizedBlock> blocks) {
  placeholder_marks::hand_over(context, name(), lint_core::Level::Warning, blocks);
  return {};
}

}  // namespace word_lint::bracketed_placeholders
