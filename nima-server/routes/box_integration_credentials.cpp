#include "nima-server/routes/box_integration_credentials.hpp"

#include <limits>

#include "platform/text/ascii.hpp"

namespace nima_server::routes::box_integration {

namespace http = platform::http;

namespace {

constexpr std::string_view kBearerPrefix = "Bearer ";

bool is_header_text(std::string_view value) {
  for (unsigned char c : value) {
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  }
  return true;
}

// What may go out as a response header value: no control byte but tab, no
// DEL; bytes above 0x7F pass.
bool is_header_value(std::string_view value) {
  for (unsigned char c : value) {
    if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
  }
  return true;
}

std::optional<std::string_view> non_empty_text(const std::vector<http::Header>& headers, std::string_view name) {
  auto value = header_text(headers, name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

void add_if_valid(std::vector<http::Header>& out, std::string_view name, std::string value) {
  if (is_header_value(value)) out.push_back(http::Header{std::string(name), std::move(value)});
}

}  // namespace

std::optional<std::string_view> header_text(const std::vector<http::Header>& headers, std::string_view name) {
  for (const http::Header& header : headers) {
    if (!platform::text::iequals(header.name, name)) continue;
    if (!is_header_text(header.value)) return std::nullopt;
    return std::string_view(header.value);
  }
  return std::nullopt;
}

std::optional<std::int64_t> parse_expires_at(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // The magnitude, allowed one past the positive limit for a negative value.
  const std::uint64_t limit =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
  std::uint64_t magnitude = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (magnitude > (limit - digit) / 10) return std::nullopt;
    magnitude = magnitude * 10 + digit;
  }
  if (!negative) return static_cast<std::int64_t>(magnitude);
  // -magnitude, including the one value whose magnitude the type cannot hold.
  return magnitude == 0 ? 0 : -static_cast<std::int64_t>(magnitude - 1) - 1;
}

std::optional<ClientCredentials> client_credentials_from_headers(const std::vector<http::Header>& headers) {
  auto id = non_empty_text(headers, kClientIdHeader);
  if (!id) return std::nullopt;
  auto secret = non_empty_text(headers, kClientSecretHeader);
  if (!secret) return std::nullopt;
  return ClientCredentials{std::string(*id), std::string(*secret)};
}

std::optional<BoxRequestCredentials> credentials_from_headers(const std::vector<http::Header>& headers) {
  auto authorization = header_text(headers, kAccessTokenHeader);
  if (!authorization || !authorization->starts_with(kBearerPrefix)) return std::nullopt;
  auto client = client_credentials_from_headers(headers);
  if (!client) return std::nullopt;

  BoxRequestCredentials credentials;
  credentials.access_token = std::string(authorization->substr(kBearerPrefix.size()));
  credentials.client_id = std::move(client->client_id);
  credentials.client_secret = std::move(client->client_secret);
  if (auto refresh = non_empty_text(headers, kRefreshTokenHeader)) credentials.refresh_token = std::string(*refresh);
  if (auto expiry = header_text(headers, kTokenExpiresAtHeader)) credentials.expires_at = parse_expires_at(*expiry);
  return credentials;
}

std::vector<http::Header> new_token_headers(const std::optional<box_client::OAuthTokens>& tokens) {
  std::vector<http::Header> out;
  if (!tokens) return out;
  add_if_valid(out, kNewAccessTokenHeader, tokens->access_token);
  if (tokens->refresh_token) add_if_valid(out, kNewRefreshTokenHeader, *tokens->refresh_token);
  if (tokens->expires_in) add_if_valid(out, kNewExpiresInHeader, std::to_string(*tokens->expires_in));
  return out;
}

}  // namespace nima_server::routes::box_integration
