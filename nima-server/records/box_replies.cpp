/*
 * Turns the Box reply records into JSON text. For most records a `record_fields` overload lists
 * the keys and where each value comes from, and `write_json` passes the record to the generic
 * encoder, which follows that list. The preflight reply is written by hand instead, because one of
 * its keys can be left out. Key order on the wire comes from these lists, so a new struct member
 * needs an entry here to appear in the reply.
 */
#include "nima-server/records/box_replies.hpp"

#include "box-client/json_body.hpp"
#include "platform/json/write.hpp"

namespace nima_server::records::box_integration {

namespace json = platform::json;

// There is no `default`, so a compiler can warn when a new enumerator lacks a case. The last
// return covers a value outside the enumeration, which is reported as an error.
std::string_view to_text(BoxReplyStatus status) {
  switch (status) {
    case BoxReplyStatus::Success:
      return "success";
    case BoxReplyStatus::Error:
      return "error";
    case BoxReplyStatus::Conflict:
      return "conflict";
  }
  return "error";
}

// Each body's keys, in the order written; "status" always first.
namespace {

using platform::json::field;
using platform::json::fields;

// The generic lambda takes any body with a `status` member, so one definition serves each list
// that starts with it. It writes the name from `to_text` and not the enumerator's number.
constexpr auto status_field = field<"status">([](const auto& body) { return to_text(body.status); });

}  // namespace

// The `type_identity` argument carries a type without needing a record. It also makes this
// namespace an associated one, so argument-dependent lookup can find the overload from elsewhere;
// that lookup would miss it inside the unnamed namespace above.
constexpr auto record_fields(std::type_identity<BoxUploadConflict>) {
  return fields("BoxUploadConflict", field<"existing_file_id">(&BoxUploadConflict::existing_file_id),
                field<"sha1">(&BoxUploadConflict::sha1), field<"error_code">(&BoxUploadConflict::error_code));
}

constexpr auto record_fields(std::type_identity<BoxStatusResponse>) {
  return fields("BoxStatusResponse", status_field, field<"message">(&BoxStatusResponse::message));
}

constexpr auto record_fields(std::type_identity<BoxItemsResponse>) {
  return fields("BoxItemsResponse", status_field, field<"items">(&BoxItemsResponse::items),
                field<"message">(&BoxItemsResponse::message));
}

// `total_count` is optional here and can be null, unlike the plain integer of the versions reply.
constexpr auto record_fields(std::type_identity<BoxSearchResponse>) {
  return fields("BoxSearchResponse", status_field, field<"items">(&BoxSearchResponse::items),
                field<"total_count">(&BoxSearchResponse::total_count), field<"message">(&BoxSearchResponse::message));
}

constexpr auto record_fields(std::type_identity<BoxTokenResponse>) {
  return fields("BoxTokenResponse", status_field, field<"access_token">(&BoxTokenResponse::access_token),
                field<"refresh_token">(&BoxTokenResponse::refresh_token),
                field<"expires_in_seconds">(&BoxTokenResponse::expires_in_seconds),
                field<"message">(&BoxTokenResponse::message));
}

constexpr auto record_fields(std::type_identity<BoxEntryResponse>) {
  return fields("BoxEntryResponse", status_field, field<"entry">(&BoxEntryResponse::entry),
                field<"message">(&BoxEntryResponse::message));
}

// The message comes before the conflict here.
constexpr auto record_fields(std::type_identity<BoxUploadResponse>) {
  return fields("BoxUploadResponse", status_field, field<"file_id">(&BoxUploadResponse::file_id),
                field<"file_name">(&BoxUploadResponse::file_name), field<"message">(&BoxUploadResponse::message),
                field<"conflict">(&BoxUploadResponse::conflict));
}

constexpr auto record_fields(std::type_identity<BoxUserResponse>) {
  return fields("BoxUserResponse", status_field, field<"user">(&BoxUserResponse::user),
                field<"message">(&BoxUserResponse::message));
}

constexpr auto record_fields(std::type_identity<BoxVersionsResponse>) {
  return fields("BoxVersionsResponse", status_field, field<"versions">(&BoxVersionsResponse::versions),
                field<"total_count">(&BoxVersionsResponse::total_count),
                field<"message">(&BoxVersionsResponse::message));
}

// These are ordinary functions, not templates, so callers need just the header and the field lists
// can stay private to this source.
void write_json(std::string& out, const BoxUploadConflict& conflict) { json::encode(out, conflict); }
void write_json(std::string& out, const BoxStatusResponse& body) { json::encode(out, body); }
void write_json(std::string& out, const BoxItemsResponse& body) { json::encode(out, body); }
void write_json(std::string& out, const BoxSearchResponse& body) { json::encode(out, body); }
void write_json(std::string& out, const BoxTokenResponse& body) { json::encode(out, body); }
void write_json(std::string& out, const BoxEntryResponse& body) { json::encode(out, body); }
void write_json(std::string& out, const BoxUploadResponse& body) { json::encode(out, body); }
void write_json(std::string& out, const BoxUserResponse& body) { json::encode(out, body); }
void write_json(std::string& out, const BoxVersionsResponse& body) { json::encode(out, body); }

// The conflict is left out, not null, when there is none.
void write_json(std::string& out, const BoxPreflightResponse& body) {
  // There is no closing call: the final brace is written when `object` is destroyed. Don't append
  // to `out` directly while it lives.
  json::ObjectWriter object(out);
  object.field("status", to_text(body.status));
  object.field("message", body.message);
  if (body.conflict) object.field("conflict", *body.conflict);
}

}  // namespace nima_server::records::box_integration
