// What the upload handle (BoxUpload in client.hpp) builds and reads: the
// multipart form of an upload, the reading of its reply, and the conflicting
// file that a refused upload or preflight check names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "box-client/error.hpp"
#include "box-client/item.hpp"

namespace box_client {

// The file that already holds the name an upload asked for.
struct PreflightConflict {
  std::string id;
  std::optional<std::string> sha1;
  friend bool operator==(const PreflightConflict&, const PreflightConflict&) = default;
};

// The body of an upload: two parts, "attributes" (the JSON text) and "file"
// (the content, under `file_name`), neither with a Content-Type of its own.
// The boundary must occur in neither the attributes nor the content.
std::string multipart_form(std::string_view boundary, std::string_view attributes, std::string_view file_name,
                           std::string_view content);
// A quoted value of a part header: `"` written as %22, CR as %0D, LF as %0A,
// so that a file name cannot end its header line or its quotes.
void append_disposition_value(std::string& out, std::string_view value);

// An upload's reply: the first of its "entries", read from the parsed body;
// `Json` for a body that is not JSON or an entry that is not an item,
// `InvalidResponse` "upload response missing entries" without one.
BoxResult<BoxItemEntry> read_upload_reply(std::uint16_t status, std::string_view body,
                                          std::optional<std::uint64_t> retry_after_seconds = {});

// The conflict named by an error body's "context_info": its "conflicts", or
// their first when an array, with a text "id" (and "sha1" when a text).
std::optional<PreflightConflict> conflict_in(const nlohmann::json& context_info);
// The same from a whole reply body (none when it is not JSON).
std::optional<PreflightConflict> conflict_in_reply(std::string_view body);

}  // namespace box_client
