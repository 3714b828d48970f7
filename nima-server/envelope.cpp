#include "nima-server/envelope.hpp"

#include "platform/json/write.hpp"

namespace nima_server {

std::string write_envelope(std::string_view status, const std::string* result_json,
                           const std::optional<std::string>& message) {
  std::string out;
  out.reserve(32 + (result_json ? result_json->size() : 0) + (message ? message->size() : 0));
  out += "{\"status\":";
  platform::json::write_string(out, status);
  if (result_json != nullptr) {
    out += ",\"result\":";
    out += *result_json;
  }
  if (message) {
    out += ",\"message\":";
    platform::json::write_string(out, *message);
  }
  out += '}';
  return out;
}

}  // namespace nima_server
