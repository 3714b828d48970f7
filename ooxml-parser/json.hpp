// JSON form of a read document, as the /parse-ooxml reply carries it.
#pragma once

#include <string>

#include "ooxml-parser/records.hpp"

namespace ooxml_parser {

// Appends the compact JSON object of `doc` to `out`.
void write_json(std::string& out, const OoxmlDocument& doc);

}  // namespace ooxml_parser
