/*
 * Turns JSON text into either page through platform::json::from_text; which keys must be present
 * is set by each page's json_record.
 */
#include "box-client/pages.hpp"

namespace box_client {

Decoded<BoxFolderItemsPage> BoxFolderItemsPage::from_json_bytes(std::string_view body) {
  return platform::json::from_text<BoxFolderItemsPage>(body);
}

Decoded<BoxSearchItemsPage> BoxSearchItemsPage::from_json_bytes(std::string_view body) {
  return platform::json::from_text<BoxSearchItemsPage>(body);
}

}  // namespace box_client
