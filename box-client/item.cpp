#include "box-client/item.hpp"

namespace box_client {

Decoded<BoxItemEntry> BoxItemEntry::from_json_bytes(std::string_view body) { return platform::json::from_text<BoxItemEntry>(body); }

Decoded<BoxItemEntry> BoxItemEntry::decode_json_value(nlohmann::json value) {
  return platform::json::from_value<BoxItemEntry>(std::move(value));
}

}  // namespace box_client
