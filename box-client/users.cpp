#include "box-client/users.hpp"

namespace box_client {

Decoded<BoxUser> BoxUser::from_json_bytes(std::string_view body) { return decode_body<BoxUser>(body); }

}  // namespace box_client
