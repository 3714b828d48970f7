/*
 * Builds the JSON reply envelope in a single string, with the result either appended from ready
 * JSON or written in place by a callback.
 */
#include "nima-server/envelope.hpp"

#include "platform/json/write.hpp"

namespace nima_server {

std::string write_envelope(std::string_view status, const std::string* result_json,
                           const std::optional<std::string>& message) {
  std::string out;
  // A success reply needs 30 bytes around its result, so 32 spares a regrowth; escapes in the
  // message may still cause one.
  out.reserve(32 + (result_json ? result_json->size() : 0) + (message ? message->size() : 0));
  {
    platform::json::ObjectWriter object(out);
    object.field("status", status);
    if (result_json != nullptr) object.key("result") += *result_json;
    if (message) object.field("message", *message);
  }
  return out;
}

std::string envelope_success_written(const std::function<void(std::string&)>& write_result) {
  std::string out;
  {
    platform::json::ObjectWriter object(out);
    object.field("status", kStatusSuccess);
    write_result(object.key("result"));
  }
  return out;
}

}  // namespace nima_server
