/*
 * Drives the token client over loopback against a scripted fake server and checks both sides: the
 * requests recorded in the server's journal and the results the caller gets. The fixture supplies
 * the runtime, the server, and settings that point at it; its helpers block until an exchange has
 * finished. Log output is checked through the process-wide capture. The authorize URL, URL
 * validation and callback settings are tested without sending a request.
 */
#include "box-client/oauth.hpp"

#include <gtest/gtest.h>

#include <set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "box-client/endpoints.hpp"
#include "box-client/log_capture_test.hpp"
#include "platform/runtime/runtime.hpp"
#include "platform/text/base64.hpp"
#include "test-support/fake-box/fake_box.hpp"

namespace box_client::oauth {
namespace {

namespace asio = boost::asio;
using fake_box::FakeBox;
using fake_box::Reply;
using testing_log::Capture;

constexpr std::string_view kTokenPath = "/oauth2/token";
// The new refresh token R2 differs from the R that tests send, so a result shows which one it
// holds.
constexpr std::string_view kTokenBody = R"({"access_token":"A","token_type":"bearer","expires_in":3600,"refresh_token":"R2"})";

// Sets exactly the given headers, which allows a reply with no Content-Type at all.
Reply reply(unsigned status, std::string body, std::vector<std::pair<std::string, std::string>> headers) {
  Reply r;
  r.status = status;
  r.headers = std::move(headers);
  r.body = std::move(body);
  return r;
}

// Flattens a result into one string for the case tables. Errors of another kind get a prefix, so
// they cannot pass for an expected OAuth text.
std::string error_text(const BoxResult<OAuthTokens>& result) {
  if (result) return "ok";
  if (const auto* o = result.error().oauth()) return o->text;
  return "not an OAuth error: " + result.error().display();
}

// A port on loopback that nothing listens on.
std::uint16_t closed_port() {
  asio::io_context ioc;
  // Port 0 lets the system pick a free port. The acceptor closes on return, after the number has
  // been read, and leaves the port without a listener.
  asio::ip::tcp::acceptor acceptor(ioc, {asio::ip::make_address("127.0.0.1"), 0});
  return acceptor.local_endpoint().port();
}

// Each test gets its own runtime and server, while the log capture is shared by the whole process.
class OAuthTest : public ::testing::Test {
 protected:
  // Drops records left by earlier tests; the first call also installs the capture, before any
  // exchange runs.
  void SetUp() override { Capture::get().clear(); }

  // The authorize and token URLs lead to the fake server. The redirect URL is merely sent as text
  // and never contacted here.
  OAuthConfig config(std::string id = "cid", std::string secret = "sec") const {
    OAuthConfig c;
    c.client_id = std::move(id);
    c.client_secret = std::move(secret);
    c.redirect_url = "http://localhost:8080/callback";
    c.auth_url = box.base_url() + "/authorize";
    c.token_url = box.base_url() + std::string(kTokenPath);
    return c;
  }

  OAuthClient client(OAuthConfig c) const {
    auto built = std::move(c).build_client();
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(built.ok());
    return std::move(built).value();
  }

  // Blocking until the exchange ends also meets the rule that the client must outlive it.
  BoxResult<OAuthTokens> refresh(const OAuthClient& c, std::string token) {
    return rt.block_on(exchange_refresh_token(c, std::move(token)));
  }
  BoxResult<OAuthTokens> code(const OAuthClient& c, std::string value) {
    return rt.block_on(exchange_code(c, std::move(value)));
  }

  platform::runtime::Runtime rt{2};
  FakeBox box;
};

TEST_F(OAuthTest, RefreshRequestWireForm) {
  box.script("POST", std::string(kTokenPath), Reply::json(200, std::string(kTokenBody)));
  auto c = client(config());
  auto tokens = refresh(c, "R");
  ASSERT_TRUE(tokens.ok()) << tokens.error().display();
  // Access token, refresh token, lifetime: token_type from the reply has no place in the result.
  EXPECT_EQ(*tokens, (OAuthTokens{"A", "R2", 3600}));

  auto seen = box.journal();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, kTokenPath);
  EXPECT_EQ(seen[0].header("Authorization"), "Basic Y2lkOnNlYw==");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/x-www-form-urlencoded");
  EXPECT_EQ(seen[0].header("Accept"), "application/json");
  EXPECT_EQ(seen[0].body, "grant_type=refresh_token&refresh_token=R");
}

TEST_F(OAuthTest, CodeRequestCarriesTheConfiguredRedirectText) {
  box.script("POST", std::string(kTokenPath), Reply::json(200, std::string(kTokenBody)));
  OAuthConfig c = config();
  // Kept as written: the parser would lower-case the host and add nothing.
  c.redirect_url = "http://LocalHost:8080/cb?x=1 2";
  auto oc = client(std::move(c));
  ASSERT_TRUE(code(oc, "C").ok());
  auto seen = box.journal();
  ASSERT_EQ(seen.size(), 1u);
  // The capital letters of LocalHost survive, and the space in the query becomes a plus sign,
  // which a re-serialised URL would not show.
  EXPECT_EQ(seen[0].body,
            "grant_type=authorization_code&code=C&redirect_uri=http%3A%2F%2FLocalHost%3A8080%2Fcb%3Fx%3D1+2");
}

TEST_F(OAuthTest, ClientCredentialsAreFormEncodedBeforeBase64) {
  struct Case {
    std::string id, secret;
    std::string encoded;  // what goes into base64
  };
  // The colon in "a:b" is escaped, so the one left in the encoded text is the separator. The
  // second id is one character of two UTF-8 bytes, each escaped on its own.
  const Case cases[] = {
      {"a:b", "c d", "a%3Ab:c+d"},
      {"\xC3\xA9", "p/q", "%C3%A9:p%2Fq"},
      {"id", "", "id:"},  // an empty secret still gives the header
  };
  for (const auto& c : cases) {
    box.script("POST", std::string(kTokenPath), Reply::json(200, std::string(kTokenBody)));
    auto oc = client(config(c.id, c.secret));
    ASSERT_TRUE(refresh(oc, "R").ok());
    auto seen = box.journal();
    // The journal grows over the loop, so the last entry belongs to this case.
    EXPECT_EQ(seen.back().header("Authorization"), "Basic " + platform::text::encode_base64(c.encoded)) << c.encoded;
    // Never in the body.
    EXPECT_EQ(seen.back().body, "grant_type=refresh_token&refresh_token=R");
  }
}

TEST_F(OAuthTest, RepliesAndTheirResults) {
  struct Case {
    const char* name;
    Reply reply;
    std::string expected;  // "ok" or the OAuth text
  };
  const std::string ok_body(kTokenBody);
  // The rows follow the order of checks in read_token_reply: status, then Content-Type, then an
  // empty body, then parsing. The 201 and 204 rows show that success means exactly 200. The
  // text/html row has a valid token body, so it is the type alone that refuses it, and the quote
  // row shows that the type is escaped in the message.
  const Case cases[] = {
      {"error reply", Reply::json(400, R"({"error":"invalid_grant","error_description":"Bad code"})"),
       "Server returned error response: invalid_grant: Bad code"},
      {"error reply with uri",
       Reply::json(400, R"({"error":"invalid_grant","error_description":"Bad code","error_uri":"https://e/x"})"),
       "Server returned error response: invalid_grant: Bad code (see https://e/x)"},
      {"error code alone, unknown keys skipped", Reply::json(401, R"({"error":"invalid_client","x":[1,{}]})"),
       "Server returned error response: invalid_client"},
      {"empty 400", Reply::json(400, ""), "Other error: server returned empty error response"},
      {"HTML 400", Reply::text(400, "<html>bad</html>", "text/html"), "Failed to parse server response"},
      {"error reply without error", Reply::json(400, R"({"error_description":"x"})"),
       "Failed to parse server response"},
      {"token body with status 201", Reply::json(201, ok_body), "Failed to parse server response"},
      {"204", reply(204, "", {}), "Other error: server returned empty error response"},
      {"200 text/html", Reply::text(200, ok_body, "text/html"),
       "Other error: unexpected response Content-Type: \"text/html\", should be `application/json`"},
      {"200 type with a quote", Reply::text(200, ok_body, "text/\"x\""),
       "Other error: unexpected response Content-Type: \"text/\\\"x\\\"\", should be `application/json`"},
      {"empty 200", Reply::json(200, ""), "Other error: server returned empty response body"},
      {"200 without token_type", Reply::json(200, R"({"access_token":"A"})"), "Failed to parse server response"},
      {"200 with text lifetime", Reply::json(200, R"({"access_token":"A","token_type":"b","expires_in":"1"})"),
       "Failed to parse server response"},
      {"200 with negative lifetime", Reply::json(200, R"({"access_token":"A","token_type":"b","expires_in":-1})"),
       "Failed to parse server response"},
      {"200 with null access token", Reply::json(200, R"({"access_token":null,"token_type":"b"})"),
       "Failed to parse server response"},
      {"200 with trailing text", Reply::json(200, ok_body + "x"), "Failed to parse server response"},
      {"200 with upper-case type and charset", Reply::text(200, ok_body, "Application/JSON; charset=utf-8"), "ok"},
      {"200 without Content-Type", reply(200, ok_body, {}), "ok"},
  };
  // One client serves all rows, so a failed exchange must not spoil the next.
  auto c = client(config());
  for (const auto& row : cases) {
    box.script("POST", std::string(kTokenPath), row.reply);
    EXPECT_EQ(error_text(refresh(c, "R")), row.expected) << row.name;
  }
}

TEST_F(OAuthTest, MinimalTokenReplyHasNoRefreshTokenOrLifetime) {
  box.script("POST", std::string(kTokenPath),
             Reply::text(200, R"({"access_token":"A","token_type":"bearer","unknown":null})",
                         "application/json; charset=utf-8"));
  auto c = client(config());
  auto tokens = refresh(c, "R");
  ASSERT_TRUE(tokens.ok()) << tokens.error().display();
  // A null value under an unknown key does no harm, and the refresh token R that was sent does not
  // reappear in the result.
  EXPECT_EQ(*tokens, (OAuthTokens{"A", std::nullopt, std::nullopt}));
}

TEST_F(OAuthTest, RedirectIsNotFollowed) {
  // The second listener would answer with valid tokens, so a followed redirect would turn the
  // result into "ok".
  box.script_always("POST", "/elsewhere", Reply::json(200, std::string(kTokenBody)), 1);
  // In HTTP, 307 asks for the POST to be repeated with its body, while 302 is commonly followed
  // with a GET; neither may happen.
  for (unsigned status : {302u, 307u}) {
    box.script("POST", std::string(kTokenPath), Reply::redirect(status, box.base_url(1) + "/elsewhere"));
    auto c = client(config());
    // The redirect is read like any other reply that is not 200, and its empty body selects this
    // text.
    EXPECT_EQ(error_text(refresh(c, "R")), "Other error: server returned empty error response") << status;
  }
  // Listener 0 holds the token URL and listener 1 the redirect target.
  for (const auto& seen : box.journal()) EXPECT_EQ(seen.listener, 0) << "the redirect target saw " << seen.target;
}

TEST_F(OAuthTest, TransportFailuresAreRequestFailed) {
  // A reply past 1 MiB.
  std::string big = R"({"access_token":")" + std::string(kMaxTokenReplyBytes, 'a') + R"(","token_type":"b"})";
  box.script("POST", std::string(kTokenPath), Reply::json(200, std::move(big)));
  auto c = client(config());
  EXPECT_EQ(error_text(refresh(c, "R")), "Request failed");
  // Exactly at the cap is read.
  std::string fits = R"({"access_token":"","token_type":"b"})";
  // Offset 17 lies between the quotes of the empty access token. The frame is 36 bytes long, so
  // 1048540 letters bring the reply to exactly 1048576.
  fits.insert(17, kMaxTokenReplyBytes - fits.size(), 'a');
  ASSERT_EQ(fits.size(), kMaxTokenReplyBytes);
  box.script("POST", std::string(kTokenPath), Reply::json(200, std::move(fits)));
  EXPECT_EQ(error_text(refresh(c, "R")), "ok");
  // Nobody listening.
  OAuthConfig closed = config();
  closed.token_url = "http://127.0.0.1:" + std::to_string(closed_port()) + "/oauth2/token";
  auto cc = client(std::move(closed));
  // An unreachable server gives the same text as an oversized reply, for both kinds of exchange.
  EXPECT_EQ(error_text(refresh(cc, "R")), "Request failed");
  EXPECT_EQ(error_text(code(cc, "C")), "Request failed");
}

TEST_F(OAuthTest, ExchangesOpenTheirSpanAndLogNothingSecret) {
  // Replies are served in the order scripted: the code exchange succeeds and the refresh is
  // refused, so both outcomes are covered by the log checks.
  box.script("POST", std::string(kTokenPath), Reply::json(200, std::string(kTokenBody)));
  box.script("POST", std::string(kTokenPath), Reply::json(400, R"({"error":"invalid_grant"})"));
  auto c = client(config("cid", "the-secret"));
  ASSERT_TRUE(code(c, "the-code").ok());
  ASSERT_FALSE(refresh(c, "the-refresh").ok());

  std::vector<std::string> names;
  for (const auto& s : Capture::get().spans()) {
    // The capture takes records from the whole process at every level, so spans of other targets
    // are passed over.
    if (s.target != "box_client::oauth") continue;
    names.push_back(s.name);
    EXPECT_EQ(s.level, platform::log::Level::Info);
    EXPECT_TRUE(s.fields.empty()) << s.name;
  }
  // Spans are recorded when they end, and each exchange has finished before the next one starts.
  EXPECT_EQ(names, (std::vector<std::string>{"exchange_code", "exchange_refresh_token"}));
  for (const auto& e : Capture::get().events()) {
    // The exchanges themselves log no events; those of other code are still searched for secrets,
    // in message and field values alike.
    EXPECT_NE(e.target, "box_client::oauth") << e.message;
    std::string all = e.message;
    for (const auto& f : e.fields) all += " " + f.value;
    // Client secret, code and refresh token as sent, and R2 as returned by the server.
    for (const char* secret : {"the-secret", "the-code", "the-refresh", "R2"}) {
      EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in " << all;
    }
  }
}

TEST_F(OAuthTest, DefaultsBuildAndGiveTheAuthorizeUrl) {
  OAuthConfig d = OAuthConfig::defaults();
  EXPECT_EQ(d.client_id, "");
  EXPECT_EQ(d.client_secret, "");
  // Holds as long as no loopback override of the endpoints is set.
  EXPECT_EQ(d.redirect_url, endpoints::kDefaultRedirectUrl);
  EXPECT_EQ(d.auth_url, endpoints::kDefaultAuthUrl);
  EXPECT_EQ(d.token_url, endpoints::kDefaultTokenUrl);
  EXPECT_EQ(d.callback_timeout, std::nullopt);
  auto built = std::move(d).build_client();
  ASSERT_TRUE(built.ok()) << built.error().display();

  std::set<std::string> states;
  // Two URLs from one client: the exact pair list below would fail if the first call had left its
  // parameters behind.
  for (int i = 0; i < 2; ++i) {
    auto authorize = new_authorize_url(*built);
    ASSERT_TRUE(authorize.ok());
    const std::string& state = authorize->state;
    EXPECT_EQ(state.size(), 22u);
    EXPECT_EQ(state.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos)
        << state;
    states.insert(state);
    const platform::url::Url& url = authorize->url;
    EXPECT_EQ(url.as_string().substr(0, url.as_string().find('?')), endpoints::kDefaultAuthUrl);
    // Compares decoded pairs, and the search after it checks that the redirect URL is
    // percent-encoded in the text.
    EXPECT_EQ(url.query_pairs(), (platform::url::QueryPairs{{"response_type", "code"},
                                                            {"client_id", ""},
                                                            {"state", state},
                                                            {"redirect_uri", "http://localhost:8080/callback"}}));
    EXPECT_NE(url.as_string().find("&redirect_uri=http%3A%2F%2Flocalhost%3A8080%2Fcallback"), std::string::npos);
  }
  // Two equal states from 128 random bits are practically impossible, so a repeat would mean that
  // the state is not fresh for each call.
  EXPECT_EQ(states.size(), 2u);
}

TEST_F(OAuthTest, AuthorizeUrlKeepsAnExistingQuery) {
  OAuthConfig c = config("a b");
  c.auth_url = "https://account.example/authorize?lang=ja";
  // The client is a temporary that is gone after this statement; the result holds its own URL and
  // state.
  auto authorize = new_authorize_url(client(std::move(c)));
  ASSERT_TRUE(authorize.ok());
  // Stops at "state=" because what follows is random. The id "a b" appears as "a+b".
  const std::string prefix = "https://account.example/authorize?lang=ja&response_type=code&client_id=a+b&state=";
  EXPECT_EQ(authorize->url.as_string().substr(0, prefix.size()), prefix);
}

TEST_F(OAuthTest, BuildClientChecksTheUrlsInOrder) {
  struct Case {
    std::string auth, token, redirect;
    bool ok;
    // Not looked at when ok is true.
    platform::url::ParseError::Kind kind;
  };
  using K = platform::url::ParseError::Kind;
  // In the first row all three URLs are bad and the authorize URL's error wins. In the second the
  // port 99999 exceeds 65535 and hides the relative redirect. The last row shows that a custom
  // scheme counts as an absolute URL.
  const Case cases[] = {
      {"/authorize", "http://[x/", "nope", false, K::RelativeUrlWithoutBase},  // the first bad one
      {"https://a/x", "http://h:99999/t", "/cb", false, K::InvalidPort},
      {"https://a/x", "https://b/t", "/cb", false, K::RelativeUrlWithoutBase},
      {"https://a/x", "https://b/t", "myapp://cb", true, K::RelativeUrlWithoutBase},
  };
  for (const auto& c : cases) {
    OAuthConfig cfg;
    cfg.auth_url = c.auth;
    cfg.token_url = c.token;
    cfg.redirect_url = c.redirect;
    auto built = std::move(cfg).build_client();
    ASSERT_EQ(built.ok(), c.ok) << c.auth << " " << c.token << " " << c.redirect;
    if (c.ok) continue;
    ASSERT_EQ(built.error().kind(), BoxClientError::Kind::Url);
    EXPECT_EQ(built.error().url()->kind, c.kind) << built.error().display();
  }
}

// Needs no server or runtime, hence no fixture.
TEST(CallbackEndpointTest, FromRedirectUrl) {
  struct Case {
    std::string redirect;
    std::string bind, path;  // or the error's display text in `bind`
    bool ok = true;
  };
  // Covers a lower-cased host, the default ports of http and https, a bracketed IPv6 host, and an
  // empty path that becomes "/". The custom scheme fails without a port and works with one, and
  // mailto has no host at all.
  const Case cases[] = {
      {"http://localhost:8080/callback", "localhost:8080", "/callback"},
      {"http://LOCALHOST/cb", "localhost:80", "/cb"},
      {"http://localhost:80/cb", "localhost:80", "/cb"},
      {"https://[::1]/cb", "[::1]:443", "/cb"},
      {"http://127.0.0.1:9", "127.0.0.1:9", "/"},
      {"myapp://host/cb", "oauth error: redirect_url must contain port (e.g. :8080)", "", false},
      {"myapp://host:7/cb", "host:7", "/cb"},
      {"file:///tmp/cb", "oauth error: redirect_url must contain host", "", false},
      {"mailto:x@y", "oauth error: redirect_url must contain host", "", false},
      {"/callback", "url parse error: relative URL without a base", "", false},
  };
  for (const auto& c : cases) {
    OAuthConfig cfg;
    cfg.redirect_url = c.redirect;
    auto ep = CallbackEndpoint::from_config(cfg);
    ASSERT_EQ(ep.ok(), c.ok) << c.redirect << ": " << (ep ? ep->bind : ep.error().display());
    // For a refused URL, bind holds the expected error text and there is no endpoint to inspect.
    if (!c.ok) {
      EXPECT_EQ(ep.error().display(), c.bind) << c.redirect;
      continue;
    }
    EXPECT_EQ(ep->bind, c.bind) << c.redirect;
    EXPECT_EQ(ep->path, c.path) << c.redirect;
    // No timeout was configured, so the default applies.
    EXPECT_EQ(ep->timeout, std::chrono::seconds(300));
  }
  OAuthConfig cfg;
  cfg.redirect_url = "http://localhost:8080/callback";
  // A configured timeout replaces the default and keeps its milliseconds.
  cfg.callback_timeout = std::chrono::milliseconds(1500);
  EXPECT_EQ(CallbackEndpoint::from_config(cfg)->timeout, std::chrono::milliseconds(1500));
}

}  // namespace
}  // namespace box_client::oauth
