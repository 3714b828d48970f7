// The JSON reply bodies of the Box routes and the name-conflict record the
// upload and preflight replies carry.
//
// Every body is one compact JSON object that starts with `status` and has
// its keys in the order of its members below. An absent optional member is
// written as null, with one exception: the `conflict` of a preflight reply,
// which is left out. Box records inside a body are written whole by their
// own writers (every key, absent values as null, then their `extra`).
//
//   BoxItemsResponse body{BoxReplyStatus::Success, std::move(items), std::nullopt};
//   std::string json;
//   write_json(json, body);  // {"status":"success","items":[...],"message":null}
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "box-client/error.hpp"
#include "box-client/file_version.hpp"
#include "box-client/item.hpp"
#include "box-client/mini_item.hpp"
#include "box-client/users.hpp"

namespace nima_server::records::box_integration {

// "success", "error", or (preflight of a new file only) "conflict".
enum class BoxReplyStatus : std::uint8_t { Success, Error, Conflict };
std::string_view to_text(BoxReplyStatus status);

// An existing item that blocks an upload under the same name.
struct BoxUploadConflict {
  std::string existing_file_id;
  std::optional<std::string> sha1;  // null when absent
  std::string error_code;

  // The conflict a failed upload names: only an `Api` error, whatever its
  // status, whose body's "context_info" holds "conflicts" (an object, or an
  // array whose first element is used) with a text "id"; `error_code` is
  // the error's code, "item_name_in_use" without one.
  static std::optional<BoxUploadConflict> from_upload_error(const box_client::BoxClientError& error);
};

// DELETE /box/files/{file_id}, DELETE /box/folders/{folder_id}.
struct BoxStatusResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::optional<std::string> message;
};

// The folder listings.
struct BoxItemsResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::vector<box_client::BoxMiniItemEntry> items;
  std::optional<std::string> message;
};

// POST /box/search.
struct BoxSearchResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::vector<box_client::BoxMiniItemEntry> items;
  std::optional<std::uint64_t> total_count;
  std::optional<std::string> message;
};

// The two token routes. `access_token` is empty on failure, never null.
struct BoxTokenResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::string access_token;
  std::optional<std::string> refresh_token;
  std::optional<std::uint64_t> expires_in_seconds;
  std::optional<std::string> message;
};

// The routes that answer one file or folder record.
struct BoxEntryResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::optional<box_client::BoxItemEntry> entry;
  std::optional<std::string> message;
};

// The two upload routes; `conflict` is written as null when absent.
struct BoxUploadResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::optional<std::string> file_id;
  std::optional<std::string> file_name;
  std::optional<std::string> message;
  std::optional<BoxUploadConflict> conflict;
};

// GET /box/users/me.
struct BoxUserResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::optional<box_client::BoxUser> user;
  std::optional<std::string> message;
};

// The two preflight routes; `conflict` is left out when absent.
struct BoxPreflightResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::optional<std::string> message;
  std::optional<BoxUploadConflict> conflict;
};

// GET /box/list-file-versions/{file_id}; `total_count` is always a number.
struct BoxVersionsResponse {
  BoxReplyStatus status = BoxReplyStatus::Success;
  std::vector<box_client::BoxFileVersionFull> versions;
  std::uint64_t total_count = 0;
  std::optional<std::string> message;
};

// Each appends the compact JSON text of its record to `out`.
void write_json(std::string& out, const BoxUploadConflict& conflict);
void write_json(std::string& out, const BoxStatusResponse& body);
void write_json(std::string& out, const BoxItemsResponse& body);
void write_json(std::string& out, const BoxSearchResponse& body);
void write_json(std::string& out, const BoxTokenResponse& body);
void write_json(std::string& out, const BoxEntryResponse& body);
void write_json(std::string& out, const BoxUploadResponse& body);
void write_json(std::string& out, const BoxUserResponse& body);
void write_json(std::string& out, const BoxPreflightResponse& body);
void write_json(std::string& out, const BoxVersionsResponse& body);

// The JSON text of a record on its own.
template <class Body>
std::string to_json(const Body& body) {
  std::string out;
  write_json(out, body);
  return out;
}

}  // namespace nima_server::records::box_integration
