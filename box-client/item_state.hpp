// What Box reports about an item beside its identity: the current user's
// permissions on it, its lock, its watermark and its classification.
#pragma once

#include <string>
#include <type_traits>

#include "box-client/json_body.hpp"
#include "box-client/users.hpp"

namespace box_client {

struct BoxPermissions {
  bool can_delete = false;
  bool can_download = false;
  bool can_invite_collaborator = false;
  bool can_rename = false;
  bool can_set_share_access = false;
  bool can_share = false;
  bool can_annotate = false;
  bool can_comment = false;
  bool can_preview = false;
  bool can_upload = false;
  bool can_view_annotations_all = false;
  bool can_view_annotations_self = false;
  JsonFieldMap extra;
  friend bool operator==(const BoxPermissions&, const BoxPermissions&) = default;
};

constexpr auto json_record(std::type_identity<BoxPermissions>) {
  using namespace platform::json;
  using R = BoxPermissions;
  constexpr auto req = Presence::Required;
  return object_record("BoxPermissions",  //
                       field<&R::can_delete>("can_delete", req),
                       field<&R::can_download>("can_download", req),
                       field<&R::can_invite_collaborator>("can_invite_collaborator", req),
                       field<&R::can_rename>("can_rename", req),
                       field<&R::can_set_share_access>("can_set_share_access", req),
                       field<&R::can_share>("can_share", req),
                       field<&R::can_annotate>("can_annotate", req),
                       field<&R::can_comment>("can_comment", req),
                       field<&R::can_preview>("can_preview", req),
                       field<&R::can_upload>("can_upload", req),
                       field<&R::can_view_annotations_all>("can_view_annotations_all", req),
                       field<&R::can_view_annotations_self>("can_view_annotations_self", req))
      .with_extra<&R::extra>();
}

// The lock on a file. Its time is `expired_at` (the lock request says
// `expires_at`).
struct BoxLock {
  std::string id;
  std::string type;
  BoxMiniUserSummary created_by;
  std::string created_at;
  std::string expired_at;
  bool is_download_prevented = false;
  std::string app_type;
  JsonFieldMap extra;
  friend bool operator==(const BoxLock&, const BoxLock&) = default;
};

constexpr auto json_record(std::type_identity<BoxLock>) {
  using namespace platform::json;
  using R = BoxLock;
  constexpr auto req = Presence::Required;
  return object_record("BoxLock",  //
                       field<&R::id>("id", req),
                       field<&R::type>("type", req),
                       field<&R::created_by>("created_by", req),
                       field<&R::created_at>("created_at", req),
                       field<&R::expired_at>("expired_at", req),
                       field<&R::is_download_prevented>("is_download_prevented", req),
                       field<&R::app_type>("app_type", req))
      .with_extra<&R::extra>();
}

struct WatermarkInfo {
  bool is_watermarked = false;
  JsonFieldMap extra;
  friend bool operator==(const WatermarkInfo&, const WatermarkInfo&) = default;
};

constexpr auto json_record(std::type_identity<WatermarkInfo>) {
  using namespace platform::json;
  using R = WatermarkInfo;
  return object_record("WatermarkInfo", field<&R::is_watermarked>("is_watermarked", Presence::Required))
      .with_extra<&R::extra>();
}

struct Classification {
  std::string name;
  std::string definition;
  std::string color;
  JsonFieldMap extra;
  friend bool operator==(const Classification&, const Classification&) = default;
};

constexpr auto json_record(std::type_identity<Classification>) {
  using namespace platform::json;
  using R = Classification;
  return object_record("Classification",  //
                       field<&R::name>("name", Presence::Required),
                       field<&R::definition>("definition", Presence::Required),
                       field<&R::color>("color", Presence::Required))
      .with_extra<&R::extra>();
}

}  // namespace box_client
