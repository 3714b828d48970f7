#include "platform/xml/parser.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>

namespace platform::xml {

namespace {

Handler& handler_of(void* data) { return *static_cast<Handler*>(data); }

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** atts) {
  handler_of(data).start_element(name, Attributes(atts));
}
void XMLCALL on_end(void* data, const XML_Char* name) { handler_of(data).end_element(name); }
void XMLCALL on_text(void* data, const XML_Char* s, int len) {
  handler_of(data).text(std::string_view(s, static_cast<std::size_t>(len)));
}
void XMLCALL on_comment(void* data, const XML_Char* s) { handler_of(data).comment(s); }
void XMLCALL on_processing_instruction(void* data, const XML_Char*, const XML_Char*) {
  handler_of(data).processing_instruction();
}
void XMLCALL on_document_type(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  handler_of(data).document_type();
}
void XMLCALL on_entity_declaration(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                   const XML_Char*, const XML_Char*, const XML_Char*) {
  handler_of(data).entity_declaration();
}

}  // namespace

void Parser::Free::operator()(XML_ParserStruct* p) const { XML_ParserFree(p); }

platform::Result<Parser, std::string> Parser::create(Handler& handler, const Options& options) {
  XML_Parser p = XML_ParserCreateNS(options.encoding, kNameSeparator);
  if (p == nullptr) return platform::Failure(std::string("out of memory"));
  Parser parser(p);
  XML_SetUserData(p, &handler);
  XML_SetElementHandler(p, on_start, on_end);
  XML_SetCharacterDataHandler(p, on_text);
  if (options.comments) XML_SetCommentHandler(p, on_comment);
  if (options.processing_instructions) XML_SetProcessingInstructionHandler(p, on_processing_instruction);
  if (options.document_types) XML_SetStartDoctypeDeclHandler(p, on_document_type);
  if (options.entity_declarations) XML_SetEntityDeclHandler(p, on_entity_declaration);
  // No external entity handler is installed, so no external entity is ever
  // loaded; parameter entities are never parsed.
  XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
  return parser;
}

bool Parser::parse(std::string_view chunk, bool last) {
  // expat takes an int length: a larger chunk goes in pieces.
  constexpr std::size_t kPiece = std::size_t{1} << 28;
  do {
    const std::size_t n = std::min(kPiece, chunk.size());
    const bool final_piece = last && n == chunk.size();
    if (XML_Parse(parser_.get(), chunk.data(), static_cast<int>(n), final_piece) != XML_STATUS_OK) return false;
    chunk.remove_prefix(n);
  } while (!chunk.empty());
  return true;
}

void Parser::stop() { XML_StopParser(parser_.get(), XML_FALSE); }

std::string Parser::error_text() const { return XML_ErrorString(XML_GetErrorCode(parser_.get())); }

std::uint64_t Parser::line() const { return XML_GetCurrentLineNumber(parser_.get()); }

std::uint64_t Parser::column() const { return XML_GetCurrentColumnNumber(parser_.get()) + 1; }

std::uint64_t Parser::byte_index() const {
  const XML_Index at = XML_GetCurrentByteIndex(parser_.get());
  return at < 0 ? 0 : static_cast<std::uint64_t>(at);
}

int Parser::byte_count() const { return XML_GetCurrentByteCount(parser_.get()); }

}  // namespace platform::xml
