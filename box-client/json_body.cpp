#include "box-client/json_body.hpp"

namespace box_client::json_value {

Decoded<nlohmann::json> from_bytes(std::string_view body) { return decode_body<nlohmann::json>(body); }

}  // namespace box_client::json_value
