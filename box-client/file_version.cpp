#include "box-client/file_version.hpp"

namespace box_client {

Decoded<BoxFileVersionsPage> BoxFileVersionsPage::from_json_bytes(std::string_view body) {
  return decode_body<BoxFileVersionsPage>(body);
}

}  // namespace box_client
