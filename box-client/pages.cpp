#include "box-client/pages.hpp"

namespace box_client {

Decoded<BoxFolderItemsPage> BoxFolderItemsPage::from_json_bytes(std::string_view body) {
  return decode_body<BoxFolderItemsPage>(body);
}

Decoded<BoxSearchItemsPage> BoxSearchItemsPage::from_json_bytes(std::string_view body) {
  return decode_body<BoxSearchItemsPage>(body);
}

}  // namespace box_client
