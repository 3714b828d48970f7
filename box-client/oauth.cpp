/*
 * Turns OAuth settings into a token client, builds the authorize URL, derives the callback
 * listener's address, and trades a code or refresh token for tokens. Both exchanges only assemble
 * a form; TokenRequestAccess::send posts it with the client's credentials and passes the answer to
 * read_token_reply. That function sorts the answer into tokens or an error text, using the JSON
 * records declared first. Expected failures travel back as BoxResult values.
 */
#include "box-client/oauth.hpp"

#include <array>
#include <cstdint>
#include <system_error>

#include "box-client/endpoints.hpp"
#include "box-client/json_body.hpp"
#include "platform/log/log.hpp"
#include "platform/random/random.hpp"
#include "platform/text/base64.hpp"
#include "platform/text/debug.hpp"

namespace box_client::oauth {

namespace {

namespace log = platform::log;
namespace asio = boost::asio;
// The log target of both exchange spans; the tests filter captured spans by this text.
constexpr std::string_view kTarget = "box_client::oauth";

// The text reaches the caller unchanged, so nothing secret may be put into it.
BoxClientError oauth_error(std::string text) { return BoxClientError(BoxClientError::OAuth{std::move(text)}); }

// A token reply (RFC 6749, 5.1); other keys are skipped.
struct TokenReply {
  std::string access_token;
  // Required for the reply to parse, but its value is neither checked nor handed on.
  std::string token_type;
  // Lifetime in seconds. Being unsigned, a value of -1 fails the whole reply, as does the string
  // "1".
  std::optional<std::uint64_t> expires_in;
  std::optional<std::string> refresh_token;
  std::optional<std::string> scope;
};

constexpr auto json_record(std::type_identity<TokenReply>) {
  using namespace platform::json;
  using R = TokenReply;
  return object_record("StandardTokenResponse",  //
                       field<&R::access_token>("access_token", Presence::Required),
                       field<&R::token_type>("token_type", Presence::Required),
                       field<&R::expires_in>("expires_in", Presence::Optional),
                       field<&R::refresh_token>("refresh_token", Presence::Optional),
                       field<&R::scope>("scope", Presence::Optional));
}

// An error reply (RFC 6749, 5.2); other keys are skipped.
struct ErrorReply {
  std::string error;
  std::optional<std::string> error_description;
  std::optional<std::string> error_uri;
};

// Only error is required, so a body with just error_description does not parse as an error reply.
constexpr auto json_record(std::type_identity<ErrorReply>) {
  using namespace platform::json;
  using R = ErrorReply;
  return object_record("StandardErrorResponse",  //
                       field<&R::error>("error", Presence::Required),
                       field<&R::error_description>("error_description", Presence::Optional),
                       field<&R::error_uri>("error_uri", Presence::Optional));
}

platform::http_client::Options token_http_options() {
  platform::http_client::Options o;
  o.default_headers = {{"Accept", "*/*"}};
  // The credentials go to the configured token URL and nowhere else.
  o.follow_redirects = false;
  // A longer reply makes the send fail, which the caller sees as "Request failed".
  o.max_body_bytes = kMaxTokenReplyBytes;
  return o;
}

// Visible ASCII (and tab), as a header value must be to be read as text.
bool visible_ascii(std::string_view v) {
  for (unsigned char c : v) {
    if (!((c >= 0x20 && c < 0x7f) || c == '\t')) return false;
  }
  return true;
}

// Compares only the prefix, with ASCII letters lower-cased, so "Application/JSON; charset=utf-8"
// passes.
bool starts_with_json(std::string_view v) {
  constexpr std::string_view kJson = "application/json";
  // Keeps v[i] in range in the loop below.
  if (v.size() < kJson.size()) return false;
  for (std::size_t i = 0; i < kJson.size(); ++i) {
    char c = v[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kJson[i]) return false;
  }
  return true;
}

// Returns a failure on every path; the result type lets read_token_reply return it directly.
BoxResult<OAuthTokens> read_error_reply(std::string_view body) {
  if (body.empty()) return platform::Failure(oauth_error("Other error: server returned empty error response"));
  auto reply = platform::json::from_text<ErrorReply>(body);
  // The parser's message can quote values from the body, so a fixed text is given in its place.
  if (!reply) return platform::Failure(oauth_error("Failed to parse server response"));
  std::string text = "Server returned error response: " + reply->error;
  if (reply->error_description) text += ": " + *reply->error_description;
  if (reply->error_uri) text += " (see " + *reply->error_uri + ")";
  return platform::Failure(oauth_error(std::move(text)));
}

}  // namespace

// The one place that sends a token request with the client's secret.
struct TokenRequestAccess {
  // A coroutine that starts when first awaited. It owns the form, but client, parent and the
  // characters of span_name are only referred to, so they must still exist then, and client until
  // the end. The callers pass string literals as span_name.
  static asio::awaitable<BoxResult<OAuthTokens>> send(const OAuthClient& client, platform::url::QueryPairs form,
                                                      std::string_view span_name, const log::Span* parent) {
    log::Span span;
    {
      // The parent is current just while the new span is created, which makes it the enclosing
      // span. With a null parent, whatever span is current at this moment takes that role.
      std::optional<log::Span::Entered> in_parent;
      if (parent != nullptr) in_parent.emplace(parent->enter());
      span = log::Span(span_name, log::Level::Info, kTarget, {});
    }
    platform::http_client::Request request;
    {
      // Left again before the co_await, so the span is not current while the coroutine is
      // suspended and other work may use the thread.
      auto entered = span.enter();
      request.method = "POST";
      request.url = client.token_url_.as_string();
      // Id and secret are form-encoded separately before joining, so a colon inside the id cannot
      // be taken for the separator: "a:b" and "c d" give "a%3Ab:c+d".
      std::string basic = platform::url::form_encode(client.client_id_);
      basic.push_back(':');
      platform::url::append_form_encoded(basic, client.client_secret_);
      request.headers.push_back({"Accept", "application/json"});
      request.headers.push_back({"Content-Type", "application/x-www-form-urlencoded"});
      request.headers.push_back({"Authorization", "Basic " + platform::text::encode_base64(basic), /*sensitive=*/true});
      request.body = platform::url::form_encode_pairs(form);
    }
    auto op = client.http_.send(std::move(request));
    platform::http_client::Outcome outcome = co_await std::move(op);
    // Entered anew after resuming, so that reading the reply runs inside the span.
    auto entered = span.enter();
    // A refused connection and an oversized reply both end here; the cause is not passed on.
    if (!outcome) co_return platform::Failure(oauth_error("Request failed"));
    co_return read_token_reply(outcome->status, outcome->header("Content-Type"), outcome->body);
  }
};

OAuthConfig OAuthConfig::defaults() {
  const endpoints::Endpoints& e = endpoints::current();
  OAuthConfig c;
  c.redirect_url = e.redirect_url;
  c.auth_url = e.auth_url;
  c.token_url = e.token_url;
  return c;
}

OAuthClient::OAuthClient(std::string client_id, std::string client_secret, platform::url::Url auth_url,
                         platform::url::Url token_url, platform::url::Url redirect_url, std::string redirect_text)
    : client_id_(std::move(client_id)),
      client_secret_(std::move(client_secret)),
      auth_url_(std::move(auth_url)),
      token_url_(std::move(token_url)),
      redirect_url_(std::move(redirect_url)),
      redirect_text_(std::move(redirect_text)),
      http_(token_http_options()) {}

// Consumes the settings, but moves the strings out only after all three URLs have parsed. The
// redirect URL goes along twice, parsed and as its original text.
BoxResult<OAuthClient> OAuthConfig::build_client() && {
  auto auth = platform::url::Url::parse(auth_url);
  if (!auth) return platform::Failure(BoxClientError(auth.error()));
  auto token = platform::url::Url::parse(token_url);
  if (!token) return platform::Failure(BoxClientError(token.error()));
  auto redirect = platform::url::Url::parse(redirect_url);
  if (!redirect) return platform::Failure(BoxClientError(redirect.error()));
  return OAuthClient(std::move(client_id), std::move(client_secret), std::move(auth.value()),
                     std::move(token.value()), std::move(redirect.value()), std::move(redirect_url));
}

BoxResult<AuthorizeUrl> new_authorize_url(const OAuthClient& client) {
  std::array<std::uint8_t, 16> bytes;
  if (!platform::random::secure_random_bytes(bytes)) {
    return platform::Failure(BoxClientError(std::make_error_code(std::errc::function_not_supported)));
  }
  // Works on a copy of the client's URL, so repeated calls do not pile up parameters. 16 bytes are
  // 128 bits; at 6 bits a character that needs 22 characters without padding.
  AuthorizeUrl out{client.auth_url(), platform::text::encode_base64_url_unpadded(std::string_view(
                                          reinterpret_cast<const char*>(bytes.data()), bytes.size()))};
  // Appending keeps a query already present in auth_url. The redirect text must equal the one
  // exchange_code sends later, since OAuth servers compare the two.
  out.url.append_query_pairs({{"response_type", "code"},
                              {"client_id", client.client_id()},
                              {"state", out.state},
                              {"redirect_uri", client.redirect_text()}});
  return out;
}

BoxResult<CallbackEndpoint> CallbackEndpoint::from_config(const OAuthConfig& config) {
  auto url = platform::url::Url::parse(config.redirect_url);
  if (!url) return platform::Failure(BoxClientError(url.error()));
  auto host = url->host();
  if (!host || host->empty()) return platform::Failure(oauth_error("redirect_url must contain host"));
  // http without a port gives 80 and https gives 443; a custom scheme such as myapp has no default
  // and must name one.
  auto port = url->port_or_known_default();
  if (!port) return platform::Failure(oauth_error("redirect_url must contain port (e.g. :8080)"));
  CallbackEndpoint out;
  // An IPv6 host keeps its brackets, giving for example "[::1]:443".
  out.bind = std::string(*host) + ":" + std::to_string(*port);
  out.path = std::string(url->path());
  out.timeout = config.callback_timeout.value_or(kDefaultCallbackTimeout);
  return out;
}

// Not a coroutine itself: it moves the code into the form and returns the unstarted request, so
// nothing is sent until the result is awaited.
asio::awaitable<BoxResult<OAuthTokens>> exchange_code(const OAuthClient& client, std::string code,
                                                      const log::Span* parent) {
  platform::url::QueryPairs form{
      {"grant_type", "authorization_code"}, {"code", std::move(code)}, {"redirect_uri", client.redirect_text()}};
  return TokenRequestAccess::send(client, std::move(form), "exchange_code", parent);
}

// If the reply carries no new refresh token, the result has none either; the one passed in is not
// copied over.
asio::awaitable<BoxResult<OAuthTokens>> exchange_refresh_token(const OAuthClient& client, std::string refresh_token,
                                                               const log::Span* parent) {
  platform::url::QueryPairs form{{"grant_type", "refresh_token"}, {"refresh_token", std::move(refresh_token)}};
  return TokenRequestAccess::send(client, std::move(form), "exchange_refresh_token", parent);
}

BoxResult<OAuthTokens> read_token_reply(std::uint16_t status, const std::optional<std::string_view>& content_type,
                                        std::string_view body) {
  // Any other status is read as an error, even 201 with a proper token body, which then fails for
  // want of an error key.
  if (status != 200) return read_error_reply(body);
  // A missing Content-Type is accepted; one that is present must be readable text and name JSON.
  if (content_type && !(visible_ascii(*content_type) && starts_with_json(*content_type))) {
    return platform::Failure(oauth_error("Other error: unexpected response Content-Type: " + platform::text::debug_quote(*content_type) +
                       ", should be `application/json`"));
  }
  if (body.empty()) return platform::Failure(oauth_error("Other error: server returned empty response body"));
  auto reply = platform::json::from_text<TokenReply>(body);
  if (!reply) return platform::Failure(oauth_error("Failed to parse server response"));
  // token_type and scope are dropped here.
  OAuthTokens tokens;
  tokens.access_token = std::move(reply->access_token);
  tokens.refresh_token = std::move(reply->refresh_token);
  tokens.expires_in = reply->expires_in;
  return tokens;
}

}  // namespace box_client::oauth
