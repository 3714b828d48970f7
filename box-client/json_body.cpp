/*
 * Thin wrappers over the shared decoder: one parses a whole body into a JSON value, the other
 * converts a parsed value.
 */
#include "box-client/json_body.hpp"

namespace box_client::json_value {

Decoded<nlohmann::json> from_bytes(std::string_view body) { return platform::json::from_text<nlohmann::json>(body); }

Decoded<std::optional<std::vector<std::string>>> decode_optional_string_list(nlohmann::json value) {
  return platform::json::from_value<std::optional<std::vector<std::string>>>(std::move(value));
}

}  // namespace box_client::json_value
