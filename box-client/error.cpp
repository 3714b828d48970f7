#include "box-client/error.hpp"

#include "platform/log/log.hpp"
#include "platform/text/debug.hpp"
#include "platform/text/utf8.hpp"

namespace box_client {

namespace {

namespace log = platform::log;
using platform::text::debug_quote;

constexpr std::string_view kTarget = "box_client::client";
// The ERROR event keeps this much of a body that is not a Box error object.
constexpr std::size_t kLoggedBodyBytes = 4096;

std::string debug_json_error(const platform::json::Error& e) {
  return "Error(" + debug_quote(e.message) + ", line: " + std::to_string(e.line) +
         ", column: " + std::to_string(e.column) + ")";
}

std::string_view url_error_name(platform::url::ParseError::Kind kind) {
  using K = platform::url::ParseError::Kind;
  switch (kind) {
    case K::RelativeUrlWithoutBase: return "RelativeUrlWithoutBase";
    case K::EmptyHost: return "EmptyHost";
    case K::InvalidPort: return "InvalidPort";
    case K::InvalidIpv4Address: return "InvalidIpv4Address";
    case K::InvalidIpv6Address: return "InvalidIpv6Address";
    case K::InvalidDomainCharacter: return "InvalidDomainCharacter";
    case K::InternationalDomainName: return "IdnaError";
  }
  return "Invalid";
}

}  // namespace

std::string debug_optional(const std::optional<std::string>& value) {
  if (!value) return "None";
  return "Some(" + debug_quote(*value) + ")";
}

std::string debug(const BoxApiErrorResponse& r) {
  std::string out = "BoxApiErrorResponse { kind: " + debug_quote(r.kind) + ", status: ";
  out += debug_optional(r.status);
  out += ", code: " + debug_optional(r.code) + ", message: " + debug_optional(r.message) + ", extra: {";
  bool first = true;
  for (const auto& [key, value] : r.extra) {
    if (!first) out += ", ";
    first = false;
    out += debug_quote(key) + ": " + value.dump();
  }
  out += "} }";
  return out;
}

std::string BoxClientError::display() const {
  switch (kind()) {
    case Kind::Io: return "io error: " + io()->message();
    case Kind::Http: return "http error: " + http()->message;
    case Kind::Api: {
      const Api& a = *api();
      std::string text = "api error: status=" + std::to_string(a.status) + ", code=" + debug_optional(a.code) +
                         ", message=" + debug_optional(a.message);
      if (a.retry_after_seconds) text += ", retry_after=" + std::to_string(*a.retry_after_seconds) + "s";
      return text;
    }
    case Kind::Json: return "json parse error: " + json()->positioned();
    case Kind::Url: return "url parse error: " + std::string(url()->message());
    case Kind::OAuth: return "oauth error: " + oauth()->text;
    case Kind::InvalidResponse: return "invalid response: " + invalid_response()->message;
  }
  return {};
}

std::string BoxClientError::debug() const {
  switch (kind()) {
    case Kind::Io:
      return "Io(Error { category: " + debug_quote(io()->category().name()) + ", code: " + std::to_string(io()->value()) +
             ", message: " + debug_quote(io()->message()) + " })";
    case Kind::Http: return "Http(Error { message: " + debug_quote(http()->message) + " })";
    case Kind::Api: {
      const Api& a = *api();
      return "Api { status: " + std::to_string(a.status) + ", code: " + debug_optional(a.code) +
             ", message: " + debug_optional(a.message) + ", error: " + box_client::debug(a.error) +
             ", raw_body: " + debug_quote(a.raw_body) + " }";
    }
    case Kind::Json: return "Json(" + debug_json_error(*json()) + ")";
    case Kind::Url: return "Url(" + std::string(url_error_name(url()->kind)) + ")";
    case Kind::OAuth: return "OAuth(" + debug_quote(oauth()->text) + ")";
    case Kind::InvalidResponse:
      return "InvalidResponse { message: " + debug_quote(invalid_response()->message) +
             ", raw_body: " + debug_quote(invalid_response()->raw_body) + " }";
  }
  return {};
}

std::optional<std::string> BoxClientError::cause() const {
  switch (kind()) {
    case Kind::Io: return io()->message();
    case Kind::Http: return http()->message;
    case Kind::Json: return json()->positioned();
    case Kind::Url: return std::string(url()->message());
    default: return std::nullopt;
  }
}

BoxClientError BoxClientError::from_api_response(std::uint16_t status, std::string_view body,
                                                 std::optional<std::uint64_t> retry_after_seconds) {
  Api api;
  api.status = status;
  api.retry_after_seconds = retry_after_seconds;
  api.raw_body = platform::text::lossy_utf8(body);
  auto decoded = BoxApiErrorResponse::from_json_bytes(body);
  if (decoded) {
    api.code = decoded->code;
    api.message = decoded->message;
    api.error = std::move(decoded).value();
    return BoxClientError(std::move(api));
  }
  const auto& failure = decoded.error();
  log::error_event(kTarget, "failed to parse box api error response",
                   {log::display("error", debug_json_error(failure)), log::uint("status", status),
                    log::display("raw_body", platform::text::prefix_on_char_boundary(api.raw_body, kLoggedBodyBytes))});
  api.message = api.raw_body;
  api.error.kind = "error";
  api.error.status = status;
  api.error.message = api.raw_body;
  return BoxClientError(std::move(api));
}

}  // namespace box_client
