// Entry of the Word document reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "ooxml-parser/records.hpp"
#include "platform/result/result.hpp"

namespace ooxml_parser {

// An OoxmlDocument or the OoxmlError that stopped the reading.
using ParseResult = platform::Result<OoxmlDocument, OoxmlError>;

// Reads a Word document given as a Flat OPC package or as a bare main document part.
// Keeps no state; safe to call from several threads at once.
ParseResult parse(std::string_view xml);

// Reads the given part texts (the last three optional) into a document;
// running out of memory throws (`parse` answers it as the document's failure).
ParseResult assemble(std::string_view document, std::optional<std::string_view> numbering,
                     std::optional<std::string_view> styles,
                     std::optional<std::string_view> relationships);

}  // namespace ooxml_parser
