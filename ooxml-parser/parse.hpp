// Entry of the Word document reader.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ooxml-parser/records.hpp"

namespace ooxml_parser {

// An OoxmlDocument or the OoxmlError that stopped the reading.
class ParseResult {
 public:
  ParseResult(OoxmlDocument doc) : v_(std::move(doc)) {}
  ParseResult(OoxmlError err) : v_(std::move(err)) {}
  bool ok() const { return v_.index() == 0; }
  OoxmlDocument& value() { return std::get<0>(v_); }
  const OoxmlDocument& value() const { return std::get<0>(v_); }
  const OoxmlError& error() const { return std::get<1>(v_); }

 private:
  std::variant<OoxmlDocument, OoxmlError> v_;
};

// Reads a Word document given as a Flat OPC package or as a bare main document part.
// Keeps no state; safe to call from several threads at once.
ParseResult parse(std::string_view xml);

// Reads the given part texts (the last three optional) into a document.
ParseResult assemble(std::string_view document, std::optional<std::string_view> numbering,
                     std::optional<std::string_view> styles,
                     std::optional<std::string_view> relationships);

}  // namespace ooxml_parser
