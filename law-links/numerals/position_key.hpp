// Position keys: one place in a law text (the law, the part of the law, and a
// heading, article or free-text position inside it, plus up to three extra
// numbers), exchanged as colon-separated text such as
// "h::::2:1.0.0.0-1.0-1.0.0-0-0-0-0".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace numerals::position_key {

// Heading position: part 編, chapter 章, section 節, subsection 款, division 目;
// `…_number` the main number, `…_branch…` the branch numbers after の; 0 when absent.
struct HeadingDetail {
  std::uint64_t part_number = 0, part_branch1 = 0, part_branch2 = 0;
  std::uint64_t chapter_number = 0, chapter_branch1 = 0, chapter_branch2 = 0;
  std::uint64_t section_number = 0, section_branch1 = 0, section_branch2 = 0;
  std::uint64_t subsection_number = 0, subsection_branch = 0;
  std::uint64_t division_number = 0, division_branch = 0;

  // Fills the record from "1.0.0-2.0.0-0.0.0-0.0-0.0"; false when the text is
  // not a valid heading detail. Numbers not given stay 0.
  bool parse(std::string_view text);
  std::string to_text() const;
  void write(std::string& out) const;
  bool operator==(const HeadingDetail&) const = default;
};

// Article position: article 条, paragraph 項, item 号.
struct ProvisionDetail {
  std::uint64_t article_number = 0, article_branch1 = 0, article_branch2 = 0, article_branch3 = 0;
  std::uint64_t paragraph_number = 0, paragraph_branch = 0;
  std::uint64_t item_number = 0, item_branch1 = 0, item_branch2 = 0;

  bool parse(std::string_view text);
  std::string to_text() const;
  void write(std::string& out) const;
  bool operator==(const ProvisionDetail&) const = default;
};

// Article position with the subdivisions of an item, outermost first.
struct FullProvisionDetail {
  ProvisionDetail provision;
  std::uint64_t subitem1 = 0, subitem2 = 0, subitem3 = 0, subitem4 = 0;
  bool separator_dot = false;  // the parsed text gave the subdivisions as "a.b"

  // The subdivisions follow the item as "-a-b-c-d" or as one group "-a.b".
  bool parse(std::string_view text);
  // Always writes the subdivisions with "-".
  std::string to_text() const;
  void write(std::string& out) const;
  bool operator==(const FullProvisionDetail&) const = default;
};

// Free-text position.
struct FreeTextDetail {
  std::string text;
  bool operator==(const FreeTextDetail&) const = default;
};

struct PositionDetail {
  struct None {
    bool operator==(const None&) const = default;
  };
  struct Unknown {
    bool operator==(const Unknown&) const = default;
  };
  using Value = std::variant<None, HeadingDetail, FullProvisionDetail, FreeTextDetail, Unknown>;
  Value value;

  bool is_none() const { return std::holds_alternative<None>(value); }
  const HeadingDetail* heading() const { return std::get_if<HeadingDetail>(&value); }
  const FullProvisionDetail* provision() const { return std::get_if<FullProvisionDetail>(&value); }
  const FreeTextDetail* free_text() const { return std::get_if<FreeTextDetail>(&value); }

  // None and Unknown write the empty text, free text its text.
  std::string to_text() const;
  void write(std::string& out) const;
  bool operator==(const PositionDetail&) const = default;
};

// Parse outcomes held in `status`.
enum : std::uint8_t {
  kStatusOk = 0,          // parsed, detail valid
  kStatusNew = 1,         // never parsed
  kStatusEmpty = 2,       // the text was empty
  kStatusTooFewParts = 3, // fewer than six parts
  kStatusBadDetail = 5,   // detail kind not 1, 2 or 3, or detail text invalid for it
};

class PositionKey {
 public:
  std::string prefix = "h";
  std::string part_letter;   // part of the law, one letter
  std::string part_code;     // refines the part, at most three characters
  std::string law_code;       // law code
  std::string law_mark;     // one-letter mark
  std::string detail_kind;  // "0" none, "1" heading, "2" article, "3" free text
  PositionDetail detail;
  std::int32_t num1 = 0;
  std::int32_t num2 = 0;
  std::int32_t num3 = 0;
  std::uint8_t status = kStatusNew;

  // A new key: prefix "h", everything else empty or 0, status 1.
  PositionKey() = default;
  // A new key filled by parse(); the outcome is in `status`.
  static PositionKey from_text(std::string_view text);
  // The `detail_kind` that from_text(text) reads, without reading the rest.
  static std::string_view detail_kind_of(std::string_view text);
  // Resets the key and reads the text into it; whatever was read before a
  // failure stays.
  void parse(std::string_view text);
  std::string to_text() const;

  void set_prefix(std::string_view v) { prefix.assign(v); }
  void set_part_letter(std::string_view v) { part_letter.assign(v); }
  void set_part_code(std::string_view v) { part_code.assign(v); }
  void set_law_code(std::string_view v) { law_code.assign(v); }
  void set_law_mark(std::string_view v) { law_mark.assign(v); }
  void set_detail_kind(std::string_view v) { detail_kind.assign(v); }
  void set_detail(const PositionDetail& d) { detail = d; }

  bool operator==(const PositionKey&) const = default;
};

}  // namespace numerals::position_key
