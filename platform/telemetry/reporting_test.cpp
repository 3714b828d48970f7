#include "platform/telemetry/reporting.hpp"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

#include "platform/telemetry/test_support.hpp"

namespace platform::telemetry {
namespace {

namespace log = platform::log;
using nlohmann::json;
using testing::env_of;
using testing::Receiver;

TEST(Dsn, ParsesTheServiceAddress) {
  struct Case {
    const char* text;
    const char* envelope;  // null: not a DSN
    const char* auth;
  };
  const Case cases[] = {
      {"https://abc@o1.ingest.example.io/42", "https://o1.ingest.example.io/api/42/envelope/",
       "Sentry sentry_version=7, sentry_key=abc, sentry_client=nima-server/0.1.0"},
      {"http://pub:sec@localhost:9000/sub/path/7", "http://localhost:9000/sub/path/api/7/envelope/",
       "Sentry sentry_version=7, sentry_key=pub, sentry_client=nima-server/0.1.0, sentry_secret=sec"},
      {"https://k@Host.Example:443/1/", "https://host.example/api/1/envelope/", nullptr},
      {"http://k@[::1]:8080/3", "http://[::1]:8080/api/3/envelope/", nullptr},
      {"http://k@127.0.0.1:1234/5?x=1", "http://127.0.0.1:1234/api/5/envelope/", nullptr},
      {"not-a-dsn", nullptr, nullptr},
      {"https://o1.example.io/42", nullptr, nullptr},          // no public key
      {"https://@o1.example.io/42", nullptr, nullptr},         // empty public key
      {"https://k@o1.example.io/", nullptr, nullptr},          // no project id
      {"https://k@o1.example.io", nullptr, nullptr},           // no project id
      {"ftp://k@o1.example.io/42", nullptr, nullptr},          // not http(s)
      {"https://k@:443/42", nullptr, nullptr},                 // no host
      {"https://k@host:99999/42", nullptr, nullptr},           // port out of range
      {"https://k@host:12a/42", nullptr, nullptr},
      {"https://k@ho st/42", nullptr, nullptr},
      {"https://k@host:https:/42", nullptr, nullptr},          // a colon left in the host
      {"https://k@host:/42", "https://host/api/42/envelope/", nullptr},  // empty port: the default
      {"://k@host/42", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto d = parse_dsn(c.text);
    if (c.envelope == nullptr) {
      EXPECT_FALSE(d.ok()) << c.text;
      continue;
    }
    ASSERT_TRUE(d.ok()) << c.text << ": " << d.error();
    EXPECT_EQ(d->envelope_url(), c.envelope) << c.text;
    if (c.auth != nullptr) {
      EXPECT_EQ(d->auth_header(), c.auth) << c.text;
    }
    EXPECT_EQ(d->to_string().find(":sec@"), std::string::npos);
  }
}

TEST(ReportingOptions, FromTheEnvironment) {
  auto off = reporting_options_from_env(env_of({}));
  ASSERT_TRUE(off.ok());
  EXPECT_FALSE(off->dsn);
  EXPECT_EQ(off->environment, "production");
  EXPECT_FALSE(off->release);
  EXPECT_EQ(off->sample_rate, 1.0);
  EXPECT_EQ(off->traces_sample_rate, 1.0);
  EXPECT_EQ(off->max_breadcrumbs, 100u);
  EXPECT_FALSE(off->send_default_pii);
  EXPECT_EQ(off->shutdown_timeout, std::chrono::seconds(2));

  auto empty = reporting_options_from_env(env_of({{"SENTRY_DSN", ""}}));
  ASSERT_TRUE(empty.ok());
  EXPECT_FALSE(empty->dsn);

  // Values that are not UTF-8 count as unset.
  auto not_text = reporting_options_from_env(
      env_of({{"SENTRY_DSN", "https://k@h/1\xff"}, {"SENTRY_RELEASE", "r\xc3"}, {"SENTRY_ENVIRONMENT", "\xed\xa0\x80"}}));
  ASSERT_TRUE(not_text.ok());
  EXPECT_FALSE(not_text->dsn);
  EXPECT_FALSE(not_text->release);
  EXPECT_EQ(not_text->environment, "production");

  auto bad = reporting_options_from_env(env_of({{"SENTRY_DSN", "not-a-dsn"}}));
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("invalid value for DSN", 0), 0u) << bad.error();

  auto on = reporting_options_from_env(env_of(
      {{"SENTRY_DSN", "https://k@h/1"}, {"SENTRY_RELEASE", "nima@1.2 \xe6\x97\xa5"}, {"SENTRY_ENVIRONMENT", "staging"}}));
  ASSERT_TRUE(on.ok()) << on.error();
  ASSERT_TRUE(on->dsn);
  EXPECT_EQ(on->dsn->project_id, "1");
  EXPECT_EQ(on->release, "nima@1.2 \xe6\x97\xa5");
  EXPECT_EQ(on->environment, "staging");
}

TEST(RequestData, CredentialHeadersAreSensitive) {
  for (const char* name : {"Authorization", "authorization", "Proxy-Authorization", "Cookie", "x-box-client-secret",
                           "X-Box-Refresh-Token", "x-box-access-token", "X-Forwarded-For"}) {
    EXPECT_TRUE(is_sensitive_header(name)) << name;
  }
  for (const char* name : {"Host", "Content-Type", "traceparent", "x-request-id", "box-hint"}) {
    EXPECT_FALSE(is_sensitive_header(name)) << name;
  }
}

TEST(RequestData, SpanStatusFromHttpStatus) {
  const std::pair<unsigned, const char*> cases[] = {
      {200, "ok"},          {204, "ok"},         {304, "ok"},         {400, "invalid_argument"},
      {401, "unauthenticated"}, {403, "permission_denied"}, {404, "not_found"}, {405, "invalid_argument"},
      {415, "invalid_argument"}, {422, "invalid_argument"}, {429, "resource_exhausted"}, {500, "internal_error"},
      {501, "unimplemented"}, {503, "unavailable"}, {504, "deadline_exceeded"},
  };
  for (const auto& [status, text] : cases) EXPECT_EQ(span_status_for_http(status), text) << status;
}

TEST(RateLimits, FollowTheServicesBackOff) {
  using Clock = RateLimits::Clock;
  const auto t0 = Clock::now();
  const auto later = [&](int s) { return t0 + std::chrono::seconds(s); };
  struct Case {
    long status;
    const char* rate_limits;
    const char* retry_after;
    const char* category;
    int at;
    bool limited;
  };
  const Case cases[] = {
      {200, "", "", "error", 0, false},
      {429, "", "30", "error", 29, true},
      {429, "", "30", "transaction", 31, false},
      {429, "", "", "error", 59, true},  // no value: a minute
      {503, "", "30", "error", 1, false},
      {200, "60:transaction:organization", "", "transaction", 59, true},
      {200, "60:transaction:organization", "", "error", 1, false},
      {429, "10:error;transaction:key, 100::organization", "5", "error", 50, true},
      {200, "10:error;default:key", "", "error", 11, false},
      {200, "bogus:error", "", "error", 59, true},
      // Absurd back-offs are held for a year, not overflowed into the past.
      {429, "", "inf", "error", 300 * 86400, true},
      {200, "1e300:error", "", "error", 300 * 86400, true},
      {200, "4444444444444:error", "", "error", 400 * 86400, false},
  };
  for (const auto& c : cases) {
    RateLimits limits;
    limits.update(c.status, c.rate_limits, c.retry_after, t0);
    EXPECT_EQ(limits.limited(c.category, later(c.at)), c.limited)
        << c.status << " '" << c.rate_limits << "' '" << c.retry_after << "' " << c.category << " @" << c.at;
  }
}

struct Envelope {
  json header;
  std::vector<std::pair<json, json>> items;  // item header, payload
};

Envelope parse_envelope(const std::string& body) {
  Envelope e;
  std::size_t pos = body.find('\n');
  e.header = json::parse(body.substr(0, pos));
  ++pos;
  while (pos < body.size()) {
    std::size_t end = body.find('\n', pos);
    json item = json::parse(body.substr(pos, end - pos));
    pos = end + 1;
    std::size_t len = item.at("length").get<std::size_t>();
    json payload = json::parse(body.substr(pos, len));
    pos += len;
    if (pos < body.size() && body[pos] == '\n') ++pos;
    e.items.emplace_back(std::move(item), std::move(payload));
  }
  return e;
}

ReportingOptions options_for(const Receiver& receiver) {
  ReportingOptions o;
  o.dsn = *parse_dsn("http://public@127.0.0.1:" + std::to_string(receiver.port()) + "/9");
  o.release = "r1";
  o.environment = "test";
  return o;
}

TEST(ReportingClient, SendsErrorEventsAsEnvelopes) {
  Receiver receiver;
  ReportingClient client(options_for(receiver));
  auto crumb = std::make_shared<Breadcrumb>();
  crumb->timestamp = 1.5;
  crumb->level = log::Level::Warn;
  crumb->category = "nima_server::auth";
  crumb->message = "rejected";
  client.add_breadcrumb(crumb);
  std::vector<log::Field> fields{log::error("Failed to read tarn config: x"), log::uint("count", 3)};
  client.capture_event(log::Level::Error, "nima_server", "failed to initialize tarn", fields, nullptr, {});
  ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
  auto reqs = receiver.requests();
  ASSERT_EQ(reqs.size(), 1u);
  const auto& r = reqs[0];
  EXPECT_EQ(r.target, "/api/9/envelope/");
  ASSERT_NE(r.header("x-sentry-auth"), nullptr);
  EXPECT_EQ(*r.header("x-sentry-auth"), "Sentry sentry_version=7, sentry_key=public, sentry_client=nima-server/0.1.0");
  EXPECT_EQ(*r.header("content-type"), "application/x-sentry-envelope");
  auto env = parse_envelope(r.body);
  ASSERT_EQ(env.items.size(), 1u);
  const auto& [item, event] = env.items[0];
  EXPECT_EQ(item["type"], "event");
  EXPECT_EQ(env.header["event_id"], event["event_id"]);
  EXPECT_EQ(event["event_id"].get<std::string>().size(), 32u);
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["message"], "failed to initialize tarn");
  EXPECT_EQ(event["logentry"]["message"], "failed to initialize tarn");
  EXPECT_EQ(event["logger"], "nima_server");
  EXPECT_EQ(event["extra"]["error"], "Failed to read tarn config: x");
  EXPECT_EQ(event["extra"]["count"], 3);
  EXPECT_EQ(event["release"], "r1");
  EXPECT_EQ(event["environment"], "test");
  EXPECT_EQ(event["contexts"]["trace"]["trace_id"].get<std::string>().size(), 32u);
  ASSERT_EQ(event["breadcrumbs"]["values"].size(), 1u);
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], "rejected");
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["level"], "warning");
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["category"], "nima_server::auth");
  EXPECT_EQ(client.sent(), 1u);
}

TEST(ReportingClient, AbnormalStopIsAFatalReport) {
  Receiver receiver;
  ReportingClient client(options_for(receiver));
  client.capture_stop("failed to bind 127.0.0.1:1: Address already in use");
  ASSERT_TRUE(client.flush(std::chrono::seconds(10)));
  auto reqs = receiver.requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto env = parse_envelope(reqs[0].body);
  const json& event = env.items.at(0).second;
  EXPECT_EQ(event["level"], "fatal");
  EXPECT_EQ(event["exception"]["values"][0]["type"], "panic");
  EXPECT_EQ(event["exception"]["values"][0]["value"], "failed to bind 127.0.0.1:1: Address already in use");
  EXPECT_EQ(event["exception"]["values"][0]["mechanism"]["handled"], false);
}

TEST(ReportingClient, KeepsTheNewestBreadcrumbsUpToTheLimit) {
  ReportingOptions o;
  o.max_breadcrumbs = 3;
  ReportingClient client(o);  // no DSN: nothing is sent, breadcrumbs still kept
  for (int i = 0; i < 5; ++i) {
    auto c = std::make_shared<Breadcrumb>();
    c->message = std::to_string(i);
    client.add_breadcrumb(c);
  }
  auto crumbs = client.breadcrumbs();
  ASSERT_EQ(crumbs->size(), 3u);
  EXPECT_EQ((*crumbs)[0]->message, "2");
  EXPECT_EQ((*crumbs)[2]->message, "4");
}

TEST(ReportingClient, CloseSendsWhatIsQueuedAndRefusesMore) {
  Receiver receiver;
  ReportingClient client(options_for(receiver));
  for (int i = 0; i < 5; ++i) client.capture_event(log::Level::Error, "t", "m" + std::to_string(i), {}, nullptr, {});
  EXPECT_TRUE(client.close(std::chrono::seconds(10)));
  EXPECT_EQ(receiver.requests().size(), 5u);
  EXPECT_FALSE(client.send_envelope("x"));
}

// A listener that accepts connections but never answers.
class HangingListener {
 public:
  HangingListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~HangingListener() { ::close(fd_); }
  std::string dsn() const { return "http://k@127.0.0.1:" + std::to_string(port_) + "/1"; }

 private:
  int fd_;
  std::uint16_t port_;
};

TEST(ReportingClient, CloseGivesUpAfterItsTimeoutWhenTheServiceHangs) {
  HangingListener listener;
  ReportingOptions o;
  o.dsn = *parse_dsn(listener.dsn());
  o.shutdown_timeout = std::chrono::milliseconds(200);
  ReportingClient client(o);
  client.capture_event(log::Level::Error, "t", "one", {}, nullptr, {});
  client.capture_event(log::Level::Error, "t", "two", {}, nullptr, {});
  EXPECT_FALSE(client.close(o.shutdown_timeout));
  EXPECT_GE(client.dropped(), 1u);
}

TEST(ReportingClient, FullQueueDropsEnvelopes) {
  HangingListener listener;
  ReportingOptions o;
  o.dsn = *parse_dsn(listener.dsn());
  o.queue_capacity = 2;
  o.shutdown_timeout = std::chrono::milliseconds(50);
  ReportingClient client(o);
  int accepted = 0;
  for (int i = 0; i < 200; ++i) accepted += client.send_envelope("{}\n") ? 1 : 0;
  // The transport holds at most one envelope in its hands and two in the queue.
  EXPECT_LE(accepted, 3);
  EXPECT_EQ(client.dropped(), static_cast<std::uint64_t>(200 - accepted));
}

TEST(RequestScope, ContinuesTheCallersTraceAndSendsTheTransaction) {
  Receiver receiver;
  auto client = std::make_shared<ReportingClient>(options_for(receiver));
  RequestContext ctx{"POST", "http://127.0.0.1:1/x?y=1", "", {{"Host", "127.0.0.1:1"}}};
  RequestScope scope(client, "POST /x", ctx, std::string("0123456789abcdef0123456789abcdef-89abcdef01234567-1"));
  EXPECT_EQ(scope.trace_id(), "0123456789abcdef0123456789abcdef");
  PerfSpan child;
  child.span_id = "1111111111111111";
  child.parent_span_id = scope.span_id();
  child.op = "http.request";
  child.description = "POST /x";
  child.start = 1;
  child.end = 2;
  scope.add_span(child);
  scope.finish(404);
  scope.finish(200);  // only once
  ASSERT_TRUE(client->flush(std::chrono::seconds(10)));
  auto reqs = receiver.requests();
  ASSERT_EQ(reqs.size(), 1u);
  auto env = parse_envelope(reqs[0].body);
  const auto& [item, tx] = env.items.at(0);
  EXPECT_EQ(item["type"], "transaction");
  EXPECT_EQ(tx["type"], "transaction");
  EXPECT_EQ(tx["transaction"], "POST /x");
  EXPECT_EQ(tx["contexts"]["trace"]["op"], "http.server");
  EXPECT_EQ(tx["contexts"]["trace"]["status"], "not_found");
  EXPECT_EQ(tx["contexts"]["trace"]["trace_id"], "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(tx["contexts"]["trace"]["parent_span_id"], "89abcdef01234567");
  EXPECT_EQ(tx["request"]["method"], "POST");
  EXPECT_EQ(tx["request"]["url"], "http://127.0.0.1:1/x?y=1");
  ASSERT_EQ(tx["spans"].size(), 1u);
  EXPECT_EQ(tx["spans"][0]["parent_span_id"], scope.span_id());
  EXPECT_EQ(tx["spans"][0]["trace_id"], "0123456789abcdef0123456789abcdef");

  // A caller that did not sample: no transaction.
  RequestScope unsampled(client, "POST /x", ctx, std::string("0123456789abcdef0123456789abcdef-89abcdef01234567-0"));
  unsampled.finish(200);
  // A malformed header starts a new trace.
  RequestScope fresh(client, "POST /x", ctx, std::string("zz"));
  EXPECT_NE(fresh.trace_id(), "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(fresh.trace_id().size(), 32u);
  fresh.finish(200);
  ASSERT_TRUE(client->flush(std::chrono::seconds(10)));
  EXPECT_EQ(receiver.requests().size(), 2u);
}

}  // namespace
}  // namespace platform::telemetry
