// Spans of the real logging pipeline, exported to a loopback collector.
#include <gtest/gtest.h>

#include "platform/log/log.hpp"
#include "platform/telemetry/otlp.hpp"
#include "platform/telemetry/test_support.hpp"
#include "platform/text/utf8.hpp"

namespace platform::telemetry {
namespace {

namespace log = platform::log;
using testing::decode_export_request;
using testing::DecodedSpan;
using testing::Receiver;

// Allocated in SetUp and not deleted, so the collector still exists when static destruction drops
// the g_exporter reference at exit.
Receiver* g_receiver = nullptr;
std::shared_ptr<TraceExporter> g_exporter;

class Pipeline : public ::testing::Environment {
 public:
  // googletest runs this once before the first test, so all tests here share one collector, one
  // exporter and one logging setup. The exporter must be built before log::install for the
  // pipeline to hand it finished spans.
  void SetUp() override {
    g_receiver = new Receiver();
    std::string endpoint = g_receiver->url("/v1/traces");
    // The endpoint is captured by copy because it is a local of SetUp. With a one-hour schedule
    // delay, the timer stays out of the way and force_flush decides when these few spans are sent.
    // No sampler is named, so parentbased_always_on applies.
    auto env = [endpoint](std::string_view name) -> std::optional<std::string> {
      if (name == "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT") return endpoint;
      if (name == "OTEL_BSP_SCHEDULE_DELAY") return "3600000";
      return std::nullopt;
    };
    g_exporter = init_trace_export(env);
    ASSERT_TRUE(g_exporter);
    // The "info" level is what makes the Debug span in the first test inactive.
    ASSERT_TRUE(log::install(*log::Filter::parse("info")));
  }
};
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new Pipeline);

// Reads every request the receiver holds, including those of earlier tests, so each test looks for
// span names of its own. A body that cannot be decoded fails the test but is skipped, so the rest
// are still checked.
std::vector<DecodedSpan> flush_and_collect() {
  EXPECT_TRUE(g_exporter->force_flush(std::chrono::seconds(10)));
  std::vector<DecodedSpan> out;
  for (const auto& r : g_receiver->requests()) {
    auto d = decode_export_request(r.body);
    EXPECT_TRUE(d);
    if (!d) continue;
    EXPECT_EQ(d->resource["service.name"], "nima-server");
    EXPECT_EQ(d->scope_names, std::vector<std::string>{"nima-server"});
    for (auto& s : d->spans) out.push_back(std::move(s));
  }
  return out;
}

// Returns the first match as a pointer into the vector, valid as long as the caller keeps that
// vector unchanged; null when there is none.
const DecodedSpan* find(const std::vector<DecodedSpan>& spans, std::string_view name) {
  for (const auto& s : spans) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// The bytes count up, so the ids read as hex "1011...1f" and "a0a1...a7" in the expectations. Bit
// 0 of the flags is the caller's sampled decision.
log::TraceContext remote(std::uint8_t flags) {
  log::TraceContext ctx;
  for (std::size_t i = 0; i < 16; ++i) ctx.trace_id[i] = static_cast<std::uint8_t>(0x10 + i);
  for (std::size_t i = 0; i < 8; ++i) ctx.span_id[i] = static_cast<std::uint8_t>(0xa0 + i);
  ctx.flags = flags;
  ctx.remote = true;
  return ctx;
}

TEST(TracePipeline, RequestSpanJoinsTheCallersTraceAndChildrenFollow) {
  auto parent = remote(1);
  std::string request_span_id;
  {
    log::Span request("http.request", log::Level::Info, "nima_server::trace_layer",
                      {log::display("otel.name", "POST /x"), log::text("otel.kind", "server"),
                       log::display("http.method", "POST"), log::display("http.route", "/x")},
                      &parent);
    ASSERT_TRUE(request.active());
    // Copied now because the span is gone after the block, while the exported id can be compared
    // only after the flush.
    request_span_id = text::to_lower_hex(request.data()->context.span_id);
    // Entering makes the request the current span, which is how the child below gets its parent
    // without being given one.
    auto entered = request.enter();
    log::Span child("lint_check", log::Level::Info, "nima_server::routes::lint", {log::uint("text_count", 2)});
    log::Span hidden("detail", log::Level::Debug, "nima_server::routes::lint", {});
    EXPECT_FALSE(hidden.active());
  }
  auto spans = flush_and_collect();
  const DecodedSpan* req = find(spans, "POST /x");
  ASSERT_NE(req, nullptr);
  EXPECT_EQ(req->trace_id, "101112131415161718191a1b1c1d1e1f");
  EXPECT_EQ(req->parent_span_id, "a0a1a2a3a4a5a6a7");
  EXPECT_EQ(req->span_id, request_span_id);
  EXPECT_EQ(req->kind, 2u);  // SERVER
  // The field was used up as the span's name and must not appear again as an attribute.
  EXPECT_EQ(req->string_attributes.count("otel.name"), 0u);
  EXPECT_EQ(req->string_attributes.at("http.method"), "POST");
  EXPECT_EQ(req->string_attributes.at("http.route"), "/x");
  EXPECT_LE(req->start, req->end);
  const DecodedSpan* child = find(spans, "lint_check");
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(child->trace_id, req->trace_id);
  EXPECT_EQ(child->parent_span_id, req->span_id);
  EXPECT_EQ(child->kind, 1u);  // INTERNAL
  EXPECT_EQ(child->int_attributes.at("text_count"), 2);
  EXPECT_EQ(find(spans, "detail"), nullptr);
}

TEST(TracePipeline, CallerThatDidNotSampleIsRespected) {
  std::size_t before = g_receiver->requests().size();
  auto parent = remote(0);
  {
    log::Span request("http.request", log::Level::Info, "nima_server::trace_layer",
                      {log::display("otel.name", "POST /unsampled"), log::text("otel.kind", "server")}, &parent);
    auto entered = request.enter();
    log::Span child("inner_unsampled", log::Level::Info, "x", {});
  }
  {
    // No parent is passed and nothing is entered, so this starts a trace of its own and is
    // sampled. It also gives the flush something to send, which shows that the two missing spans
    // were left out by sampling and not by a lost request.
    log::Span fresh("http.request", log::Level::Info, "nima_server::trace_layer",
                    {log::display("otel.name", "POST /fresh"), log::text("otel.kind", "server")});
  }
  auto spans = flush_and_collect();
  EXPECT_EQ(find(spans, "POST /unsampled"), nullptr);
  EXPECT_EQ(find(spans, "inner_unsampled"), nullptr);
  const DecodedSpan* fresh = find(spans, "POST /fresh");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->parent_span_id, "");  // a new trace
  EXPECT_GT(g_receiver->requests().size(), before);
}

}  // namespace
}  // namespace platform::telemetry
