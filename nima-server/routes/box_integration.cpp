// The frame of the Box routes: the marker and credential checks and the
// reply assembly.
#include "nima-server/routes/box_integration.hpp"

namespace nima_server::routes::box_integration {

namespace http = platform::http;

// Nothing is put between the two parts, so the prefix has to bring its own colon and space.
std::string failure_message(std::string_view prefix, const box_client::BoxClientError& error) {
  std::string message(prefix);
  message += error.display();
  return message;
}

std::string token_error_reply(std::string message) {
  records::box_integration::BoxTokenResponse body;
  body.status = BoxReplyStatus::Error;
  body.message = std::move(message);
  return to_json(body);
}

// The initializer is positional, so it depends on the member order of BoxTokenResponse; the
// closing nullopt leaves the message empty. The token strings are moved out of result, which this
// function owns.
std::string token_reply(std::string_view failure_prefix, box_client::BoxResult<box_client::OAuthTokens> result) {
  if (!result) return token_error_reply(failure_message(failure_prefix, result.error()));
  auto& tokens = result.value();
  return to_json(records::box_integration::BoxTokenResponse{BoxReplyStatus::Success, std::move(tokens.access_token),
                                                            std::move(tokens.refresh_token), tokens.expires_in,
                                                            std::nullopt});
}

http::Response missing_credentials_response() {
  return http::Response::text(401, std::string(kMissingCredentialsMessage));
}

// The enabled check comes first, so a server without Box answers 500 even when the credentials are
// missing too. Both refusals return before any call to Box.
std::variant<BoxRequest, http::Response> read_box_request(const http::Request& req, const AppState& state) {
  if (!state.box_operations) return http::Response::text(500, std::string(kNotEnabledMessage));
  auto credentials = credentials_from_headers(req.headers());
  if (!credentials) return missing_credentials_response();
  return BoxRequest{state.box_operations, std::move(*credentials)};
}

namespace detail {

// The reply's status is not looked at, so failures carry refreshed tokens as well. The headers are
// bound by non-const reference to let their strings be moved.
http::Response assemble(http::Response reply, const std::optional<box_client::OAuthTokens>& tokens) {
  for (http::Header& header : new_token_headers(tokens)) reply.add_header(std::move(header.name), std::move(header.value));
  return reply;
}

}  // namespace detail

}  // namespace nima_server::routes::box_integration
