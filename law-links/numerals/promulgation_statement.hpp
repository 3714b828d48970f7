// Reads a promulgation statement (‹令和３年１２月２４日条例第３５号›: a date,
// the kind of law and its number) and fills the law-code record of the law,
// reporting what it could not recognise as error marks. The law kinds and
// their codes are configuration.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/numerals/law_code.hpp"

namespace numerals::promulgation_statement {

struct LawKindEntry {
  LawKindEntry(std::string_view name, std::string_view code) : name(name), code(code) {}
  std::string name;  // as written, e.g. 条例
  std::string code;  // the law-kind code of law codes
};

// Error marks.
enum : std::uint8_t {
  kNoDate = 1,            // no date in the text
  kNothingAfterDate = 2,  // neither a law kind nor a number
  kNoKind = 3,            // no law kind after the date (the default code used)
  kManyCodes = 4,         // the kind name has several codes (the first used)
  kIncompleteDate = 5,    // no number, and the date lacks its day or month
  kBareNumber = 6,        // a lone numeral without 第 or 号, away from the kind
  kTextBeforeNumber = 7,  // other text between the kind and the number phrase
};

struct PromulgationStatementResult {
  std::vector<std::uint8_t> errors;  // in the order they arose; empty when fully recognised
  law_code::LawCode law_code;     // kind, numbers, era date, branch and number type
  std::vector<std::string> kind_codes;  // every code of the recognised kind name
  std::string date_text;    // from the date to where the kind is sought, blanks included
  std::string kind_text;    // the kind name as written
  std::string number_text;  // from the number phrase's start through its last numeral or 号
  std::size_t start = 0;    // character index of the date
  std::size_t length = 0;   // characters from start to the end of the statement
};

class PromulgationStatementParser {
 public:
  // Kind names are compared with ・ ， 、 read alike; a name given twice
  // keeps both codes.
  explicit PromulgationStatementParser(const std::vector<LawKindEntry>& kinds);

  // The first statement of the text; none when the text is empty or holds
  // neither a numeral nor a date. Sets match_start and match_length.
  std::optional<PromulgationStatementResult> parse(std::string_view text);

  std::string default_kind_code = "99999";
  std::size_t match_start = 0;
  std::size_t match_length = 0;

 private:
  struct Node {
    std::map<char32_t, std::uint32_t> children;
    std::vector<std::string> codes;
  };
  struct KindFound {
    std::size_t length;  // characters
    const std::vector<std::string>* codes;
  };
  std::optional<KindFound> find_kind(std::u32string_view text, std::size_t pos) const;

  std::vector<Node> trie_;  // trie_[0] is the root
};

// Every mark is 0 (true for no marks): the statement was recognised.
bool all_zero(const std::vector<std::uint8_t>& marks);

}  // namespace numerals::promulgation_statement
