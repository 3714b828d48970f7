// The JSON form of /tarn/parse results: linked documents, their paragraphs
// and tables, links with their tokens, position details and error records.
// Keys in fixed order, none left out, an absent value written as null,
// enumerations by variant name, compact. The keys are the records' declared
// fields (law-links/engine/record_fields.hpp), which their debug text shares.
#pragma once

#include <string>
#include <vector>

#include "law-links/engine/records.hpp"
#include "law-links/front/link_engine.hpp"

namespace nima_server::records {

void write_link(std::string& out, const law_links::Link& link);
void write_link_paragraph(std::string& out, const law_links::LinkParagraph& paragraph);
void write_linked_documents(std::string& out, const std::vector<law_links::front::LinkedDocument>& documents);

}  // namespace nima_server::records
