// Request records of the Box routes: the JSON bodies (objects, or arrays
// holding every field in order, null for an absent optional value) and the
// two query strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/json/body.hpp"
#include "platform/json/decode.hpp"
#include "platform/result/result.hpp"

namespace nima_server::records::box_integration {

// POST /box/folders.
struct CreateFolderRequest {
  std::string name;
  std::string parent_id;
};

// PUT /box/folders/{folder_id}.
struct UpdateFolderRequest {
  // Either may be left out, so one can be changed without sending the other.
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
};

// PUT /box/files/{file_id}.
struct UpdateFileRequest {
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
};

// POST /box/upload. `content` is base64; the route decodes it.
struct UploadFileRequest {
  std::string folder_id;
  std::string file_name;
  // The record only makes sure that the text is present; whether it is valid base64 shows when the
  // route decodes it.
  std::string content;
};

// POST /box/upload/{file_id}.
struct UploadFileVersionRequest {
  std::string file_name;
  std::string content;
};

// POST /box/upload/preflight.
struct PreflightCheckRequest {
  std::string folder_id;
  std::string file_name;
  // The initialiser does not make the field optional: json_record marks it Required, so a body
  // without it is refused, not read as size 0.
  std::uint64_t file_size = 0;
};

// POST /box/upload/{file_id}/preflight.
struct PreflightCheckVersionRequest {
  std::uint64_t file_size = 0;
};

// POST /box/files/{file_id}/lock.
struct LockFileRequest {
  std::optional<std::string> expires_at;
  // Has three states, so the route can tell an omitted setting from an explicit false.
  std::optional<bool> is_download_prevented;
};

// PUT /box/files/{file_id}/shared-link. `password` is a secret: never log it.
struct SetSharedLinkRequest {
  // All four are optional, so an empty object is a valid body and leaves each of them unset.
  std::optional<std::string> access;
  std::optional<std::string> unshared_at;
  std::optional<std::string> password;
  std::optional<bool> can_download;
};

// POST /box/refresh-access-token.
struct RefreshAccessTokenRequest {
  // A credential, so the rule given for `password` applies here too: keep it out of the logs.
  std::string refresh_token;
};

// POST /box/search.
struct SearchRequest {
  std::string query;
  // Left empty when the request gives none; the record supplies no default for either number.
  std::optional<std::uint32_t> limit;
  std::optional<std::uint32_t> offset;
};

// GET /box/download-file/{file_id}?version=...
struct DownloadFileQuery {
  // Empty when the parameter is absent, which differs from `?version=`, where it holds an empty
  // string.
  std::optional<std::string> version;
};

// DELETE /box/folders/{folder_id}?recursive=true|false
struct DeleteFolderQuery {
  // Stays false unless the query says `recursive=true`, so the wider deletion has to be asked for.
  bool recursive = false;
};

// Reads the query string of a request target (the text after its first
// "?"; none when there is no "?"). A refusal is status 400 with
// "Failed to deserialize query string: " and the error.
platform::Result<DownloadFileQuery, platform::json::Refusal> read_download_file_query(std::string_view target);
// Accepts exactly `true` or `false`: `recursive=1` and `recursive=True` are both refused.
platform::Result<DeleteFolderQuery, platform::json::Refusal> read_delete_folder_query(std::string_view target);

// The member's name is also turned into the JSON key, so renaming a member changes what clients
// must send. `presence` is the bare enumerator name, Required or Optional.
#define NIMA_BOX_FIELD(R, member, presence) platform::json::field<&R::member>(#member, platform::json::Presence::presence)

// The type_identity argument only selects the overload, so a record is described without an object
// of it. The order of the fields here is the order of the array form: ["Plans","12"] sets name to
// "Plans" and parent_id to "12".
constexpr auto json_record(std::type_identity<CreateFolderRequest>) {
  return platform::json::record("CreateFolderRequest", NIMA_BOX_FIELD(CreateFolderRequest, name, Required),
                                NIMA_BOX_FIELD(CreateFolderRequest, parent_id, Required));
}
constexpr auto json_record(std::type_identity<UpdateFolderRequest>) {
  return platform::json::record("UpdateFolderRequest", NIMA_BOX_FIELD(UpdateFolderRequest, name, Optional),
                                NIMA_BOX_FIELD(UpdateFolderRequest, parent_id, Optional));
}
constexpr auto json_record(std::type_identity<UpdateFileRequest>) {
  return platform::json::record("UpdateFileRequest", NIMA_BOX_FIELD(UpdateFileRequest, name, Optional),
                                NIMA_BOX_FIELD(UpdateFileRequest, parent_id, Optional));
}
// The three fields are all strings, so swapping two of these lines would still compile and decode,
// but array bodies would land in the wrong members. ["12","a.txt","aGk="] is folder, file name,
// content.
constexpr auto json_record(std::type_identity<UploadFileRequest>) {
  return platform::json::record("UploadFileRequest", NIMA_BOX_FIELD(UploadFileRequest, folder_id, Required),
                                NIMA_BOX_FIELD(UploadFileRequest, file_name, Required),
                                NIMA_BOX_FIELD(UploadFileRequest, content, Required));
}
// No folder_id here: the route's path already names the file that gets the new version.
constexpr auto json_record(std::type_identity<UploadFileVersionRequest>) {
  return platform::json::record("UploadFileVersionRequest",
                                NIMA_BOX_FIELD(UploadFileVersionRequest, file_name, Required),
                                NIMA_BOX_FIELD(UploadFileVersionRequest, content, Required));
}
constexpr auto json_record(std::type_identity<PreflightCheckRequest>) {
  return platform::json::record("PreflightCheckRequest", NIMA_BOX_FIELD(PreflightCheckRequest, folder_id, Required),
                                NIMA_BOX_FIELD(PreflightCheckRequest, file_name, Required),
                                NIMA_BOX_FIELD(PreflightCheckRequest, file_size, Required));
}
constexpr auto json_record(std::type_identity<PreflightCheckVersionRequest>) {
  return platform::json::record("PreflightCheckVersionRequest",
                                NIMA_BOX_FIELD(PreflightCheckVersionRequest, file_size, Required));
}
// In array form an unset value is written as null: [null,true] leaves expires_at empty and sets
// is_download_prevented.
constexpr auto json_record(std::type_identity<LockFileRequest>) {
  return platform::json::record("LockFileRequest", NIMA_BOX_FIELD(LockFileRequest, expires_at, Optional),
                                NIMA_BOX_FIELD(LockFileRequest, is_download_prevented, Optional));
}
// An array body needs an entry for each of the four, as in ["open",null,null,true], which sets
// access and can_download only.
constexpr auto json_record(std::type_identity<SetSharedLinkRequest>) {
  return platform::json::record("SetSharedLinkRequest", NIMA_BOX_FIELD(SetSharedLinkRequest, access, Optional),
                                NIMA_BOX_FIELD(SetSharedLinkRequest, unshared_at, Optional),
                                NIMA_BOX_FIELD(SetSharedLinkRequest, password, Optional),
                                NIMA_BOX_FIELD(SetSharedLinkRequest, can_download, Optional));
}
constexpr auto json_record(std::type_identity<RefreshAccessTokenRequest>) {
  return platform::json::record("RefreshAccessTokenRequest",
                                NIMA_BOX_FIELD(RefreshAccessTokenRequest, refresh_token, Required));
}
// For example, ["lease",20,null] sets the query and a limit of 20 and leaves offset empty.
constexpr auto json_record(std::type_identity<SearchRequest>) {
  return platform::json::record("SearchRequest", NIMA_BOX_FIELD(SearchRequest, query, Required),
                                NIMA_BOX_FIELD(SearchRequest, limit, Optional),
                                NIMA_BOX_FIELD(SearchRequest, offset, Optional));
}

#undef NIMA_BOX_FIELD

}  // namespace nima_server::records::box_integration
