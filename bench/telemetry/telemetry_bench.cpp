// What trace export and error reporting add to a request: turning the ended
// request span into an export record, encoding a full batch, and building the
// request's "http.server" transaction.
#include <benchmark/benchmark.h>

#include "platform/log/log.hpp"
#include "platform/telemetry/otlp.hpp"
#include "platform/telemetry/reporting.hpp"

namespace {

namespace log = platform::log;
namespace telemetry = platform::telemetry;

std::shared_ptr<log::SpanData> request_span() {
  auto s = std::make_shared<log::SpanData>();
  s->name = "http.request";
  s->level = log::Level::Info;
  s->target = "nima_server::trace_layer";
  s->fields = {log::display("otel.name", "POST /lint/check"), log::text("otel.kind", "server"),
               log::display("http.method", "POST"), log::display("http.route", "/lint/check")};
  log::random_bytes(s->context.trace_id.data(), 16);
  log::random_bytes(s->context.span_id.data(), 8);
  log::random_bytes(s->parent_span_id.data(), 8);
  s->context.flags = 1;
  s->start = std::chrono::system_clock::now();
  return s;
}

void BM_SpanToExportRecord(benchmark::State& state) {
  auto span = request_span();
  auto sampler = telemetry::Sampler::parse(std::nullopt, std::nullopt);
  for (auto _ : state) {
    bool sampled = sampler.should_sample(*span);
    auto record = telemetry::ExportSpan::from(*span, std::chrono::system_clock::now());
    benchmark::DoNotOptimize(sampled);
    benchmark::DoNotOptimize(record);
  }
}
BENCHMARK(BM_SpanToExportRecord);

void BM_EncodeBatch(benchmark::State& state) {
  auto span = request_span();
  std::vector<telemetry::ExportSpan> batch(static_cast<std::size_t>(state.range(0)),
                                           telemetry::ExportSpan::from(*span, std::chrono::system_clock::now()));
  telemetry::KeyValues resource{{"service.name", "nima-server"}, {"telemetry.sdk.language", "cpp"}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto body = telemetry::encode_export_request(batch, resource);
    bytes += body.size();
    benchmark::DoNotOptimize(body);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_EncodeBatch)->Arg(1)->Arg(512);

void BM_RequestTransaction(benchmark::State& state) {
  telemetry::ReportingOptions o;
  // Port 9 of the loopback refuses connections: what is measured is building
  // the transaction; its envelope is queued or dropped.
  o.dsn = *telemetry::parse_dsn("http://k@127.0.0.1:9/1");
  o.shutdown_timeout = std::chrono::milliseconds(100);
  auto client = std::make_shared<telemetry::ReportingClient>(o);
  telemetry::RequestContext ctx{"POST",
                                "http://127.0.0.1:50051/lint/check",
                                "",
                                {{"Host", "127.0.0.1:50051"}, {"Content-Type", "application/json"}}};
  for (auto _ : state) {
    telemetry::RequestScope scope(client, "POST /lint/check", ctx, std::nullopt);
    telemetry::PerfSpan s;
    s.span_id = "0123456789abcdef";
    s.parent_span_id = scope.span_id();
    s.op = "http.request";
    s.description = "POST /lint/check";
    scope.add_span(std::move(s));
    scope.finish(200);
  }
}
BENCHMARK(BM_RequestTransaction);

}  // namespace
