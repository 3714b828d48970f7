#include "box-client/item.hpp"

namespace box_client {

Decoded<BoxItemEntry> BoxItemEntry::from_json_bytes(std::string_view body) { return decode_body<BoxItemEntry>(body); }

}  // namespace box_client
