// Events and spans of the real logging pipeline reported to a loopback
// Sentry-protocol receiver, inside and outside the per-request layer.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <nlohmann/json.hpp>

#include "platform/http/router.hpp"
#include "platform/log/log.hpp"
#include "platform/telemetry/layer.hpp"
#include "platform/telemetry/reporting.hpp"
#include "platform/telemetry/test_support.hpp"

namespace platform::telemetry {
namespace {

namespace asio = boost::asio;
namespace http = platform::http;
namespace log = platform::log;
using nlohmann::json;
using testing::Receiver;

// Drives the real logging pipeline, reporting client and router against a loopback receiver, then
// checks the JSON that arrives. One global environment sets up the client, sink and logger once,
// and the tests share them. Each test logs or runs a request, then calls received(), which flushes
// the background transport and parses everything delivered since the process started. Items from
// earlier tests therefore stay in the list, so each test looks up its own message or transaction
// name, newest first.
Receiver* g_receiver = nullptr;

class Pipeline : public ::testing::Environment {
 public:
  // The order matters: the receiver must exist before the DSN can name its port, the client before
  // a sink can report through it, and the sink must be registered before log::install.
  void SetUp() override {
    g_receiver = new Receiver();
    auto options = reporting_options_from_env([](std::string_view name) -> std::optional<std::string> {
      if (name == "SENTRY_DSN") return "http://pk@127.0.0.1:" + std::to_string(g_receiver->port()) + "/77";
      if (name == "SENTRY_RELEASE") return "nima-server@test";
      // SENTRY_ENVIRONMENT is left unset, so reports carry the default "production", which the
      // first test checks.
      return std::nullopt;
    });
    ASSERT_TRUE(options.ok()) << options.error();
    guard_ = std::make_unique<ReportingGuard>(init_reporting(std::move(*options)));
    add_reporting_sink();
    // The "info" filter is what keeps debug events out of the breadcrumbs.
    ASSERT_TRUE(log::install(*log::Filter::parse("info")));
  }
  void TearDown() override {
    // The guard goes first because its destructor still sends queued envelopes, and the receiver
    // has to be alive to take them.
    guard_.reset();
    delete g_receiver;
    g_receiver = nullptr;
  }

 private:
  std::unique_ptr<ReportingGuard> guard_;
};
// The initializer registers the environment before the tests run. GoogleTest takes ownership of
// the object and deletes it.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Pipeline);

struct Item {
  std::string type;
  json payload;
};

// Every envelope item received so far, in arrival order.
std::vector<Item> received() {
  // Envelopes leave on a background thread, so without this flush a test could read the receiver
  // too early. Ten seconds is a ceiling, not a fixed delay.
  EXPECT_TRUE(reporting_client()->flush(std::chrono::seconds(10)));
  std::vector<Item> out;
  for (const auto& r : g_receiver->requests()) {
    const std::string& body = r.body;
    // Skips the envelope's own header line. What follows is pairs of an item header line and a
    // payload.
    std::size_t pos = body.find('\n') + 1;
    while (pos < body.size()) {
      std::size_t end = body.find('\n', pos);
      json item = json::parse(body.substr(pos, end - pos));
      pos = end + 1;
      // The payload is cut by its declared length, not by searching for a newline. With a payload
      // at offset 100 and length 50, bytes 100 to 149 are parsed and the next header is read at
      // 151, past the separating newline. If the last payload has no trailing newline, pos ends
      // one past the body size and the loop still stops.
      std::size_t len = item.at("length").get<std::size_t>();
      out.push_back({item.at("type").get<std::string>(), json::parse(body.substr(pos, len))});
      pos += len + 1;
    }
  }
  return out;
}

// Returns the newest match, or null. The pointer refers into `items`, so that vector must outlive
// it. The contains() check comes first because operator[] on a const json object requires the key
// to exist.
const Item* last_with(const std::vector<Item>& items, std::string_view type, std::string_view key,
                      std::string_view value) {
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (it->type == type && it->payload.contains(key) && it->payload[std::string(key)] == value) return &*it;
  }
  return nullptr;
}

// The event must contain breadcrumbs.values, since a const json lookup cannot create a missing
// key.
bool has_breadcrumb(const json& event, std::string_view message) {
  for (const auto& c : event["breadcrumbs"]["values"]) {
    if (c["message"] == message) return true;
  }
  return false;
}

// Runs one request to completion on its own io_context; run() returns once the coroutine has no
// work left. Status 599 marks a chain that ended in an exception, so it cannot be confused with
// the statuses the handlers here return.
http::Response run(const http::Router& router, http::Request& req) {
  asio::io_context ioc;
  std::optional<http::Response> out;
  asio::co_spawn(ioc, router.handle(req), [&](std::exception_ptr e, http::Response r) {
    if (!e) out = std::move(r);
  });
  ioc.run();
  return out.value_or(http::Response(599));
}

TEST(ReportingPipeline, ErrorEventsBecomeReportsAndInfoEventsBreadcrumbs) {
  log::info("nima_server", "initializing vorn linter...");
  log::debug("nima_server", "debug only");
  log::error_event("nima_server", "failed to initialize tarn", {log::error("Failed to read tarn config: missing")});
  auto items = received();
  const Item* event = last_with(items, "event", "message", "failed to initialize tarn");
  ASSERT_NE(event, nullptr);
  EXPECT_EQ(event->payload["level"], "error");
  EXPECT_EQ(event->payload["extra"]["error"], "Failed to read tarn config: missing");
  EXPECT_EQ(event->payload["release"], "nima-server@test");
  EXPECT_EQ(event->payload["environment"], "production");
  EXPECT_TRUE(has_breadcrumb(event->payload, "initializing vorn linter..."));
  EXPECT_FALSE(has_breadcrumb(event->payload, "debug only"));
  EXPECT_FALSE(event->payload.contains("request"));
}

TEST(ReportingPipeline, RequestLayerSendsTheTransactionAndScopesReports) {
  http::Router router;
  router.route("/x/{id}", "POST", [](http::Request&) -> asio::awaitable<http::Response> {
    co_return http::Response(201, "made");
  });
  // Stands in for the request-trace layer: opens the request span and ties it
  // to the request's reporting scope.
  router.layer([](http::Request& req, http::Next next) -> asio::awaitable<http::Response> {
    // The span's name becomes the op of the reported span, while otel.name becomes its
    // description, as the checks below show.
    log::Span span("http.request", log::Level::Info, "nima_server::trace_layer",
                   {log::display("otel.name", "POST /x/42"), log::text("otel.kind", "server")});
    // Binding comes before the first event, so that everything logged inside the span is reported
    // with this request.
    bind_request_span(req, span.data());
    {
      // The inner block makes both guards leave their spans before the co_await below, so neither
      // span stays entered while the coroutine may be suspended. The inner span also ends here,
      // whereas the request span lives until this coroutine finishes.
      auto entered = span.enter();
      log::info("nima_server::routes::x", "x started");
      log::Span inner("x_work", log::Level::Info, "nima_server::routes::x", {log::uint("n", 1)});
      auto inner_entered = inner.enter();
      log::error_event("nima_server::routes::x", "x failed", {log::error("boom")});
    }
    co_return co_await next(req);
  });
  router.layer(report_request);

  // The sentry-trace value is a trace id, a parent span id and a sampling flag. The first two must
  // reappear in the transaction, and the Host header supplies the authority of the reported URL.
  auto req = http::Request::make("POST", "/x/42?q=1",
                                 {{"Host", "127.0.0.1:5005"},
                                  {"Authorization", "Bearer 0123"},
                                  {"Cookie", "session=s"},
                                  {"x-box-client-secret", "client-secret"},
                                  {"x-box-refresh-token", "refresh-token"},
                                  {"X-Request-Id", "r-1"},
                                  {"sentry-trace", "aaaabbbbccccddddeeeeffff00001111-1234567812345678-1"}},
                                 "{}");
  auto resp = run(router, req);
  EXPECT_EQ(resp.status, 201u);

  auto items = received();
  const Item* event = last_with(items, "event", "message", "x failed");
  ASSERT_NE(event, nullptr);
  const json& e = event->payload;
  // The name uses the route pattern rather than the path, so /x/42 and /x/43 would share one
  // transaction name.
  EXPECT_EQ(e["transaction"], "POST /x/{id}");
  EXPECT_EQ(e["request"]["method"], "POST");
  EXPECT_EQ(e["request"]["url"], "http://127.0.0.1:5005/x/42?q=1");
  const json& headers = e["request"]["headers"];
  EXPECT_EQ(headers["X-Request-Id"], "r-1");
  for (const char* secret : {"Authorization", "Cookie", "x-box-client-secret", "x-box-refresh-token"}) {
    EXPECT_FALSE(headers.contains(secret)) << secret;
  }
  // Searches the whole serialized event, which also catches a credential copied somewhere other
  // than the headers object.
  for (const char* value : {"Bearer 0123", "session=s", "client-secret", "refresh-token"}) {
    EXPECT_EQ(event->payload.dump().find(value), std::string::npos) << value;
  }
  EXPECT_EQ(e["contexts"]["trace"]["trace_id"], "aaaabbbbccccddddeeeeffff00001111");
  EXPECT_TRUE(has_breadcrumb(e, "x started"));

  const Item* tx = last_with(items, "transaction", "transaction", "POST /x/{id}");
  ASSERT_NE(tx, nullptr);
  const json& t = tx->payload;
  EXPECT_EQ(t["contexts"]["trace"]["op"], "http.server");
  EXPECT_EQ(t["contexts"]["trace"]["status"], "ok");
  EXPECT_EQ(t["contexts"]["trace"]["trace_id"], "aaaabbbbccccddddeeeeffff00001111");
  EXPECT_EQ(t["contexts"]["trace"]["parent_span_id"], "1234567812345678");
  EXPECT_FALSE(t["request"]["headers"].contains("Authorization"));
  std::string tx_span = t["contexts"]["trace"]["span_id"];
  ASSERT_EQ(t["spans"].size(), 2u);
  const json* request_span = nullptr;
  const json* work_span = nullptr;
  // Spans are found by op, so the test does not depend on the order in which they were recorded.
  for (const auto& s : t["spans"]) {
    if (s["op"] == "http.request") request_span = &s;
    if (s["op"] == "x_work") work_span = &s;
  }
  ASSERT_NE(request_span, nullptr);
  ASSERT_NE(work_span, nullptr);
  EXPECT_EQ((*request_span)["description"], "POST /x/42");
  EXPECT_EQ((*request_span)["parent_span_id"], tx_span);
  EXPECT_EQ((*work_span)["parent_span_id"], (*request_span)["span_id"]);
  // The error was logged while x_work was entered, so the report points at that span and not at
  // the request span.
  EXPECT_EQ(e["contexts"]["trace"]["span_id"], (*work_span)["span_id"]);

  // The request's breadcrumbs stayed in its own scope.
  log::error_event("nima_server", "later failure");
  auto later = received();
  const Item* after = last_with(later, "event", "message", "later failure");
  ASSERT_NE(after, nullptr);
  EXPECT_FALSE(has_breadcrumb(after->payload, "x started"));
  EXPECT_FALSE(after->payload.contains("request"));
}

TEST(ReportingPipeline, EveryRouteGetsItsTransactionWithTheHttpStatus) {
  http::Router router;
  router.route("/health", "POST", [](http::Request&) -> asio::awaitable<http::Response> {
    co_return http::Response::json(R"({"ok":true})");
  });
  router.layer(report_request);
  auto wrong_method = http::Request::make("GET", "/health", {{"Host", "h"}});
  EXPECT_EQ(run(router, wrong_method).status, 405u);
  auto items = received();
  const Item* tx = last_with(items, "transaction", "transaction", "GET /health");
  ASSERT_NE(tx, nullptr);
  // The 405 is reported as "invalid_argument", and the transaction is sent although the POST
  // handler never ran.
  EXPECT_EQ(tx->payload["contexts"]["trace"]["status"], "invalid_argument");
  EXPECT_TRUE(tx->payload["spans"].empty());
}

TEST(ReportingPipeline, FailedChainIsAnInternalErrorAndADroppedOneSendsNothing) {
  http::Router router;
  router.route("/throw", "POST", [](http::Request&) -> asio::awaitable<http::Response> {
    // The co_return after the throw makes this lambda a coroutine, so the exception surfaces when
    // it is awaited rather than when it is called.
    throw std::runtime_error("handler failed");
    co_return http::Response(200);
  });
  router.route("/hang", "POST", [](http::Request&) -> asio::awaitable<http::Response> {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
    co_return http::Response(200);
  });
  router.layer(report_request);

  auto failing = http::Request::make("POST", "/throw");
  EXPECT_EQ(run(router, failing).status, 599u);  // the exception left the chain
  {
    // The client goes away: the request's coroutine is destroyed unfinished.
    auto hanging = http::Request::make("POST", "/hang");
    // Declared after `hanging`, so it is destroyed first. Its destructor destroys the suspended
    // coroutine, which still refers to the request.
    asio::io_context ioc;
    asio::co_spawn(ioc, router.handle(hanging), [](std::exception_ptr, http::Response) {});
    // Long enough to reach the one-hour timer, which cannot fire. Leaving the block then drops the
    // coroutine before received() is called.
    ioc.run_for(std::chrono::milliseconds(20));
  }
  auto items = received();
  const Item* failed = last_with(items, "transaction", "transaction", "POST /throw");
  ASSERT_NE(failed, nullptr);
  EXPECT_EQ(failed->payload["contexts"]["trace"]["status"], "internal_error");
  EXPECT_EQ(last_with(items, "transaction", "transaction", "POST /hang"), nullptr);
}

TEST(ReportingPipeline, SpansOutsideRequestsBecomeTheirOwnTransactions) {
  {
    log::Span root("startup", log::Level::Info, "nima_server", {});
    auto entered = root.enter();
    // Never entered, yet it becomes a child because the root is entered when it is created. It is
    // destroyed before the root, so it has already been gathered when the root's end sends the
    // transaction.
    log::Span child("build_linters", log::Level::Info, "nima_server::lint_state", {});
  }
  auto items = received();
  const Item* tx = last_with(items, "transaction", "transaction", "startup");
  ASSERT_NE(tx, nullptr);
  // The root becomes the transaction itself, so only the child is listed as a span.
  ASSERT_EQ(tx->payload["spans"].size(), 1u);
  EXPECT_EQ(tx->payload["spans"][0]["op"], "build_linters");
  EXPECT_EQ(tx->payload["spans"][0]["parent_span_id"], tx->payload["contexts"]["trace"]["span_id"]);
}

}  // namespace
}  // namespace platform::telemetry
