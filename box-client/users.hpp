// Box users: the compact user other records name as creator, modifier,
// owner or locker, and the full record of the token's own user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "box-client/json_body.hpp"

namespace box_client {

// The four named fields must be present and be strings: a missing or null login refuses the whole
// record.
struct BoxMiniUserSummary {
  std::string id;
  std::string type;
  std::string name;
  std::string login;
  // Fields the record does not name land here with their values and are written back after the
  // named ones.
  JsonFieldMap extra;
  friend bool operator==(const BoxMiniUserSummary&, const BoxMiniUserSummary&) = default;
};

// The type_identity argument carries the type alone, so a record can be described without a value
// of it. Fields are written in the order listed here.
constexpr auto json_record(std::type_identity<BoxMiniUserSummary>) {
  using namespace platform::json;
  using R = BoxMiniUserSummary;
  return object_record("BoxMiniUserSummary",  //
                       field<&R::id>("id", Presence::Required),
                       field<&R::type>("type", Presence::Required),
                       field<&R::name>("name", Presence::Required),
                       field<&R::login>("login", Presence::Required))
      .with_extra<&R::extra>();
}

// The reply of the current-user request.
struct BoxUser {
  std::string id;
  std::string type;
  // This and the next two may be absent or null. Both read as an empty optional, which is written
  // back as null.
  std::optional<std::string> name;
  std::optional<std::string> login;
  std::optional<std::string> avatar_url;
  JsonFieldMap extra;

  static Decoded<BoxUser> from_json_bytes(std::string_view body);
  friend bool operator==(const BoxUser&, const BoxUser&) = default;
};

// Listing a field as Required here makes its absence an error; only id and type are.
constexpr auto json_record(std::type_identity<BoxUser>) {
  using namespace platform::json;
  using R = BoxUser;
  return object_record("BoxUser",  //
                       field<&R::id>("id", Presence::Required),
                       field<&R::type>("type", Presence::Required),
                       field<&R::name>("name", Presence::Optional),
                       field<&R::login>("login", Presence::Optional),
                       field<&R::avatar_url>("avatar_url", Presence::Optional))
      .with_extra<&R::extra>();
}

}  // namespace box_client
