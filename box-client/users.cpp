/*
 * Decodes a BoxUser from JSON text by the rules of its json_record.
 */
#include "box-client/users.hpp"

namespace box_client {

Decoded<BoxUser> BoxUser::from_json_bytes(std::string_view body) { return platform::json::from_text<BoxUser>(body); }

}  // namespace box_client
