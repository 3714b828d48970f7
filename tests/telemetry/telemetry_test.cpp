// Trace export and error reporting of the real server, received by loopback
// collectors written here.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/telemetry/test_support.hpp"
#include "tests/harness/harness.hpp"

namespace {

using nima_test::RequestOptions;
using nima_test::ServerOptions;
using nima_test::ServerProcess;
using nlohmann::json;
using platform::telemetry::testing::decode_export_request;
using platform::telemetry::testing::DecodedSpan;
using platform::telemetry::testing::Receiver;
using platform::telemetry::testing::ReceivedRequest;

// These tests run the real server against local receivers and check what it exports: spans sent as
// OTLP protobuf, and errors and transactions sent as Sentry envelopes. spans_of and items_of turn
// the raw request bodies into flat lists, which the tests then search. TelemetryTest shares one
// server and two receivers across its cases, so they look for their own entries by name or trace
// id and do not rely on counts. The TelemetryStartUp cases each start a server of their own,
// because their subject is a bad or unreachable destination or a failed start.
constexpr const char* kTraceId = "4bf92f3577b34da6a3ce929d0e0e4736";
constexpr const char* kParentId = "00f067aa0ba902b7";

// Flattens the spans of all requests into one list in order of arrival. A body that does not
// decode is skipped, so a test that cares about validity has to decode the requests itself.
std::vector<DecodedSpan> spans_of(const std::vector<ReceivedRequest>& requests) {
  std::vector<DecodedSpan> out;
  for (const auto& r : requests) {
    auto d = decode_export_request(r.body);
    if (!d) continue;
    for (auto& s : d->spans) out.push_back(std::move(s));
  }
  return out;
}

// One entry of an envelope. The payload is kept even when it is not valid JSON, as a discarded
// value, so check is_object() before looking up keys.
struct Item {
  std::string type;
  json payload;
};

// Splits each envelope into its items. The first line is the envelope header and is skipped; after
// it come pairs of an item header line, whose length field counts the payload bytes, and the
// payload itself.
std::vector<Item> items_of(const std::vector<ReceivedRequest>& requests) {
  std::vector<Item> out;
  for (const auto& r : requests) {
    const std::string& body = r.body;
    // If the body has no newline, find returns npos and adding 1 wraps to 0. The pos > 0 test in
    // the loop then skips that body.
    std::size_t pos = body.find('\n') + 1;
    while (pos > 0 && pos < body.size()) {
      std::size_t end = body.find('\n', pos);
      // The last argument turns exceptions off, so bad input gives a discarded value, which is
      // tested next.
      json item = json::parse(body.substr(pos, end - pos), nullptr, false);
      // Without a length the start of the next item is unknown, so the rest of this envelope is
      // given up; items already collected stay.
      if (item.is_discarded() || !item.contains("length")) break;
      pos = end + 1;
      std::size_t len = item["length"].get<std::size_t>();
      out.push_back({item.value("type", ""), json::parse(body.substr(pos, len), nullptr, false)});
      // Steps over the payload and the newline after it: a payload of 10 bytes at position 40 puts
      // the next header at 51.
      pos += len + 1;
    }
  }
  return out;
}

// Returns the first match, or null. The pointer leads into the given vector, so that vector must
// outlive it; a call on a temporary list may only compare the result with null. The contains test
// must come before the lookup, because operator[] on a const JSON object requires the key to
// exist.
const Item* find_item(const std::vector<Item>& items, std::string_view type, std::string_view key,
                      std::string_view value) {
  for (const auto& i : items) {
    if (i.type == type && i.payload.is_object() && i.payload.contains(key) && i.payload[std::string(key)] == value) {
      return &i;
    }
  }
  return nullptr;
}

std::string base_url(const Receiver& r) { return "http://127.0.0.1:" + std::to_string(r.port()); }

// One server reporting to both collectors: traces over OTLP/HTTP and errors
// and transactions over the Sentry protocol.
class TelemetryTest : public ::testing::Test {
 protected:
  // Runs once, before the first case. The receivers come first because their ports go into the
  // server's environment.
  static void SetUpTestSuite() {
    collector_ = new Receiver();
    reports_ = new Receiver();
    ServerOptions o;
    // With this flag the server logs a start-up error here, which is the event that
    // StartUpErrorArrivesAsAnErrorEvent looks for.
    o.args = {"--enable-tarn"};
    o.env["OTEL_EXPORTER_OTLP_ENDPOINT"] = base_url(*collector_);
    // Milliseconds between batch exports, kept short so that a finished span reaches the collector
    // soon.
    o.env["OTEL_BSP_SCHEDULE_DELAY"] = "100";
    // The key and the project number come back in the reports: publickey in the x-sentry-auth
    // header, and 42 in the path /api/42/envelope/.
    o.env["SENTRY_DSN"] = "http://publickey@127.0.0.1:" + std::to_string(reports_->port()) + "/42";
    o.env["SENTRY_ENVIRONMENT"] = "e2e";
    server_ = ServerProcess::start(o).release();
  }
  static void TearDownTestSuite() {
    // The server goes first, so both receivers are still there for whatever it sends while
    // stopping.
    delete server_;
    delete reports_;
    delete collector_;
  }
  // Static because googletest builds a new fixture object for each case, while these have to last
  // for the whole suite.
  static Receiver* collector_;
  static Receiver* reports_;
  static ServerProcess* server_;
};
Receiver* TelemetryTest::collector_ = nullptr;
Receiver* TelemetryTest::reports_ = nullptr;
ServerProcess* TelemetryTest::server_ = nullptr;

TEST_F(TelemetryTest, RequestWithTraceparentIsExportedAsAServerSpanInThatTrace) {
  ASSERT_FALSE(server_->nonce().empty()) << server_->stderr_text();
  EXPECT_TRUE(server_->wait_for_log("OpenTelemetry OTLP exporter initialized"));
  RequestOptions o;
  o.body = "{}";
  // The traceparent value is version 00, the trace id, the caller's span id and flags 01, which
  // mark the trace as sampled.
  o.headers = {server_->bearer(), "Content-Type: application/json",
               std::string("traceparent: 00-") + kTraceId + "-" + kParentId + "-01", "tracestate: vendor=x"};
  auto r = nima_test::request(server_->base_url() + "/search?x=1", o);
  ASSERT_TRUE(r.error.empty()) << r.error;

  // The trace id is compared as well as the name, since another request to /search would produce a
  // span with the same name.
  auto is_search_span = [](const DecodedSpan& s) { return s.name == "POST /search" && s.trace_id == kTraceId; };
  // Spans leave in batches after the response, so the test has to wait for this one and cannot
  // read the list straight away.
  ASSERT_TRUE(collector_->wait_for([&](const std::vector<ReceivedRequest>& reqs) {
    auto spans = spans_of(reqs);
    return std::any_of(spans.begin(), spans.end(), is_search_span);
  })) << server_->stderr_text();
  auto reqs = collector_->requests();
  for (const auto& req : reqs) {
    EXPECT_EQ(req.target, "/v1/traces");
    ASSERT_NE(req.header("content-type"), nullptr);
    EXPECT_EQ(*req.header("content-type"), "application/x-protobuf");
    auto d = decode_export_request(req.body);
    // spans_of passes over bodies that do not decode, so this loop is what proves that each
    // received export is valid.
    ASSERT_TRUE(d);
    EXPECT_EQ(d->resource["service.name"], "nima-server");
  }
  auto spans = spans_of(reqs);
  auto it = std::find_if(spans.begin(), spans.end(), is_search_span);
  ASSERT_NE(it, spans.end());
  // The parent is the span id from the traceparent header, so the server's span hangs directly
  // under the caller's.
  EXPECT_EQ(it->parent_span_id, kParentId);
  EXPECT_EQ(it->kind, 2u);  // SERVER
  EXPECT_EQ(it->trace_state, "vendor=x");
  EXPECT_EQ(it->string_attributes["http.method"], "POST");
  EXPECT_EQ(it->string_attributes["http.route"], "/search");
  EXPECT_LE(it->start, it->end);
  // Export is quiet under the default filter.
  EXPECT_EQ(server_->stderr_text().find("OTLP trace export"), std::string::npos);
}

TEST_F(TelemetryTest, StartUpErrorArrivesAsAnErrorEvent) {
  // The error is logged while the server starts, so no request is needed to cause it, only time
  // for the report to arrive.
  ASSERT_TRUE(reports_->wait_for([](const std::vector<ReceivedRequest>& reqs) {
    return find_item(items_of(reqs), "event", "message", "failed to initialize tarn") != nullptr;
  })) << server_->stderr_text();
  auto reqs = reports_->requests();
  ASSERT_FALSE(reqs.empty());
  EXPECT_EQ(reqs[0].target, "/api/42/envelope/");
  ASSERT_NE(reqs[0].header("x-sentry-auth"), nullptr);
  EXPECT_NE(reqs[0].header("x-sentry-auth")->find("sentry_key=publickey"), std::string::npos);
  // The list is held in a variable because event points into it and is used until the end of the
  // test.
  auto items = items_of(reqs);
  const Item* event = find_item(items, "event", "message", "failed to initialize tarn");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->payload["level"], "error");
  EXPECT_EQ(event->payload["environment"], "e2e");
  EXPECT_TRUE(event->payload["extra"].contains("error"));
}

TEST_F(TelemetryTest, EachRequestIsAnHttpServerTransactionWithoutCredentials) {
  RequestOptions health;
  health.body = "";
  auto h = nima_test::request(server_->base_url() + "/health", health);
  ASSERT_EQ(h.status, 200) << h.error;

  RequestOptions refused;
  refused.body = "{}";
  // Four of these headers carry credentials in different places. X-Trace-Me is the control: it
  // must show up in the report, which proves that headers are sent at all and that the absence of
  // the others means something.
  refused.headers = {"Authorization: Bearer not-the-nonce", "x-box-client-secret: box-secret-value",
                     "x-box-refresh-token: box-refresh-value", "Cookie: c=cookie-value", "X-Trace-Me: visible"};
  auto r = nima_test::request(server_->base_url() + "/lint/check", refused);
  ASSERT_EQ(r.status, 401) << r.error;

  // Both transactions must have arrived before the list is read, because they may come in separate
  // envelopes.
  ASSERT_TRUE(reports_->wait_for([](const std::vector<ReceivedRequest>& reqs) {
    auto items = items_of(reqs);
    return find_item(items, "transaction", "transaction", "POST /health") != nullptr &&
           find_item(items, "transaction", "transaction", "POST /lint/check") != nullptr;
  })) << server_->stderr_text();
  auto items = items_of(reports_->requests());
  const Item* tx = find_item(items, "transaction", "transaction", "POST /health");
  ASSERT_NE(tx, nullptr);
  EXPECT_EQ(tx->payload["contexts"]["trace"]["op"], "http.server");
  EXPECT_EQ(tx->payload["contexts"]["trace"]["status"], "ok");

  const Item* lint = find_item(items, "transaction", "transaction", "POST /lint/check");
  ASSERT_NE(lint, nullptr);
  // The transaction status follows the HTTP status: 200 gave "ok" above, and the 401 gives
  // "unauthenticated".
  EXPECT_EQ(lint->payload["contexts"]["trace"]["status"], "unauthenticated");
  EXPECT_EQ(lint->payload["request"]["headers"]["X-Trace-Me"], "visible");
  bool request_span = false;
  for (const auto& s : lint->payload["spans"]) request_span = request_span || s["op"] == "http.request";
  EXPECT_TRUE(request_span);
  // The search covers the whole raw body of each request, not only the headers object, so a secret
  // copied into another field or another item is found too.
  for (const auto& req : reports_->requests()) {
    for (const char* secret : {"not-the-nonce", "box-secret-value", "box-refresh-value", "cookie-value"}) {
      EXPECT_EQ(req.body.find(secret), std::string::npos) << secret;
    }
  }
}

TEST(TelemetryStartUp, MalformedDsnStopsTheProcess) {
  ServerOptions o;
  o.env["SENTRY_DSN"] = "not-a-dsn";
  o.wait_until_listening = false;
  auto server = ServerProcess::start(o);
  auto status = server->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  EXPECT_NE(server->stderr_text().find("invalid value for DSN"), std::string::npos) << server->stderr_text();
  // Standard output stays empty, so the process has to stop before it prints the nonce line.
  EXPECT_EQ(server->stdout_text(), "");
}

TEST(TelemetryStartUp, StopAtTheBindIsReportedBeforeTheProcessEnds) {
  Receiver reports;
  Receiver occupant;  // holds the port the server is told to use
  ServerOptions o;
  o.port_arg = false;
  o.args = {std::to_string(occupant.port())};
  o.env["SENTRY_DSN"] = "http://publickey@127.0.0.1:" + std::to_string(reports.port()) + "/42";
  o.wait_until_listening = false;
  auto server = ServerProcess::start(o);
  auto status = server->wait_exit();
  ASSERT_TRUE(status.has_value());
  EXPECT_NE(*status, 0);
  // There is no wait here on purpose: the process has ended, so a report that was not delivered
  // before the exit would never come.
  auto items = items_of(reports.requests());
  const Item* fatal = nullptr;
  for (const auto& i : items) {
    if (i.type == "event" && i.payload.value("level", "") == "fatal") fatal = &i;
  }
  ASSERT_NE(fatal, nullptr) << server->stderr_text();
  // The report carries the stop message that also went to standard error.
  std::string message = fatal->payload["exception"]["values"][0]["value"];
  EXPECT_FALSE(message.empty());
  // Comparing with standard error ties the report to this very stop without fixing the wording of
  // the message.
  EXPECT_NE(server->stderr_text().find(message), std::string::npos) << message;
}

TEST(TelemetryStartUp, NoCollectorCostsNothingButDebugLines) {
  // The harness points the exporter at port 9 of the loopback, where nothing listens.
  ServerOptions o;
  o.env["OTEL_BSP_SCHEDULE_DELAY"] = "50";
  // Raises only the telemetry target to debug, so that the export failure awaited below becomes
  // visible.
  o.env["NIMA_SERVER_LOG"] = "info,platform::telemetry=debug";
  auto server = ServerProcess::start(o);
  ASSERT_FALSE(server->nonce().empty()) << server->stderr_text();
  // Building the exporter does not need a reachable collector; the failure shows only when spans
  // are sent.
  EXPECT_NE(server->stderr_text().find("OpenTelemetry OTLP exporter initialized"), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    auto r = nima_test::post_json(*server, "/search", "{}");
    EXPECT_TRUE(r.error.empty()) << r.error;
    // The status itself does not matter, since "{}" need not be a valid search; any HTTP answer
    // shows that the dead collector does not hold up requests.
    EXPECT_NE(r.status, 0);
  }
  // The export runs on the batch timer, apart from the requests, so its failure may be logged
  // after the last response.
  EXPECT_TRUE(server->wait_for_log("OTLP trace export failed")) << server->stderr_text();
  EXPECT_TRUE(server->running());
}

TEST(TelemetryStartUp, ExporterThatCannotBeBuiltLeavesOneLine) {
  ServerOptions o;
  o.env["OTEL_EXPORTER_OTLP_ENDPOINT"] = "not a url";
  auto server = ServerProcess::start(o);
  ASSERT_FALSE(server->nonce().empty()) << server->stderr_text();
  std::string err = server->stderr_text();
  EXPECT_NE(err.find("Failed to initialize OTLP exporter: "), std::string::npos) << err;
  // The success line must be absent, so the log never claims both outcomes for one start.
  EXPECT_EQ(err.find("OpenTelemetry OTLP exporter initialized"), std::string::npos) << err;
  RequestOptions health;
  auto h = nima_test::request(server->base_url() + "/health", health);
  EXPECT_EQ(h.status, 200) << h.error;
}

}  // namespace
