#include "box-client/api_error.hpp"

namespace box_client {

Decoded<BoxApiErrorResponse> BoxApiErrorResponse::from_json_bytes(std::string_view body) {
  return decode_body<BoxApiErrorResponse>(body);
}

}  // namespace box_client
