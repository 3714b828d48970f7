// JSON form of a read document, as the /parse-ooxml reply carries it.
#pragma once

#include <string>
#include <vector>

#include "ooxml-parser/records.hpp"

namespace ooxml_parser {

// Appends the compact JSON object of `doc` to `out`.
void write_json(std::string& out, const OoxmlDocument& doc);

// The same object written piece by piece while the paragraphs are read: the
// opening, each paragraph in order (`first` for the first), then the closing
// with the document's ranges and groups. The pieces together are the text
// write_json gives.
void write_json_begin(std::string& out);
void write_json_paragraph(std::string& out, const OoxmlParagraph& p, bool first);
void write_json_end(std::string& out, const std::vector<TextRange>& toc_ranges,
                    const std::vector<IndentGroup>& indent_groups);

}  // namespace ooxml_parser
