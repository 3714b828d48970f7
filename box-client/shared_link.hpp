// An item's shared link and what it allows.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "box-client/json_body.hpp"

namespace box_client {

struct SharedLinkPermissions {
  std::optional<bool> can_download;
  std::optional<bool> can_preview;
  std::optional<bool> can_edit;
  JsonFieldMap extra;
  friend bool operator==(const SharedLinkPermissions&, const SharedLinkPermissions&) = default;
};

constexpr auto json_record(std::type_identity<SharedLinkPermissions>) {
  using namespace platform::json;
  using R = SharedLinkPermissions;
  return object_record("SharedLinkPermissions",  //
                       field<&R::can_download>("can_download", Presence::Optional),
                       field<&R::can_preview>("can_preview", Presence::Optional),
                       field<&R::can_edit>("can_edit", Presence::Optional))
      .with_extra<&R::extra>();
}

struct SharedLink {
  std::string url;
  std::string effective_access;
  std::string effective_permission;
  bool is_password_enabled = false;
  std::uint64_t download_count = 0;
  std::uint64_t preview_count = 0;
  std::optional<std::string> download_url;
  std::optional<std::string> vanity_url;
  std::optional<std::string> vanity_name;
  std::string access;
  std::optional<std::string> unshared_at;
  SharedLinkPermissions permissions;
  JsonFieldMap extra;
  friend bool operator==(const SharedLink&, const SharedLink&) = default;
};

constexpr auto json_record(std::type_identity<SharedLink>) {
  using namespace platform::json;
  using R = SharedLink;
  constexpr auto req = Presence::Required;
  constexpr auto opt = Presence::Optional;
  return object_record("SharedLink",  //
                       field<&R::url>("url", req),
                       field<&R::effective_access>("effective_access", req),
                       field<&R::effective_permission>("effective_permission", req),
                       field<&R::is_password_enabled>("is_password_enabled", req),
                       field<&R::download_count>("download_count", req),
                       field<&R::preview_count>("preview_count", req),
                       field<&R::download_url>("download_url", opt),
                       field<&R::vanity_url>("vanity_url", opt),
                       field<&R::vanity_name>("vanity_name", opt),
                       field<&R::access>("access", req),
                       field<&R::unshared_at>("unshared_at", opt),
                       field<&R::permissions>("permissions", req))
      .with_extra<&R::extra>();
}

}  // namespace box_client
