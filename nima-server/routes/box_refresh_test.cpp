#include "nima-server/routes/box_refresh.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <mutex>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

namespace nima_server::routes::box_integration {
namespace {

namespace asio = boost::asio;
namespace log = platform::log;
using box_client::BoxClientError;
using box_client::BoxClientError;
using box_client::BoxResult;
using box_client::OAuthTokens;

constexpr std::int64_t kNow = 1'700'000'000;
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

struct Seen {
  log::Level level;
  std::string target;
  std::string message;
  std::size_t fields;
  std::string span;  // the innermost span's name, or empty
};

class Capture : public log::Sink {
 public:
  static Capture& get() {
    static const std::shared_ptr<Capture> capture = [] {
      auto sink = std::make_shared<Capture>();
      log::add_sink(sink);
      log::install(*log::Filter::parse("trace"));
      return sink;
    }();
    return *capture;
  }
  void on_event(const log::EventRecord& r) override {
    std::lock_guard lock(mu_);
    events_.push_back({r.level, std::string(r.target), std::string(r.message), r.fields.size(),
                       r.span != nullptr ? r.span->name : std::string()});
  }
  void on_span_end(const log::SpanData&) override {}
  std::vector<Seen> take() {
    std::lock_guard lock(mu_);
    return std::exchange(events_, {});
  }

 private:
  std::mutex mu_;
  std::vector<Seen> events_;
};

struct Credentials {
  std::string access_token = "old";
  std::string client_id = "cid";
  std::string client_secret = "sec";
  std::optional<std::string> refresh_token;
  std::optional<std::int64_t> expires_at;
};

// Failures as an operation or the refresher gives them.
platform::Failure<BoxClientError> api_error(std::uint16_t status) {
  return platform::Failure(BoxClientError::from_api_response(status, ""));
}
platform::Failure<BoxClientError> refused() {
  return platform::Failure(BoxClientError(BoxClientError::OAuth{"Server returned error response: invalid_grant"}));
}
platform::Failure<BoxClientError> transport() {
  return platform::Failure(BoxClientError(platform::http_client::Error{"Connection refused"}));
}

OAuthTokens new_tokens() { return {"new", "r2", 3600}; }

// What a row scripts: the operation's results in call order (a result is an
// int value or an error) and the refresher's.
struct Script {
  std::deque<BoxResult<int>> operation;
  std::deque<BoxResult<OAuthTokens>> refresher;
  std::vector<std::string> operation_tokens;  // what the operation was called with
  std::vector<std::string> refresh_tokens;
};

RefreshOutcome<int> run(Script& script, const Credentials& credentials, std::int64_t now = kNow) {
  auto operation = [&script](std::string token) -> asio::awaitable<BoxResult<int>> {
    script.operation_tokens.push_back(std::move(token));
    if (script.operation.empty()) co_return BoxResult<int>(transport());
    BoxResult<int> r = std::move(script.operation.front());
    script.operation.pop_front();
    co_return r;
  };
  auto refresher = [&script](const std::string& refresh_token) -> asio::awaitable<BoxResult<OAuthTokens>> {
    script.refresh_tokens.push_back(refresh_token);
    if (script.refresher.empty()) co_return BoxResult<OAuthTokens>(refused());
    BoxResult<OAuthTokens> r = std::move(script.refresher.front());
    script.refresher.pop_front();
    co_return r;
  };
  RefreshHooks hooks;
  hooks.clock = [now] { return now; };
  asio::io_context ioc;
  auto call = call_with_token_refresh(credentials, operation, refresher, hooks);
  auto future = asio::co_spawn(ioc, std::move(call), asio::use_future);
  ioc.run();
  return future.get();
}

std::string describe(const BoxResult<int>& r) {
  return r ? "value " + std::to_string(*r) : r.error().display();
}

TEST(RemainingLifetime, SaturatesInsteadOfOverflowing) {
  struct Case {
    std::int64_t expires_at, now, remaining;
  };
  const Case cases[] = {
      {kNow + 299, kNow, 299},
      {kNow - 5, kNow, -5},
      {kMin, kNow, kMin},  // would overflow below
      {kMin, 0, kMin},
      {kMax, 0, kMax},
      {kMax, -1, kMax},  // would overflow above
      {-1, kMax, kMin},
  };
  for (const auto& c : cases) EXPECT_EQ(remaining_lifetime(c.expires_at, c.now), c.remaining) << c.expires_at;
}

TEST(UnixNow, IsWholeSecondsSince1970) {
  const std::int64_t now = unix_now();
  EXPECT_GT(now, 1'600'000'000);
  EXPECT_LE(now, std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::system_clock::now().time_since_epoch()).count());
}

TEST(IsUnauthorized, OnlyApi401) {
  EXPECT_TRUE(is_unauthorized(api_error(401).error));
  EXPECT_FALSE(is_unauthorized(api_error(403).error));
  EXPECT_FALSE(is_unauthorized(api_error(404).error));
  EXPECT_FALSE(is_unauthorized(transport().error));
  EXPECT_FALSE(is_unauthorized(refused().error));
  // An OAuth text that mentions 401 is still no Box refusal.
  EXPECT_FALSE(is_unauthorized(BoxClientError(BoxClientError::OAuth{"api error: status=401"})));
}

TEST(OAuthConfigFromCredentials, DefaultsWithTheClient) {
  const Credentials credentials{"old", "id-1", "secret-1", std::nullopt, std::nullopt};
  const box_client::OAuthConfig config = oauth_config_from_credentials(credentials);
  const box_client::OAuthConfig defaults = box_client::OAuthConfig::defaults();
  EXPECT_EQ(config.client_id, "id-1");
  EXPECT_EQ(config.client_secret, "secret-1");
  EXPECT_EQ(config.redirect_url, defaults.redirect_url);
  EXPECT_EQ(config.auth_url, defaults.auth_url);
  EXPECT_EQ(config.token_url, defaults.token_url);
  EXPECT_EQ(config.callback_timeout, std::nullopt);
}

TEST(CallWithTokenRefresh, OutcomeTable) {
  Capture::get().take();
  struct Row {
    const char* name;
    Credentials credentials;
    std::int64_t now;
    std::vector<int> operation;  // per call: a value (>= 0) or the status of an Api error (< 0), e.g. -401
    std::vector<bool> refresher;  // per call: succeeds with new_tokens(), or is refused
    std::string result;
    bool tokens;
    std::vector<std::string> operation_tokens;
    std::vector<std::string> refresh_tokens;
    std::vector<std::string> events;  // "LEVEL message"
  };
  const std::string refused_text = "oauth error: Server returned error response: invalid_grant";
  const std::string api401 = R"(api error: status=401, code=None, message=Some(""))";
  const std::string proactive = "DEBUG " + std::string(kProactiveRefreshMessage);
  const std::string retry = "DEBUG " + std::string(kRetryRefreshMessage);
  const Row rows[] = {
      {"no expiry, success", {"old", "cid", "sec", "r1", std::nullopt}, kNow, {7}, {}, "value 7", false, {"old"}, {}, {}},
      {"299 s left refreshes first", {"old", "cid", "sec", "r1", kNow + 299}, kNow, {7}, {true}, "value 7", true, {"new"},
       {"r1"}, {proactive}},
      {"300 s left does not", {"old", "cid", "sec", "r1", kNow + 300}, kNow, {7}, {}, "value 7", false, {"old"}, {}, {}},
      {"lowest expiry refreshes without overflow", {"old", "cid", "sec", "r1", kMin}, kNow, {7}, {true}, "value 7", true,
       {"new"}, {"r1"}, {proactive}},
      {"highest expiry with the clock at 0 does not", {"old", "cid", "sec", "r1", kMax}, 0, {7}, {}, "value 7", false, {"old"}, {}, {}},
      {"expired without refresh token goes out unchanged, 401 not retried",
       {"old", "cid", "sec", std::nullopt, kNow - 10}, kNow, {-401}, {}, api401, false, {"old"}, {}, {}},
      {"proactive refresh fails: no call", {"old", "cid", "sec", "r1", kNow}, kNow, {7}, {false}, refused_text, false, {},
       {"r1"}, {proactive}},
      {"operation fails after a proactive refresh: its tokens still go back", {"old", "cid", "sec", "r1", kNow}, kNow, {-404},
       {true}, "api error: status=404, code=None, message=Some(\"\")", true, {"new"}, {"r1"}, {proactive}},
      {"401 after a proactive refresh is not retried", {"old", "cid", "sec", "r1", kNow}, kNow, {-401}, {true}, api401, true,
       {"new"}, {"r1"}, {proactive}},
      {"403 never refreshes", {"old", "cid", "sec", "r1", std::nullopt}, kNow, {-403}, {},
       "api error: status=403, code=None, message=Some(\"\")", false, {"old"}, {}, {}},
      {"transport failure is not retried", {"old", "cid", "sec", "r1", std::nullopt}, kNow, {}, {},
       "http error: Connection refused", false, {"old"}, {}, {}},
      {"401 without refresh token is final", {"old", "cid", "sec", std::nullopt, std::nullopt}, kNow, {-401}, {}, api401, false,
       {"old"}, {}, {}},
      {"401, refresh, retry succeeds", {"old", "cid", "sec", "r1", std::nullopt}, kNow, {-401, 7}, {true}, "value 7", true,
       {"old", "new"}, {"r1"}, {retry}},
      {"401 with far expiry: refresh, retry succeeds", {"old", "cid", "sec", "r1", kNow + 3600}, kNow, {-401, 7}, {true},
       "value 7", true, {"old", "new"}, {"r1"}, {retry}},
      {"second 401 is final", {"old", "cid", "sec", "r1", std::nullopt}, kNow, {-401, -401}, {true}, api401, true,
       {"old", "new"}, {"r1"}, {retry}},
      {"401, retry fails otherwise", {"old", "cid", "sec", "r1", std::nullopt}, kNow, {-401, -500}, {true},
       "api error: status=500, code=None, message=Some(\"\")", true, {"old", "new"}, {"r1"}, {retry}},
      {"401, refresh fails: the refresh error, WARN once", {"old", "cid", "sec", "r1", std::nullopt}, kNow, {-401}, {false},
       refused_text, false, {"old"}, {"r1"},
       {retry, "WARN " + std::string(kRetryRefreshFailedPrefix) + refused_text}},
  };
  for (const auto& row : rows) {
    Script script;
    for (int v : row.operation) {
      script.operation.push_back(v >= 0 ? BoxResult<int>(v) : BoxResult<int>(api_error(static_cast<std::uint16_t>(-v))));
    }
    for (bool ok : row.refresher) script.refresher.push_back(ok ? BoxResult<OAuthTokens>(new_tokens()) : refused());
    RefreshOutcome<int> out = run(script, row.credentials, row.now);
    EXPECT_EQ(describe(out.result), row.result) << row.name;
    EXPECT_EQ(out.tokens.has_value(), row.tokens) << row.name;
    if (out.tokens) {
      EXPECT_EQ(*out.tokens, new_tokens()) << row.name;
    }
    EXPECT_EQ(script.operation_tokens, row.operation_tokens) << row.name;
    EXPECT_EQ(script.refresh_tokens, row.refresh_tokens) << row.name;
    std::vector<std::string> events;
    for (const auto& e : Capture::get().take()) {
      if (e.target != kRefreshTarget) continue;
      events.push_back(std::string(log::level_name(e.level)) + " " + e.message);
      EXPECT_EQ(e.fields, 0u) << e.message;
    }
    EXPECT_EQ(events, row.events) << row.name;
  }
}

TEST(CallWithTokenRefresh, EventsRunInsideTheRequestSpan) {
  Capture::get().take();
  Script script;
  script.operation.push_back(api_error(401));
  script.refresher.push_back(refused());
  log::Span request("http.request", log::Level::Info, "test", {});
  auto operation = [&script](std::string) -> asio::awaitable<BoxResult<int>> {
    BoxResult<int> r = std::move(script.operation.front());
    script.operation.pop_front();
    co_return r;
  };
  auto refresher = [&script](const std::string&) -> asio::awaitable<BoxResult<OAuthTokens>> {
    BoxResult<OAuthTokens> r = std::move(script.refresher.front());
    script.refresher.pop_front();
    co_return r;
  };
  RefreshHooks hooks;
  hooks.enter_span = [&request] { return request.enter(); };
  asio::io_context ioc;
  const Credentials credentials{"old", "cid", "sec", "r1", std::nullopt};
  auto call = call_with_token_refresh(credentials, operation, refresher, hooks);
  auto future = asio::co_spawn(ioc, std::move(call), asio::use_future);
  ioc.run();
  EXPECT_FALSE(future.get().result.ok());
  // The two events (DEBUG, WARN) were emitted with the request span current,
  // and nothing was left entered.
  std::vector<std::string> spans;
  for (const auto& e : Capture::get().take()) {
    if (e.target == kRefreshTarget) spans.push_back(e.span);
  }
  EXPECT_EQ(spans, (std::vector<std::string>{"http.request", "http.request"}));
  EXPECT_EQ(log::current_span(), nullptr);
}

}  // namespace
}  // namespace nima_server::routes::box_integration
