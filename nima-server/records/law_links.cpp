/*
 * Writes law link records as JSON through the generic encoder, using included field lists plus one
 * defined here.
 */
#include "nima-server/records/law_links.hpp"

#include "law-links/engine/record_fields.hpp"
#include "platform/json/write.hpp"

namespace law_links::front {

// Sits in the record's own namespace so that argument-dependent lookup can reach it.
constexpr auto record_fields(std::type_identity<LinkedDocument>) {
  return platform::json::fields("LinkedDocument", platform::json::field<"paragraphs">(&LinkedDocument::paragraphs));
}

}  // namespace law_links::front

namespace nima_server::records {

void write_link(std::string& out, const law_links::Link& link) { platform::json::encode(out, link); }

void write_link_paragraph(std::string& out, const law_links::LinkParagraph& paragraph) {
  platform::json::encode(out, paragraph);
}

// The vector becomes one JSON array, `[]` when empty.
void write_linked_documents(std::string& out, const std::vector<law_links::front::LinkedDocument>& documents) {
  platform::json::encode(out, documents);
}

}  // namespace nima_server::records
