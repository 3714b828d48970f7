// A Word document read paragraph by paragraph: each paragraph is handed on as
// soon as it is final, so that a caller writing the paragraphs out never
// holds the records of the whole document.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "ooxml-parser/records.hpp"
#include "platform/result/result.hpp"

namespace ooxml_parser {

class DocumentReader {
 public:
  // Takes each paragraph once it is final, in document order; it may move
  // from the paragraph.
  using Sink = std::function<void(OoxmlParagraph&)>;

  // Reads the parts of `xml` (a Flat OPC package or a bare main document
  // part) into trees and definitions; fails as `parse` does. The text is not
  // needed once this returns.
  static platform::Result<DocumentReader, OoxmlError> open(std::string_view xml);
  // The same from the part texts `assemble` takes.
  static platform::Result<DocumentReader, OoxmlError> open_parts(std::string_view document,
                                                                 std::optional<std::string_view> numbering,
                                                                 std::optional<std::string_view> styles,
                                                                 std::optional<std::string_view> relationships);

  DocumentReader(DocumentReader&&) noexcept;
  DocumentReader& operator=(DocumentReader&&) noexcept;
  ~DocumentReader();

  // Reads up to `items` more paragraphs and table rows of the body and hands
  // paragraphs that have become final to `sink` (a few thousand at most; the
  // rest on the next call). Returns false once the whole document has been
  // handed over.
  bool read(std::size_t items, const Sink& sink);
  // Paragraphs and table rows of the body: the most paragraphs the document
  // can have.
  std::size_t item_count() const;

  // Once `read` has returned false: the table-of-contents ranges and the
  // indent groups.
  const std::vector<TextRange>& toc_ranges() const;
  std::vector<IndentGroup> indent_groups() const;

 private:
  struct State;
  explicit DocumentReader(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace ooxml_parser
