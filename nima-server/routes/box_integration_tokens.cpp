// The two token routes. POST /box/get-access-token: the browser sign-in;
// it reads no body, opens Box's authorize page in the user's browser and
// waits, with the request open, for the browser's return to the local
// listener (a client that goes away ends the sign-in and frees the port).
// POST /box/refresh-access-token: a refresh token the client holds
// exchanged for new tokens. Both read only the client id and secret of the
// headers, never refresh or retry on their own, and send no new-token
// headers; every outcome they handle is 200 with the token reply.
#include "nima-server/records/box_integration.hpp"
#include "nima-server/routes/box_integration.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/routes.hpp"
#include "nima-server/trace_layer.hpp"

namespace nima_server::routes::box_integration {

namespace http = platform::http;
using records::box_integration::RefreshAccessTokenRequest;

inline constexpr std::string_view kMissingClientMessage = "Missing X-Box-Client-Id / X-Box-Client-Secret headers";

boost::asio::awaitable<http::Response> get_access_token(http::Request& req, std::shared_ptr<const AppState> state) {
  if (!state->box_operations) co_return http::Response::text(500, std::string(kNotEnabledMessage));
  auto client = client_credentials_from_headers(req.headers());
  if (!client) co_return http::Response::json(token_error_reply(std::string(kMissingClientMessage)));

  auto config = oauth_config_with_client(std::move(client->client_id), std::move(client->client_secret));
  auto start = [&] {
    auto entered = trace_layer::enter_request_span(req);  // the sign-in's span opens inside the request's
    return state->box_operations->get_access_token(std::move(config));
  };
  auto signin = start();
  auto tokens = co_await std::move(signin);
  co_return http::Response::json(token_reply("Failed to get access token: ", std::move(tokens)));
}

boost::asio::awaitable<http::Response> refresh_access_token(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extracted = co_await extract_json<RefreshAccessTokenRequest>(req);
  if (!extracted) co_return refusal_response(extracted.error());
  if (!state->box_operations) co_return http::Response::text(500, std::string(kNotEnabledMessage));
  auto& request = extracted.value();
  if (request.refresh_token.empty()) co_return http::Response::json(token_error_reply("refresh_token is empty"));
  auto client = client_credentials_from_headers(req.headers());
  if (!client) co_return http::Response::json(token_error_reply(std::string(kMissingClientMessage)));

  auto config = oauth_config_with_client(std::move(client->client_id), std::move(client->client_secret));
  auto exchange = state->box_operations->refresh_token(std::move(config), std::move(request.refresh_token));
  auto tokens = co_await std::move(exchange);
  co_return http::Response::json(token_reply("Failed to refresh access token: ", std::move(tokens)));
}

}  // namespace nima_server::routes::box_integration
