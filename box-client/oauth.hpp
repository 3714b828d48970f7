// Box's OAuth 2.0 authorisation, except the interactive sign-in: the
// settings with their defaults, the token client built from them, the
// authorize URL with its CSRF state, the local callback listener's settings,
// and the two token requests (authorization code, refresh token).
//
//   auto config = box_client::OAuthConfig::defaults();
//   config.client_id = id;
//   config.client_secret = secret;
//   auto client = std::move(config).build_client();
//   if (!client) return platform::Failure(std::move(client).error());
//   auto tokens = co_await box_client::oauth::exchange_refresh_token(*client, refresh_token);
//
// The client authenticates with HTTP Basic; token requests never follow a
// redirect, verify TLS and read at most 1 MiB of reply. No code, refresh
// token, secret or returned token is logged or put into an error text.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "box-client/error.hpp"
#include "box-client/oauth_tokens.hpp"
#include "platform/http_client/client.hpp"
#include "platform/log/log.hpp"
#include "platform/url/url.hpp"

namespace box_client::oauth {

using box_client::OAuthTokens;

class OAuthClient;
struct TokenRequestAccess;

// The OAuth settings. Only the client id and secret ever differ from the
// defaults in the service.
struct OAuthConfig {
  std::string client_id;
  std::string client_secret;
  std::string redirect_url;
  std::string auth_url;
  std::string token_url;
  // How long the sign-in waits for the browser's redirect; none: 300 s.
  std::optional<std::chrono::milliseconds> callback_timeout;

  // Empty id and secret, the endpoints of box_client::endpoints::current()
  // (Box's published ones unless a loopback override is set).
  static OAuthConfig defaults();

  // Parses auth_url, token_url and redirect_url in that order; the first
  // that is not an absolute URL gives `Url`.
  BoxResult<OAuthClient> build_client() &&;
};

// The configured token client; never changed once built. Holds an HTTP
// client of its own, used only for its token requests.
class OAuthClient {
 public:
  const std::string& client_id() const { return client_id_; }
  const platform::url::Url& auth_url() const { return auth_url_; }
  const platform::url::Url& token_url() const { return token_url_; }
  const platform::url::Url& redirect_url() const { return redirect_url_; }
  // The redirect URL as configured: what goes on the wire.
  const std::string& redirect_text() const { return redirect_text_; }

 private:
  friend struct OAuthConfig;
  friend struct TokenRequestAccess;
  OAuthClient(std::string client_id, std::string client_secret, platform::url::Url auth_url,
              platform::url::Url token_url, platform::url::Url redirect_url, std::string redirect_text);

  std::string client_id_;
  std::string client_secret_;  // never logged
  platform::url::Url auth_url_;
  platform::url::Url token_url_;
  platform::url::Url redirect_url_;
  std::string redirect_text_;
  platform::http_client::Client http_;
};

// Where the sign-in listens for the browser's redirect.
struct CallbackEndpoint {
  std::string bind;  // host and port of redirect_url joined by ":"
  std::string path;  // path of redirect_url ("/callback")
  std::chrono::milliseconds timeout;

  static BoxResult<CallbackEndpoint> from_config(const OAuthConfig& config);
};

inline constexpr std::chrono::milliseconds kDefaultCallbackTimeout = std::chrono::seconds(300);
// The largest token or error reply read; a longer one fails as "Request failed".
inline constexpr std::size_t kMaxTokenReplyBytes = std::size_t{1} << 20;

struct AuthorizeUrl {
  platform::url::Url url;
  // 22 characters of the URL-safe base64 alphabet: 16 fresh random bytes.
  std::string state;
};

// The authorize endpoint with response_type, client_id, state and
// redirect_uri appended, and the fresh state. Fails (`Io`) only when the
// operating system's random source is unavailable.
BoxResult<AuthorizeUrl> new_authorize_url(const OAuthClient& client);

// The two token requests. The client must outlive the exchange; the code and
// the refresh token are copied in. The exchange's span is a child of
// `parent` when given, else of the span current where it is first awaited.
boost::asio::awaitable<BoxResult<OAuthTokens>> exchange_code(const OAuthClient& client, std::string code,
                                                             const platform::log::Span* parent = nullptr);
boost::asio::awaitable<BoxResult<OAuthTokens>> exchange_refresh_token(const OAuthClient& client,
                                                                      std::string refresh_token,
                                                                      const platform::log::Span* parent = nullptr);

// How a token endpoint's reply reads: the tokens of a 200 reply, or the
// failure text of the `OAuth` error. Exposed for the fuzz target and tests.
BoxResult<OAuthTokens> read_token_reply(std::uint16_t status, const std::optional<std::string_view>& content_type,
                                        std::string_view body);

}  // namespace box_client::oauth

namespace box_client {
using oauth::CallbackEndpoint;
using oauth::OAuthClient;
using oauth::OAuthConfig;
}  // namespace box_client
