// The body of a Box reply that is not a success.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "box-client/json_body.hpp"

namespace box_client {

struct BoxApiErrorResponse {
  std::string kind;  // JSON key "type"
  std::optional<std::uint16_t> status;
  std::optional<std::string> code;
  std::optional<std::string> message;
  JsonFieldMap extra;  // e.g. "context_info" of a name conflict

  static Decoded<BoxApiErrorResponse> from_json_bytes(std::string_view body);
  friend bool operator==(const BoxApiErrorResponse&, const BoxApiErrorResponse&) = default;
};

constexpr auto json_record(std::type_identity<BoxApiErrorResponse>) {
  using namespace platform::json;
  using R = BoxApiErrorResponse;
  return object_record("BoxApiErrorResponse",  //
                       field<&R::kind>("type", Presence::Required),
                       field<&R::status>("status", Presence::Optional),
                       field<&R::code>("code", Presence::Optional),
                       field<&R::message>("message", Presence::Optional))
      .with_extra<&R::extra>();
}

}  // namespace box_client
