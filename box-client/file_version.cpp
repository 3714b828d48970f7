#include "box-client/file_version.hpp"

namespace box_client {

Decoded<BoxFileVersionsPage> BoxFileVersionsPage::from_json_bytes(std::string_view body) {
  return platform::json::from_text<BoxFileVersionsPage>(body);
}

}  // namespace box_client
