#include "platform/url/url.hpp"

#include <gtest/gtest.h>

namespace platform::url {
namespace {

TEST(UrlParseTest, NormalisesAbsoluteUrls) {
  struct Case {
    std::string in;
    std::string text;
    std::string host;
    std::optional<std::uint16_t> port;
    std::optional<std::uint16_t> port_or_default;
    std::string path;
  };
  const Case cases[] = {
      {"https://api.box.com/2.0", "https://api.box.com/2.0", "api.box.com", std::nullopt, 443, "/2.0"},
      {"HTTP://LOCALHOST:9", "http://localhost:9/", "localhost", 9, 9, "/"},
      {"http://[::1]:9/x", "http://[::1]:9/x", "[::1]", 9, 9, "/x"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/", "[::1]", std::nullopt, 80, "/"},
      {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/", "[2001:db8::1:0:0:1]", std::nullopt, 80, "/"},
      {"http://[::ffff:127.0.0.1]/", "http://[::ffff:7f00:1]/", "[::ffff:7f00:1]", std::nullopt, 80, "/"},
      {"http://127.1:8080/cb", "http://127.0.0.1:8080/cb", "127.0.0.1", 8080, 8080, "/cb"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/", "127.0.0.1", std::nullopt, 80, "/"},
      {"http://2130706433/", "http://127.0.0.1/", "127.0.0.1", std::nullopt, 80, "/"},
      {"https://h:443/", "https://h/", "h", std::nullopt, 443, "/"},
      {"http://h:0080/", "http://h/", "h", std::nullopt, 80, "/"},
      {"ws://h/", "ws://h/", "h", std::nullopt, 80, "/"},
      {"wss://h/", "wss://h/", "h", std::nullopt, 443, "/"},
      {"ftp://h/", "ftp://h/", "h", std::nullopt, 21, "/"},
      {"  http://h/a\t/b\n  ", "http://h/a/b", "h", std::nullopt, 80, "/a/b"},
      {"http:\\\\h\\a\\b", "http://h/a/b", "h", std::nullopt, 80, "/a/b"},
      {"http:h/a", "http://h/a", "h", std::nullopt, 80, "/a"},
      {"http://h/a/./b/../c", "http://h/a/c", "h", std::nullopt, 80, "/a/c"},
      {"http://h/a/%2e%2E/c/.", "http://h/c/", "h", std::nullopt, 80, "/c/"},
      {"http://h/../../x", "http://h/x", "h", std::nullopt, 80, "/x"},
      {"http://h/a b/\"é\"", "http://h/a%20b/%22%C3%A9%22", "h", std::nullopt, 80, "/a%20b/%22%C3%A9%22"},
      {"http://h/%41", "http://h/%41", "h", std::nullopt, 80, "/%41"},
      {"http://EX%41mple.com/", "http://example.com/", "example.com", std::nullopt, 80, "/"},
      {"foo://Host/p/../q", "foo://Host/q", "Host", std::nullopt, std::nullopt, "/q"},
      {"foo://h", "foo://h", "h", std::nullopt, std::nullopt, ""},
  };
  // Without an authority, a path whose first segment is empty keeps a "/."
  // in front so that it never reads back as a host.
  for (const char* in : {"hp:/a/..//x", "hp:/.//x"}) {
    auto url = Url::parse(in);
    ASSERT_TRUE(url) << in;
    EXPECT_EQ(url->as_string(), "hp:/.//x") << in;
    EXPECT_EQ(url->path(), "//x") << in;
    EXPECT_FALSE(url->has_authority()) << in;
    EXPECT_EQ(Url::parse(url->as_string())->as_string(), url->as_string());
  }
  for (const auto& c : cases) {
    auto url = Url::parse(c.in);
    ASSERT_TRUE(url) << c.in << ": " << url.error().message();
    EXPECT_EQ(url->as_string(), c.text) << c.in;
    EXPECT_EQ(url->host(), std::optional<std::string_view>(c.host)) << c.in;
    EXPECT_EQ(url->port(), c.port) << c.in;
    EXPECT_EQ(url->port_or_known_default(), c.port_or_default) << c.in;
    EXPECT_EQ(url->path(), c.path) << c.in;
  }
}

TEST(UrlParseTest, PartsAroundTheHost) {
  auto url = Url::parse("HTTPS://us%20er:p@ss@Box.com:8443/a?b=c d&e#f g");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "https");
  EXPECT_EQ(url->username(), "us%20er");
  EXPECT_EQ(url->password(), std::optional<std::string_view>("p%40ss"));
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->host(), std::optional<std::string_view>("box.com"));
  EXPECT_EQ(url->query(), std::optional<std::string_view>("b=c%20d&e"));
  EXPECT_EQ(url->fragment(), std::optional<std::string_view>("f%20g"));
  EXPECT_EQ(url->as_string(), "https://us%20er:p%40ss@box.com:8443/a?b=c%20d&e#f%20g");

  struct Cred {
    std::string in;
    bool credentials;
    std::string text;
  };
  const Cred creds[] = {
      {"http://u@h/", true, "http://u@h/"},
      {"http://u:@h/", true, "http://u@h/"},
      {"http://:p@h/", true, "http://:p@h/"},
      {"http://@h/", false, "http://h/"},
      {"http://h/", false, "http://h/"},
  };
  for (const auto& c : creds) {
    auto u = Url::parse(c.in);
    ASSERT_TRUE(u) << c.in;
    EXPECT_EQ(u->has_credentials(), c.credentials) << c.in;
    EXPECT_EQ(u->as_string(), c.text) << c.in;
    EXPECT_EQ(u->host(), std::optional<std::string_view>("h")) << c.in;
  }

  auto mail = Url::parse("mailto:a@b.c");
  ASSERT_TRUE(mail);
  EXPECT_FALSE(mail->has_authority());
  EXPECT_EQ(mail->host(), std::nullopt);
  EXPECT_EQ(mail->path(), "a@b.c");
  auto no_query = Url::parse("http://h/p");
  ASSERT_TRUE(no_query);
  EXPECT_EQ(no_query->query(), std::nullopt);
  EXPECT_EQ(no_query->fragment(), std::nullopt);
}

TEST(UrlParseTest, RefusesWhatIsNotAnAbsoluteUrl) {
  struct Case {
    std::string in;
    std::string error;
  };
  const Case cases[] = {
      {"", "relative URL without a base"},
      {"not a url", "relative URL without a base"},
      {"/callback", "relative URL without a base"},
      {"1http://h/", "relative URL without a base"},
      {"http://", "empty host"},
      {"http:///?x", "empty host"},
      {"http://#x", "empty host"},
      {"http://u@/", "empty host"},
      {"http://:80/", "empty host"},
      {"http://h:65536/", "invalid port number"},
      {"http://h:8080http://h/cb", "invalid port number"},
      {"http://h:-1/", "invalid port number"},
      {"http://[::1/", "invalid IPv6 address"},
      {"http://[::1]x/", "invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "invalid IPv6 address"},
      {"http://[1::2::3]/", "invalid IPv6 address"},
      {"http://256.0.0.1/", "invalid IPv4 address"},
      {"http://1.2.3.4.5/", "invalid IPv4 address"},
      {"http://09.1/", "invalid IPv4 address"},
      {"http://a b/", "invalid domain character"},
      {"http://a%25b/", "invalid domain character"},
      {"http://a<b/", "invalid domain character"},
      {"http://bücher.example/", "invalid international domain name"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.in);
    ASSERT_FALSE(url) << c.in << " parsed as " << url->as_string();
    EXPECT_EQ(url.error().message(), c.error) << c.in;
  }
}

TEST(UrlQueryTest, PairsAreReadAndAppendedFormEncoded) {
  auto url = Url::parse("https://account.box.com/api/oauth2/authorize");
  ASSERT_TRUE(url);
  url->append_query_pairs({{"response_type", "code"}, {"client_id", ""}, {"redirect_uri", "http://localhost:8080/callback"}});
  EXPECT_EQ(url->as_string(),
            "https://account.box.com/api/oauth2/authorize?response_type=code&client_id=&"
            "redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Fcallback");
  EXPECT_EQ(url->query_pairs(),
            (QueryPairs{{"response_type", "code"}, {"client_id", ""}, {"redirect_uri", "http://localhost:8080/callback"}}));

  auto with_query = Url::parse("http://h/p?a=1#frag");
  ASSERT_TRUE(with_query);
  with_query->append_query_pairs({{"b c", "d+e"}});
  EXPECT_EQ(with_query->as_string(), "http://h/p?a=1&b+c=d%2Be#frag");
  EXPECT_EQ(with_query->query(), std::optional<std::string_view>("a=1&b+c=d%2Be"));
  EXPECT_EQ(with_query->fragment(), std::optional<std::string_view>("frag"));
  EXPECT_EQ(with_query->query_pairs(), (QueryPairs{{"a", "1"}, {"b c", "d+e"}}));

  auto empty_query = Url::parse("http://h/p?");
  ASSERT_TRUE(empty_query);
  empty_query->append_query_pairs({{"x", "y"}});
  EXPECT_EQ(empty_query->as_string(), "http://h/p?x=y");
}

TEST(FormCodecTest, EncodeKeepsOnlyTheUnreservedFormSet) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"AZaz09*-._", "AZaz09*-._"},
      {"a b", "a+b"},
      {"~!'()+&=/?#%", "%7E%21%27%28%29%2B%26%3D%2F%3F%23%25"},
      {"契", "%E5%A5%91"},
      {std::string("\0\x7f\xff", 3), "%00%7F%FF"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(form_encode(c.in), c.out) << c.in;
    if (c.in.find('\xff') == std::string::npos) {
      EXPECT_EQ(form_decode(c.out), c.in) << c.out;
    }
  }
  EXPECT_EQ(form_encode_pairs({{"a", "1"}, {"b c", "&"}}), "a=1&b+c=%26");
  EXPECT_EQ(form_encode_pairs({}), "");
}

TEST(FormCodecTest, DecodeIsLenientAndLossy) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"a+b", "a b"},
      {"%2B", "+"},
      {"%2b%41", "+A"},
      {"100%", "100%"},
      {"%4", "%4"},
      {"%zz", "%zz"},
      {"%E5%A5%91", "契"},
      {"%E5%A5", "\xEF\xBF\xBD"},
      {"%FF%FE", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(form_decode(c.in), c.out) << c.in;
}

TEST(FormCodecTest, QueryPairsOfARequestTarget) {
  struct Case {
    std::string target;
    QueryPairs pairs;
  };
  const Case cases[] = {
      {"/callback", {}},
      {"/callback?", {}},
      {"/callback?code=a+b&state=%2B", {{"code", "a b"}, {"state", "+"}}},
      {"/x?&&a&b=&=c", {{"a", ""}, {"b", ""}, {"", "c"}}},
      {"/x?a=1=2", {{"a", "1=2"}}},
      {"/x?code=1&code=2", {{"code", "1"}, {"code", "2"}}},
      {"/x?a=b#c", {{"a", "b#c"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(query_pairs(c.target), c.pairs) << c.target;
}

TEST(PathSegmentTest, OneSegmentWhateverTheId) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"12345", "12345"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"..", ".."},
      {"-._~", "-._~"},
      {"a b+%", "a%20b%2B%25"},
      {"契約", "%E5%A5%91%E7%B4%84"},
      {"", ""},
  };
  for (const auto& c : cases) {
    std::string out = "/folders/";
    append_path_segment(out, c.in);
    EXPECT_EQ(out, "/folders/" + c.out) << c.in;
  }
}

}  // namespace
}  // namespace platform::url
