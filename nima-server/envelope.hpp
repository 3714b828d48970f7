// The reply envelope {status, result?, message?} and the health reply.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace nima_server {

inline constexpr std::string_view kStatusSuccess = "success";
inline constexpr std::string_view kStatusError = "error";
inline constexpr std::string_view kStatusCancelled = "cancelled";

// `result_json` is the result already written as JSON (absent: no "result" key).
std::string write_envelope(std::string_view status, const std::string* result_json,
                           const std::optional<std::string>& message);

inline std::string envelope_status(std::string_view status) { return write_envelope(status, nullptr, std::nullopt); }
inline std::string envelope_error(std::string message) { return write_envelope(kStatusError, nullptr, std::move(message)); }
inline std::string envelope_success(const std::string& result_json) {
  return write_envelope(kStatusSuccess, &result_json, std::nullopt);
}
// The success envelope whose result `write_result(out)` appends to the reply
// in place: a large result is written once, not written and then copied.
std::string envelope_success_written(const std::function<void(std::string&)>& write_result);

inline constexpr std::string_view kHealthBody = R"({"ok":true})";

}  // namespace nima_server
