// The frame every credential-taking Box route runs in.
//
// A handler reads its path parameter, query and JSON body first (a refusal
// is answered before anything else), then hands the rest to the frame:
//
//   boost::asio::awaitable<http::Response> list_folder_items(http::Request& req,
//                                                            std::shared_ptr<const AppState> state) {
//     std::string folder_id = *req.param("folder_id");
//     auto operation = [folder_id](const BoxOperations& box, std::string access_token) {
//       return box.list_folder_items(std::move(access_token), folder_id);  // copies folder_id each run
//     };
//     auto reply = [](box_client::BoxResult<std::vector<box_client::BoxMiniItemEntry>> result) {
//       if (!result) return to_json(error_body<BoxItemsResponse>("Failed to list folder items: ", result.error()));
//       return to_json(BoxItemsResponse{BoxReplyStatus::Success, std::move(result).value(), std::nullopt});
//     };
//     auto answer = box_route(req, state, std::move(operation), std::move(reply));
//     co_return co_await std::move(answer);
//   }
//
// What the frame does, in order:
//   1. no Box marker in the state: 500 "box_integration called but box integration is not enabled";
//   2. the credentials from the headers; missing: 401 with the fixed text, nothing sent to Box;
//   3. (a route with checks of its own splits here: `read_box_request`, its checks, then `call_box`);
//   4. the one Box call: `operation(box, access_token)`, a `BoxOperations` operation
//      (an awaitable of `BoxResult<T>`), run through `call_with_token_refresh`:
//      refreshed first when the token is about to expire, and after a Box 401
//      refreshed once and run again with the new token, so it must copy what
//      it binds for each run;
//   5. `reply(result)` turns the `BoxResult<T>` into the reply: a JSON body
//      text (sent with status 200 and "application/json") or a whole
//      `http::Response` (downloads, plain-text refusals);
//   6. the new-token headers of a refresh that took place go on the reply,
//      success or failure alike; a Box refusal that asked for a wait (429
//      with Retry-After) puts that wait on the reply's Retry-After too.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/asio/awaitable.hpp>

#include "box-client/error.hpp"
#include "box-client/oauth_tokens.hpp"
#include "nima-server/app.hpp"
#include "nima-server/box_operations.hpp"
#include "nima-server/records/box_replies.hpp"
#include "nima-server/routes/box_integration_credentials.hpp"
#include "nima-server/routes/box_refresh.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/trace_layer.hpp"
#include "platform/http/message.hpp"

namespace nima_server::routes::box_integration {

using records::box_integration::BoxReplyStatus;
using records::box_integration::to_json;

inline constexpr std::string_view kNotEnabledMessage = "box_integration called but box integration is not enabled";

// The failure message of a reply: the route's prefix, then the error's text.
std::string failure_message(std::string_view prefix, const box_client::BoxClientError& error);

// A reply body of status "error" with the message, every other member at
// its empty value (no items, null record, empty token, 0 count).
template <class Body>
Body error_body(std::string_view prefix, const box_client::BoxClientError& error) {
  Body body;
  body.status = BoxReplyStatus::Error;
  body.message = failure_message(prefix, error);
  return body;
}

// The reply of the two token routes: the new tokens, or status "error" with
// an empty access token and the message.
std::string token_reply(std::string_view failure_prefix, box_client::BoxResult<box_client::OAuthTokens> result);
std::string token_error_reply(std::string message);

// What the frame needs of a request once it is accepted.
struct BoxRequest {
  std::shared_ptr<const BoxOperations> box;
  BoxRequestCredentials credentials;
};

// Steps 1 and 2: the marker and the credentials, or the reply to send at once.
std::variant<BoxRequest, platform::http::Response> read_box_request(const platform::http::Request& req,
                                                                    const AppState& state);

// 401, "text/plain; charset=utf-8", the fixed text.
platform::http::Response missing_credentials_response();

// A path parameter of the matched route as the router decoded it.
inline std::string path_param(const platform::http::Request& req, std::string_view name) {
  const std::string* value = req.param(name);
  return value != nullptr ? *value : std::string();
}

namespace detail {
template <class R>
struct OperationValue;
template <class T>
struct OperationValue<boost::asio::awaitable<box_client::BoxResult<T>>> {
  using type = T;
};

// The reply with the new-token headers added.
platform::http::Response assemble(platform::http::Response reply, const std::optional<box_client::OAuthTokens>& tokens);

template <class Reply>
platform::http::Response to_response(Reply&& reply) {
  if constexpr (std::is_convertible_v<Reply, std::string>) {
    return platform::http::Response::json(std::string(std::forward<Reply>(reply)));
  } else {
    return platform::http::Response(std::forward<Reply>(reply));
  }
}
}  // namespace detail

// Steps 4 to 6 for an accepted request: the one place a Box route's call is made.
template <class Op, class MakeReply>
boost::asio::awaitable<platform::http::Response> call_box(platform::http::Request& req, BoxRequest request,
                                                          Op operation, MakeReply reply) {
  const BoxOperations& box = *request.box;
  const BoxRequestCredentials& credentials = request.credentials;
  auto run = [&box, &operation](std::string access_token) { return operation(box, std::move(access_token)); };
  auto refresher = [&box, &credentials](const std::string& refresh_token) {
    return box.refresh_token(oauth_config_from_credentials(credentials), refresh_token);
  };
  RefreshHooks hooks;
  hooks.enter_span = [&req] { return trace_layer::enter_request_span(req); };
  auto call = call_with_token_refresh(credentials, std::move(run), std::move(refresher), std::move(hooks));
  auto outcome = co_await std::move(call);
  std::optional<std::uint64_t> retry_after;
  if (!outcome.result) {
    if (const auto* api = outcome.result.error().api()) retry_after = api->retry_after_seconds;
  }
  auto response = detail::assemble(detail::to_response(reply(std::move(outcome.result))), outcome.tokens);
  if (retry_after) response.set_header("Retry-After", std::to_string(*retry_after));
  co_return response;
}

// The whole frame for a route without checks of its own.
template <class Op, class MakeReply>
boost::asio::awaitable<platform::http::Response> box_route(platform::http::Request& req,
                                                           std::shared_ptr<const AppState> state, Op operation,
                                                           MakeReply reply) {
  auto read = read_box_request(req, *state);
  if (auto* answer = std::get_if<platform::http::Response>(&read)) co_return std::move(*answer);
  auto call = call_box(req, std::move(std::get<BoxRequest>(read)), std::move(operation), std::move(reply));
  co_return co_await std::move(call);
}

// The whole frame for a route without checks of its own whose JSON body is
// the record `Body`: a body that does not read is refused before the
// credentials are looked at; the Box call is `operation(box, access_token,
// body)`, the body kept for each run.
template <class Body, class Op, class MakeReply>
boost::asio::awaitable<platform::http::Response> box_route_with_body(platform::http::Request& req,
                                                                     std::shared_ptr<const AppState> state,
                                                                     Op operation, MakeReply reply) {
  auto extract = extract_json<Body>(req);
  auto body = co_await std::move(extract);
  if (!body) co_return refusal_response(body.error());
  auto with_body = [operation = std::move(operation), body = std::move(body).value()](const BoxOperations& box,
                                                                                       std::string access_token) {
    return operation(box, std::move(access_token), body);
  };
  auto answer = box_route(req, std::move(state), std::move(with_body), std::move(reply));
  co_return co_await std::move(answer);
}

}  // namespace nima_server::routes::box_integration
