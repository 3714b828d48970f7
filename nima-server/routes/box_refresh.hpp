// The token refresh around a Box route's call: refresh first when the
// caller's token is about to expire, and after a Box 401 refresh once and
// run the call again with the new token. The tokens of the refresh that took
// place (at most one a request) go back to the caller in the reply headers.
//
//   auto outcome = co_await call_with_token_refresh(credentials, operation, refresher, hooks);
//   // outcome.result: the operation's value or error; outcome.tokens: the new tokens, if any
//
// `operation` is called with the access token to use and must copy what it
// binds for each call: it may run twice. `refresher` is called with the
// request's refresh token and exchanges it at the token endpoint.
//
// Nothing here is shared between requests: two requests holding the same
// refresh token may both refresh (Box refresh tokens are single-use, so the
// second then fails).
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "box-client/error.hpp"
#include "box-client/oauth.hpp"
#include "platform/log/log.hpp"

namespace nima_server::routes::box_integration {

inline constexpr std::string_view kRefreshTarget = "nima_server::routes::box_integration";
// A token that expires less than this many seconds from now is refreshed first.
inline constexpr std::int64_t kRefreshMarginSeconds = 300;

inline constexpr std::string_view kProactiveRefreshMessage = "Box access token close to expiry, proactively refreshing";
inline constexpr std::string_view kRetryRefreshMessage = "Box API returned 401, refreshing and retrying";
inline constexpr std::string_view kRetryRefreshFailedPrefix = "Box refresh_token failed after 401: ";

// Whole seconds since 1970-01-01 00:00:00 UTC (fractions dropped); a clock
// that reads earlier counts as 0.
std::int64_t unix_now();

// `expires_at` - `now`, saturating at the limits of the type.
std::int64_t remaining_lifetime(std::int64_t expires_at, std::int64_t now);

// Box refused the access token: an `Api` error with status 401.
bool is_unauthorized(const box_client::BoxClientError& error);

// The OAuth settings of a refresh or a sign-in: the defaults with the
// caller's client id and secret.
box_client::OAuthConfig oauth_config_with_client(std::string client_id, std::string client_secret);

// The same, from the request's credentials (copies of their client id and
// secret).
template <class C>
box_client::OAuthConfig oauth_config_from_credentials(const C& credentials) {
  return oauth_config_with_client(credentials.client_id, credentials.client_secret);
}

struct RefreshHooks {
  // Reads the current time; unix_now when empty.
  std::function<std::int64_t()> clock;
  // Enters the request's span around the events; nothing when empty.
  std::function<platform::log::Span::Entered()> enter_span;
};

template <class T>
struct RefreshOutcome {
  box_client::BoxResult<T> result;
  // The tokens of the refresh that took place, if one did.
  std::optional<box_client::OAuthTokens> tokens;
};

// The access token to send and the tokens of a proactive refresh.
struct TokenToUse {
  std::string access_token;
  std::optional<box_client::OAuthTokens> tokens;
};

// What the refresh reads of the request's credentials.
template <class C>
concept RefreshCredentials = requires(const C& c) {
  { c.access_token } -> std::convertible_to<const std::string&>;
  { c.refresh_token } -> std::convertible_to<const std::optional<std::string>&>;
  { c.expires_at } -> std::convertible_to<const std::optional<std::int64_t>&>;
};

template <class R>
struct RefreshResultValue;
template <class T>
struct RefreshResultValue<boost::asio::awaitable<box_client::BoxResult<T>>> {
  using type = T;
};

// What a refresher gives: the tokens of one exchange at the token endpoint.
template <class R>
concept Refresher = requires(R r, const std::string& refresh_token) {
  { r(refresh_token) } -> std::same_as<boost::asio::awaitable<box_client::BoxResult<box_client::OAuthTokens>>>;
};

namespace detail {
void log_event(const RefreshHooks& hooks, platform::log::Level level, std::string_view message);
// Whether to refresh before the call: the token expires within the margin
// and there is a refresh token to refresh it with.
bool wants_proactive_refresh(const std::optional<std::int64_t>& expires_at, bool has_refresh_token,
                             const RefreshHooks& hooks);
}  // namespace detail

// The proactive refresh: the request's token unchanged, or the new one.
template <RefreshCredentials C, Refresher R>
boost::asio::awaitable<box_client::BoxResult<TokenToUse>> refresh_if_expiring(const C& credentials, R& refresher,
                                                                               const RefreshHooks& hooks) {
  if (!detail::wants_proactive_refresh(credentials.expires_at, credentials.refresh_token.has_value(), hooks)) {
    co_return TokenToUse{credentials.access_token, std::nullopt};
  }
  detail::log_event(hooks, platform::log::Level::Debug, kProactiveRefreshMessage);
  auto op = refresher(*credentials.refresh_token);
  box_client::BoxResult<box_client::OAuthTokens> refreshed = co_await std::move(op);
  if (!refreshed) co_return platform::Failure(std::move(refreshed).error());
  std::string token = refreshed->access_token;
  co_return TokenToUse{std::move(token), std::move(refreshed).value()};
}

// Runs `operation` with the proactive refresh and, after a 401, one refresh
// and one retry.
template <RefreshCredentials C, class Op, Refresher R,
          class T = typename RefreshResultValue<std::invoke_result_t<Op&, std::string>>::type>
boost::asio::awaitable<RefreshOutcome<T>> call_with_token_refresh(C credentials, Op operation, R refresher,
                                                                  RefreshHooks hooks = {}) {
  auto first_token_op = refresh_if_expiring(credentials, refresher, hooks);
  box_client::BoxResult<TokenToUse> first_token = co_await std::move(first_token_op);
  if (!first_token) co_return RefreshOutcome<T>{platform::Failure(std::move(first_token).error()), std::nullopt};
  std::optional<box_client::OAuthTokens> proactive = std::move(first_token->tokens);

  auto first_op = operation(std::move(first_token->access_token));
  box_client::BoxResult<T> first = co_await std::move(first_op);
  if (first || proactive || !is_unauthorized(first.error()) || !credentials.refresh_token) {
    co_return RefreshOutcome<T>{std::move(first), std::move(proactive)};
  }

  detail::log_event(hooks, platform::log::Level::Debug, kRetryRefreshMessage);
  auto refresh_op = refresher(*credentials.refresh_token);
  box_client::BoxResult<box_client::OAuthTokens> refreshed = co_await std::move(refresh_op);
  if (!refreshed) {
    std::string text(kRetryRefreshFailedPrefix);
    text += refreshed.error().display();
    detail::log_event(hooks, platform::log::Level::Warn, text);
    co_return RefreshOutcome<T>{platform::Failure(std::move(refreshed).error()), std::nullopt};
  }
  auto second_op = operation(refreshed->access_token);
  box_client::BoxResult<T> second = co_await std::move(second_op);
  co_return RefreshOutcome<T>{std::move(second), std::move(refreshed).value()};
}

}  // namespace nima_server::routes::box_integration
