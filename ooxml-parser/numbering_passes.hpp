// Document-wide passes over the paragraph records: list numbering, indentation,
// numbering detection and indent groups. Each pass takes the records one at a
// time, in document order, so that a document is read without holding all of
// its records.
#pragma once

#include <array>
#include <functional>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ooxml-parser/detection.hpp"
#include "ooxml-parser/records.hpp"
#include "platform/result/result.hpp"

namespace ooxml_parser {

// The numbering and style definitions of one document.
struct Definitions {
  struct Impl;
  Definitions();
  ~Definitions();
  Definitions(const Definitions&) = delete;
  Definitions& operator=(const Definitions&) = delete;

  // Reads the parts that were given; fails with the reader's error text.
  platform::Result<void, std::string> read(std::optional<std::string_view> numbering,
                                           std::optional<std::string_view> styles);

  Impl* impl = nullptr;
};

// List numbering: the numbering instance a paragraph takes from its style, the
// list label it shows and the one it shows once every change is accepted, and
// its indentation.
class ListNumbering {
 public:
  explicit ListNumbering(const Definitions& defs);
  ~ListNumbering();
  ListNumbering(const ListNumbering&) = delete;
  ListNumbering& operator=(const ListNumbering&) = delete;

  // The numbering instance, the shown label and the indentation of the next
  // record.
  void number(ParagraphRecord& r);
  // The label of the next record once every change is accepted; called once
  // the record's joins are known.
  void number_accepted(ParagraphRecord& r);

 private:
  struct Counting;
  const Definitions& defs_;
  std::unordered_map<std::string, std::optional<std::pair<std::string, std::uint32_t>>> style_numbering_;
  std::unordered_map<std::string, std::optional<Indent>> style_indents_;
  std::unique_ptr<Counting> shown_;
  std::unique_ptr<Counting> accepted_;
};

// The numbering typed at the start of each paragraph, and the reading of kana
// series: a kana item is read as gojuon or iroha by the nearest items of its
// family before and after it, so its detection is final only once the next
// item of that family has been seen (or the document has ended).
class NumberingDetector {
 public:
  // The record of a given order (`seq`), for settling a held item.
  using RecordAt = std::function<ParagraphRecord&(std::uint64_t seq)>;

  // Detects the numbering of the next record, of order `seq`. A kana item is
  // then held until the next item of its family.
  void detect(ParagraphRecord& r, std::uint64_t seq, const RecordAt& record_at);
  // The order of the earliest record whose detection may still change.
  std::optional<std::uint64_t> first_unsettled() const;
  // Settles every held item: the document has ended.
  void finish(const RecordAt& record_at);

 private:
  enum class KanaFamily : std::uint8_t { Paren, ParenTrailing, Bare };
  struct KanaItem {
    std::uint64_t seq = 0;
    char32_t ch = 0;
    std::optional<char32_t> previous;  // of the item of the family before it
  };
  static std::optional<KanaFamily> kana_family(NumberingType t);
  static void settle(const KanaItem& item, KanaFamily family, std::optional<char32_t> next, NumberingDetection& det);

  NumberingSeriesState state_;
  std::array<std::optional<KanaItem>, 3> held_;
};

// Whether `r`, between `previous_is_article` (the record before it was
// detected as an article heading) and `next`, is the unnumbered first
// paragraph of an article.
bool is_unnumbered_first_paragraph(bool previous_is_article, const ParagraphRecord& r, const ParagraphRecord& next);
// Whether a detection is of an article heading (of the kinds an unnumbered
// first paragraph may follow).
bool is_article_detection(const std::optional<NumberingDetection>& d);

// The typical indentations of each numbering type, gathered paragraph by
// paragraph.
class IndentGroups {
 public:
  IndentGroups();
  ~IndentGroups();
  IndentGroups(const IndentGroups&) = delete;
  IndentGroups& operator=(const IndentGroups&) = delete;

  void add(const OoxmlParagraph& p);
  std::vector<IndentGroup> groups() const;

 private:
  struct TypeGroup;
  std::vector<TypeGroup> groups_;
  std::array<std::optional<std::size_t>, 51> group_of_;
  std::uint64_t seq_ = 0;
};

}  // namespace ooxml_parser
