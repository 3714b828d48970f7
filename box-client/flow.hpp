// The interactive Box sign-in: the OAuth 2.0 authorization-code flow with a
// local listener for the browser's return.
//
//   auto config = box_client::OAuthConfig::defaults();
//   config.client_id = id;
//   config.client_secret = secret;
//   auto tokens = co_await box_client::oauth::flow::run_local_oauth_flow_with_auto_webbrowser(std::move(config));
//
// A run builds the authorize URL with a fresh CSRF state, hands it to the
// caller's callback (or opens it in the browser), binds a listener on the
// redirect URL's host and port and answers every request there until one
// carries the redirect path, a code and the state; that code is exchanged
// for the tokens, and the browser gets a one-line success page. The wait is
// bounded by the configuration's callback_timeout counted from the bind
// (300 s by default), the one read of each connection by 5 s more, and the
// listener is closed however the run ends, a cancellation of the awaiting
// coroutine included. No code, token or secret is ever logged.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "box-client/error.hpp"
#include "box-client/oauth.hpp"
#include "platform/log/log.hpp"
#include "platform/result/result.hpp"
#include "platform/url/url.hpp"

namespace box_client::oauth::flow {

// How the authorize URL reaches the user; called once per run, on the run's
// own coroutine, before the listener is bound.
using AuthUrlCallback = std::function<void(const platform::url::Url& auth_url)>;

// The longest a connection may take to send its request, within the run's
// own deadline.
inline constexpr std::chrono::milliseconds kCallbackReadTimeout = std::chrono::seconds(5);
// The one read of a connection takes at most this many bytes.
inline constexpr std::size_t kCallbackReadBytes = 4096;

inline constexpr std::string_view kTimedOut = "timed out waiting for OAuth callback";

// The run's span opens when the run is called (before it is awaited), as a
// child of `parent` when given, else of the span current on the calling
// thread; it stays open until the run ends.
boost::asio::awaitable<BoxResult<OAuthTokens>> run_local_oauth_flow_with_callback(
    OAuthConfig config, AuthUrlCallback on_auth_url, const platform::log::Span* parent = nullptr);

// The same with a callback that opens the URL in the default browser; when
// the browser cannot be started the URL is logged for the user to open.
boost::asio::awaitable<BoxResult<OAuthTokens>> run_local_oauth_flow_with_auto_webbrowser(
    OAuthConfig config, const platform::log::Span* parent = nullptr);

// Writes one whole plain-text reply (status line, content type, length,
// "Connection: close", the body); neither shuts down nor closes.
boost::asio::awaitable<std::error_code> write_callback_response(boost::asio::ip::tcp::socket& connection,
                                                                std::string_view status, std::string_view body);

using QueryPair = std::pair<std::string, std::string>;

// The first pair named "code" / "state" (names compared exactly), or null.
const QueryPair* find_code_param(const platform::url::QueryPairs& pairs);
const QueryPair* find_state_param(const platform::url::QueryPairs& pairs);
// The pair's value as owned text; none without a pair.
std::optional<std::string> query_value_to_string(const QueryPair* pair);

namespace detail {

// A reply to the browser that does not end the run.
struct Refusal {
  std::string_view status;
  std::string_view body;
  friend bool operator==(const Refusal&, const Refusal&) = default;
};

// The code and state of a request to the redirect path, not yet checked.
struct Callback {
  std::string code;
  std::string state;
  friend bool operator==(const Callback&, const Callback&) = default;
};

// How the bytes of one read of a connection are answered: the request line
// is read up to the first line feed, split at runs of Unicode white space,
// and its target is read as a URL behind "http://" and `endpoint.bind`; the
// callback it carries, or the refusal to send.
platform::Result<Callback, Refusal> read_callback_request(std::string_view bytes, const CallbackEndpoint& endpoint);

}  // namespace detail

}  // namespace box_client::oauth::flow
