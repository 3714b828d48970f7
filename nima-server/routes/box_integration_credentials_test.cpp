#include "nima-server/routes/box_integration_credentials.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "platform/text/ascii.hpp"

namespace nima_server::routes::box_integration {
namespace {

using platform::http::Header;
using Headers = std::vector<Header>;

Headers full(Headers extra = {}) {
  Headers headers = {{"X-Box-Authorization", "Bearer tok"}, {"X-Box-Client-Id", "cid"}, {"X-Box-Client-Secret", "sec"}};
  headers.insert(headers.end(), extra.begin(), extra.end());
  return headers;
}

// Replaces (or removes, with nullopt) the first header of `name`.
Headers with(std::string_view name, std::optional<std::string> value) {
  Headers headers = full();
  for (auto it = headers.begin(); it != headers.end(); ++it) {
    if (platform::text::iequals(it->name, name)) {
      if (value) {
        it->value = *value;
      } else {
        headers.erase(it);
      }
      return headers;
    }
  }
  if (value) headers.push_back({std::string(name), *value});
  return headers;
}

TEST(CredentialsFromHeadersTest, RequiredHeaders) {
  struct Case {
    std::string name;
    Headers headers;
    std::optional<std::string> token;  // nullopt: no credentials
  };
  const Case cases[] = {
      {"all three", full(), "tok"},
      {"names in any case",
       {{"x-box-authorization", "Bearer a"}, {"X-BOX-CLIENT-ID", "i"}, {"x-Box-Client-secret", "s"}},
       "a"},
      {"empty token", with("X-Box-Authorization", "Bearer "), ""},
      {"token kept unchanged", with("X-Box-Authorization", "Bearer  a b\t"), " a b\t"},
      {"only the first value counts", full({{"x-box-authorization", "Basic x"}}), "tok"},
      {"first value refused, second ignored",
       [] {
         Headers h = with("X-Box-Authorization", "bearer x");
         h.push_back({"X-Box-Authorization", "Bearer ok"});
         return h;
       }(),
       std::nullopt},
      {"no X-Box-Authorization", with("X-Box-Authorization", std::nullopt), std::nullopt},
      {"nonce in Authorization is not read",
       [] {
         Headers h = with("X-Box-Authorization", std::nullopt);
         h.push_back({"Authorization", "Bearer nonce"});
         return h;
       }(),
       std::nullopt},
      {"lower-case scheme", with("X-Box-Authorization", "bearer x"), std::nullopt},
      {"other scheme", with("X-Box-Authorization", "Basic x"), std::nullopt},
      {"scheme without space (6 bytes)", with("X-Box-Authorization", "Bearer"), std::nullopt},
      {"two spaces are part of the token", with("X-Box-Authorization", "Bearer  x"), " x"},
      {"leading space", with("X-Box-Authorization", " Bearer x"), std::nullopt},
      {"byte 0x80 in the token", with("X-Box-Authorization", "Bearer a\x80"), std::nullopt},
      {"control byte in the token", with("X-Box-Authorization", "Bearer a\x01"), std::nullopt},
      {"no client id", with("X-Box-Client-Id", std::nullopt), std::nullopt},
      {"empty client id", with("X-Box-Client-Id", ""), std::nullopt},
      {"no client secret", with("X-Box-Client-Secret", std::nullopt), std::nullopt},
      {"empty client secret", with("X-Box-Client-Secret", ""), std::nullopt},
      {"client secret with byte 0x80", with("X-Box-Client-Secret", "s\x80"), std::nullopt},
      {"client id with DEL", with("X-Box-Client-Id", "i\x7F"), std::nullopt},
      {"tab is text", with("X-Box-Client-Id", "\t"), "tok"},
  };
  for (const Case& c : cases) {
    auto credentials = credentials_from_headers(c.headers);
    ASSERT_EQ(credentials.has_value(), c.token.has_value()) << c.name;
    if (!credentials) continue;
    EXPECT_EQ(credentials->access_token, *c.token) << c.name;
  }
  auto credentials = credentials_from_headers(full());
  ASSERT_TRUE(credentials);
  EXPECT_EQ(credentials->client_id, "cid");
  EXPECT_EQ(credentials->client_secret, "sec");
  EXPECT_FALSE(credentials->refresh_token);
  EXPECT_FALSE(credentials->expires_at);
}

TEST(CredentialsFromHeadersTest, RefreshTokenIsOptional) {
  struct Case {
    std::optional<std::string> header;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt}, {"r1", "r1"},         {" r 1 ", " r 1 "},
      {"", std::nullopt},           {"r\x80", std::nullopt}, {"r\n", std::nullopt},
  };
  for (const Case& c : cases) {
    auto credentials = credentials_from_headers(with("x-box-refresh-token", c.header));
    ASSERT_TRUE(credentials) << c.header.value_or("(absent)");
    EXPECT_EQ(credentials->refresh_token, c.expected) << c.header.value_or("(absent)");
  }
}

TEST(CredentialsFromHeadersTest, ExpiryIsASigned64BitInteger) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::string text;
    std::optional<std::int64_t> expected;
  };
  const Case cases[] = {
      {"+5", 5},
      {"-7", -7},
      {"007", 7},
      {"0", 0},
      {"-0", 0},
      {"1700000000", 1700000000},
      {"9223372036854775807", kMax},
      {"+9223372036854775807", kMax},
      {"-9223372036854775808", kMin},
      {"9223372036854775808", std::nullopt},
      {"-9223372036854775809", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"00000000000000000000000001", 1},
      {"12a", std::nullopt},
      {"1 2", std::nullopt},
      {" 12", std::nullopt},
      {"12 ", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"+-5", std::nullopt},
      {"--5", std::nullopt},
      {"1.5", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_expires_at(c.text), c.expected) << "'" << c.text << "'";
    auto credentials = credentials_from_headers(with("X-Box-Token-Expires-At", c.text));
    ASSERT_TRUE(credentials) << c.text;
    EXPECT_EQ(credentials->expires_at, c.expected) << "'" << c.text << "'";
  }
  // A value that is not header text counts as absent even when its digits parse.
  auto credentials = credentials_from_headers(with("X-Box-Token-Expires-At", "5\x80"));
  ASSERT_TRUE(credentials);
  EXPECT_FALSE(credentials->expires_at);
}

TEST(ClientCredentialsFromHeadersTest, ReadsOnlyTheClientHeaders) {
  struct Case {
    Headers headers;
    bool present;
  };
  const Case cases[] = {
      {{{"x-box-client-id", "cid"}, {"x-box-client-secret", "sec"}}, true},
      {{{"x-box-client-id", "cid"}}, false},
      {{{"x-box-client-secret", "sec"}}, false},
      {{{"x-box-client-id", ""}, {"x-box-client-secret", "sec"}}, false},
      {{{"x-box-client-id", "cid"}, {"x-box-client-secret", "\x80"}}, false},
  };
  for (const Case& c : cases) {
    auto client = client_credentials_from_headers(c.headers);
    ASSERT_EQ(client.has_value(), c.present);
    if (client) {
      EXPECT_EQ(client->client_id, "cid");
      EXPECT_EQ(client->client_secret, "sec");
    }
  }
}

TEST(NewTokenHeadersTest, OrderAndValidity) {
  using box_client::OAuthTokens;
  struct Case {
    std::string name;
    std::optional<OAuthTokens> tokens;
    Headers expected;
  };
  const Case cases[] = {
      {"no refresh", std::nullopt, {}},
      {"all three in order",
       OAuthTokens{"new", "r2", 3600},
       {{"x-box-new-access-token", "new"}, {"x-box-new-refresh-token", "r2"}, {"x-box-new-expires-in", "3600"}}},
      {"access token alone", OAuthTokens{"new", std::nullopt, std::nullopt}, {{"x-box-new-access-token", "new"}}},
      {"lifetime zero", OAuthTokens{"new", std::nullopt, 0},
       {{"x-box-new-access-token", "new"}, {"x-box-new-expires-in", "0"}}},
      {"control character in the access token",
       OAuthTokens{"ne\nw", "r2", 60},
       {{"x-box-new-refresh-token", "r2"}, {"x-box-new-expires-in", "60"}}},
      {"DEL in the refresh token", OAuthTokens{"new", "r\x7F", std::nullopt}, {{"x-box-new-access-token", "new"}}},
      {"tab and bytes above 0x7F pass",
       OAuthTokens{"a\tb\xC3\xA9", std::nullopt, std::nullopt},
       {{"x-box-new-access-token", "a\tb\xC3\xA9"}}},
      {"empty access token goes out", OAuthTokens{"", std::nullopt, std::nullopt}, {{"x-box-new-access-token", ""}}},
  };
  for (const Case& c : cases) {
    auto headers = new_token_headers(c.tokens);
    ASSERT_EQ(headers.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < headers.size(); ++i) {
      EXPECT_EQ(headers[i].name, c.expected[i].name) << c.name;
      EXPECT_EQ(headers[i].value, c.expected[i].value) << c.name;
    }
  }
}

}  // namespace
}  // namespace nima_server::routes::box_integration
