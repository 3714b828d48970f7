#include "box-client/api_error.hpp"

namespace box_client {

Decoded<BoxApiErrorResponse> BoxApiErrorResponse::from_json_bytes(std::string_view body) {
  return platform::json::from_text<BoxApiErrorResponse>(body);
}

}  // namespace box_client
