// Trace export: spans of the logging pipeline become OpenTelemetry spans, sent
// in batches over OTLP/HTTP (protobuf bodies) by a background thread.
//
//   auto exporter = platform::telemetry::init_trace_export();  // before log::install
//
// Configuration comes from the standard OpenTelemetry variables:
//   OTEL_EXPORTER_OTLP_TRACES_ENDPOINT (used as is) or OTEL_EXPORTER_OTLP_ENDPOINT
//   (+ "/v1/traces"), default http://localhost:4318/v1/traces;
//   OTEL_EXPORTER_OTLP_[TRACES_]TIMEOUT (ms, default 10000);
//   OTEL_EXPORTER_OTLP_[TRACES_]HEADERS ("k=v,k2=v2", values percent-decoded);
//   OTEL_EXPORTER_OTLP_[TRACES_]COMPRESSION (anything but "none" is refused);
//   OTEL_BSP_SCHEDULE_DELAY, OTEL_BSP_EXPORT_TIMEOUT, OTEL_BSP_MAX_QUEUE_SIZE,
//   OTEL_BSP_MAX_EXPORT_BATCH_SIZE; OTEL_TRACES_SAMPLER and OTEL_TRACES_SAMPLER_ARG;
//   OTEL_RESOURCE_ATTRIBUTES (service.name is always "nima-server").
//
// A span's exported name and kind come from its fields `otel.name` and
// `otel.kind` when present (else its own name, kind internal); `otel.status_code`
// ("ok"/"error") and `otel.status_message` set its status; every other field is
// an attribute. Export never blocks the caller: when the queue is full the span
// is dropped and counted. Failed exports are DEBUG events of target
// "platform::telemetry::otlp".
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/telemetry/common.hpp"

namespace platform::telemetry {

inline constexpr std::string_view kServiceName = "nima-server";
inline constexpr std::string_view kScopeName = "nima-server";
inline constexpr std::string_view kBatchThreadName = "OpenTelemetry.Traces.BatchProcessor";
inline constexpr std::string_view kDefaultTracesEndpoint = "http://localhost:4318/v1/traces";
inline constexpr std::string_view kOtlpTarget = "platform::telemetry::otlp";

enum class SpanKind : std::uint8_t { Unspecified = 0, Internal = 1, Server = 2, Client = 3, Producer = 4, Consumer = 5 };
enum class StatusCode : std::uint8_t { Unset = 0, Ok = 1, Error = 2 };

// Which spans are recorded, from OTEL_TRACES_SAMPLER / OTEL_TRACES_SAMPLER_ARG.
struct Sampler {
  enum class Root : std::uint8_t { AlwaysOn, AlwaysOff, TraceIdRatio };
  Root root = Root::AlwaysOn;
  bool parent_based = true;  // default: parentbased_always_on
  double ratio = 1.0;

  // Unknown names fall back to the default; a missing or malformed ratio is 1.0.
  static Sampler parse(const std::optional<std::string>& name, const std::optional<std::string>& arg);
  bool should_sample(const log::SpanData& span) const;
  bool ratio_admits(const std::array<std::uint8_t, 16>& trace_id) const;
};

struct BatchConfig {
  std::size_t max_queue_size = 2048;
  std::chrono::milliseconds schedule_delay{5000};
  std::size_t max_export_batch_size = 512;  // never above max_queue_size
  std::chrono::milliseconds export_timeout{30000};
};

using KeyValues = std::vector<std::pair<std::string, std::string>>;

struct OtlpConfig {
  std::string endpoint{kDefaultTracesEndpoint};
  std::chrono::milliseconds timeout{10000};
  KeyValues headers;   // extra request headers (never logged)
  KeyValues resource;  // resource attributes, service.name included
  BatchConfig batch;
  Sampler sampler;
};

// Reads the configuration; an error text when the exporter cannot be built
// (an endpoint that is not an http(s) URL, compression asked for).
Result<OtlpConfig> otlp_config_from_env(const EnvLookup& env = process_env);

// One finished span, as exported.
struct ExportSpan {
  std::array<std::uint8_t, 16> trace_id{};
  std::array<std::uint8_t, 8> span_id{};
  std::array<std::uint8_t, 8> parent_span_id{};  // zero: root
  bool parent_remote = false;
  std::uint8_t trace_flags = 0;
  std::string trace_state;
  std::string name;
  SpanKind kind = SpanKind::Internal;
  std::uint64_t start_unix_nanos = 0;
  std::uint64_t end_unix_nanos = 0;
  std::vector<log::Field> attributes;
  StatusCode status = StatusCode::Unset;
  std::string status_message;

  static ExportSpan from(const log::SpanData& span, std::chrono::system_clock::time_point end);
};

// The body of one POST: an ExportTraceServiceRequest with one resource and one
// instrumentation scope ("nima-server").
std::string encode_export_request(std::span<const ExportSpan> spans, const KeyValues& resource);

// The batching processor and its background thread.
class TraceExporter : public log::Sink {
 public:
  explicit TraceExporter(OtlpConfig config);
  ~TraceExporter() override;  // stops the thread; queued spans are dropped
  TraceExporter(const TraceExporter&) = delete;
  TraceExporter& operator=(const TraceExporter&) = delete;

  void on_event(const log::EventRecord&) override {}
  void on_span_end(const log::SpanData& span) override;

  // Queues a span without waiting; false (and counted) when the queue is full.
  bool enqueue(ExportSpan span);
  // Exports everything queued so far; false when `timeout` passed first.
  bool force_flush(std::chrono::milliseconds timeout);

  std::uint64_t dropped() const { return dropped_.load(std::memory_order_relaxed); }
  // Spans lost because memory for them (their copy, their batch, its
  // encoding) could not be had.
  std::uint64_t unexported() const { return unexported_.load(std::memory_order_relaxed); }
  std::uint64_t exported() const { return exported_.load(std::memory_order_relaxed); }
  const OtlpConfig& config() const { return config_; }

 private:
  void run();
  void export_batch(std::vector<ExportSpan>& batch);

  OtlpConfig config_;
  std::vector<std::string> header_lines_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable flushed_;
  std::deque<ExportSpan> queue_;
  std::uint64_t flush_requested_ = 0;
  std::uint64_t flush_done_ = 0;
  bool stop_ = false;
  std::atomic<std::uint64_t> dropped_{0};
  std::uint64_t dropped_reported_ = 0;
  std::atomic<std::uint64_t> unexported_{0};
  std::uint64_t unexported_reported_ = 0;
  std::atomic<std::uint64_t> exported_{0};
  std::thread thread_;
};

// Builds the exporter from the environment and registers it with the logging
// pipeline (call before log::install). Writes "OpenTelemetry OTLP exporter
// initialized" or "Failed to initialize OTLP exporter: <error>" on standard
// error; returns null in the second case.
std::shared_ptr<TraceExporter> init_trace_export(const EnvLookup& env = process_env);

}  // namespace platform::telemetry
