// Reading a JSON request body into a record, with the refusals the HTTP
// layer answers: 415 for a content type that is not JSON, 400 for malformed
// JSON, 422 for a body that does not fit the record. Refusal bodies are plain
// text ("text/plain; charset=utf-8").
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/json/decode.hpp"
#include "platform/result/result.hpp"

namespace platform::json {

struct Refusal {
  unsigned status = 400;
  std::string body;
};

inline constexpr std::string_view kMissingJsonContentType =
    "Expected request with `Content-Type: application/json`";
inline constexpr std::string_view kSyntaxPrefix = "Failed to parse the request body as JSON: ";
inline constexpr std::string_view kDataPrefix = "Failed to deserialize the JSON body into the target type: ";

// A Content-Type value that names JSON: visible ASCII and tabs only, a valid
// media type, type `application` and subtype `json` or `*+json` (letter case
// ignored, parameters allowed).
bool is_json_content_type(std::string_view value);

// The refusal of a reading error: 422 for a data error, 400 otherwise.
Refusal refusal_of(const Error& error);

// The refusal when the transport failed while the body was read.
Refusal buffer_refusal(std::string_view transport_error);

// The whole body-reading step of a route: content type, then the record.
template <Decodable T>
platform::Result<T, Refusal> read_body(std::optional<std::string_view> content_type, std::string_view body) {
  if (!content_type || !is_json_content_type(*content_type))
    return platform::Failure(Refusal{415, std::string(kMissingJsonContentType)});
  auto result = from_text<T>(body);
  if (!result) return platform::Failure(refusal_of(result.error()));
  return std::move(result).value();
}

}  // namespace platform::json
