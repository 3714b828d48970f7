// A short-lived embed link of a file and the items its token is tied to.
// The token is a value of Box's reply, passed on like every other field.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "box-client/json_body.hpp"
#include "box-client/mini_item.hpp"

namespace box_client {

// Unknown keys inside `object` go to the item's own extra and those beside it to this one, so both
// levels survive a round trip.
struct ScopeRestriction {
  std::string scope;
  BoxMiniItemEntry object;
  JsonFieldMap extra;
  friend bool operator==(const ScopeRestriction&, const ScopeRestriction&) = default;
};

constexpr auto json_record(std::type_identity<ScopeRestriction>) {
  using namespace platform::json;
  using R = ScopeRestriction;
  return object_record("ScopeRestriction",  //
                       field<&R::scope>("scope", Presence::Required),
                       field<&R::object>("object", Presence::Required))
      .with_extra<&R::extra>();
}

struct ExpiringEmbedLink {
  std::string access_token;
  // Takes the whole u64 range, 0 included; a negative, fractional or quoted number is refused.
  std::uint64_t expires_in = 0;
  std::string token_type;
  // May be empty but must be present, and null is refused rather than read as an empty list.
  std::vector<ScopeRestriction> restricted_to;
  std::string url;
  JsonFieldMap extra;
  // Compares extra too, so links that differ only in an unknown key are unequal.
  friend bool operator==(const ExpiringEmbedLink&, const ExpiringEmbedLink&) = default;
};

constexpr auto json_record(std::type_identity<ExpiringEmbedLink>) {
  using namespace platform::json;
  using R = ExpiringEmbedLink;
  constexpr auto req = Presence::Required;
  // Order counts: a reply lacking several fields is refused over the first one listed here, and
  // fields are written in this order with the extra keys last.
  return object_record("ExpiringEmbedLink",  //
                       field<&R::access_token>("access_token", req),
                       field<&R::expires_in>("expires_in", req),
                       field<&R::token_type>("token_type", req),
                       field<&R::restricted_to>("restricted_to", req),
                       field<&R::url>("url", req))
      .with_extra<&R::extra>();
}

}  // namespace box_client
