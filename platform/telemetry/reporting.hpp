// Error reporting to a Sentry-protocol service: DSN parsing, the process-wide
// client with its background transport, and the logging sink that turns ERROR
// events into error reports, WARN and INFO events into breadcrumbs and spans
// into performance spans.
//
//   auto options = platform::telemetry::reporting_options_from_env();  // SENTRY_*
//   if (!options) stop(options.error());          // "invalid value for DSN: ..."
//   auto guard = platform::telemetry::init_reporting(std::move(*options));
//   ...
//   platform::telemetry::add_reporting_sink();     // before log::install
//
// Reports are sent as envelopes by one background thread from a bounded queue
// (a full queue drops the envelope); the guard's destructor sends what is
// queued, waiting at most the shutdown timeout (2 s). No personal data is
// sent: credential headers are left out of request contexts.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/log/log.hpp"
#include "platform/telemetry/common.hpp"

namespace platform::telemetry {

inline constexpr std::string_view kClientName = "nima-server";
inline constexpr std::string_view kClientVersion = "0.1.0";
inline constexpr std::string_view kInvalidDsn = "invalid value for DSN";

// {PROTOCOL}://{PUBLIC_KEY}[:{SECRET}]@{HOST}[:{PORT}]/{PATH}{PROJECT_ID}
struct Dsn {
  std::string scheme;      // "http" or "https"
  std::string public_key;
  std::string secret;      // empty when absent
  std::string host;        // as written (an IPv6 address keeps its brackets)
  std::optional<std::uint16_t> port;
  std::string path;        // "/" or "/some/path/"
  std::string project_id;

  // {PROTOCOL}://{HOST}[:{PORT}]{PATH}api/{PROJECT_ID}/envelope/
  std::string envelope_url() const;
  // "Sentry sentry_version=7, sentry_key=..., sentry_client=nima-server/..."
  std::string auth_header() const;
  // The DSN without its secret.
  std::string to_string() const;
};

// The reason when `text` is not a DSN.
Result<Dsn> parse_dsn(std::string_view text);

struct ReportingOptions {
  std::optional<Dsn> dsn;               // absent: reporting is off
  std::optional<std::string> release;
  std::string environment = "production";
  double sample_rate = 1.0;             // error events
  double traces_sample_rate = 1.0;      // transactions
  std::size_t max_breadcrumbs = 100;
  bool send_default_pii = false;
  bool attach_stacktrace = false;
  std::chrono::milliseconds shutdown_timeout{2000};
  std::size_t queue_capacity = 64;      // envelopes waiting for the transport
  // Overrides the envelope URL (tests); empty: from the DSN.
  std::string endpoint_override;
};

// Reads SENTRY_DSN, SENTRY_RELEASE and SENTRY_ENVIRONMENT (a value that is
// not UTF-8 counts as unset). An empty or unset DSN turns reporting off; a DSN that does not parse is the error
// "invalid value for DSN: <reason>".
Result<ReportingOptions> reporting_options_from_env(const EnvLookup& env = process_env);

// One breadcrumb kept for later reports.
struct Breadcrumb {
  double timestamp = 0;
  log::Level level = log::Level::Info;
  std::string category;  // the event's target
  std::string message;
  std::vector<log::Field> data;
};
using Breadcrumbs = std::vector<std::shared_ptr<const Breadcrumb>>;

// The request a report belongs to.
struct RequestContext {
  std::string method;
  std::string url;
  std::string query_string;
  std::vector<std::pair<std::string, std::string>> headers;  // credentials already left out
};

// True for request headers that never leave the process in a report or a
// trace: Authorization, Proxy-Authorization, Cookie, Set-Cookie, X-Forwarded-For,
// X-Real-IP and every X-Box-* header (Box tokens and client secrets).
bool is_sensitive_header(std::string_view name);

// Sentry span status for an HTTP status ("ok", "not_found", ...).
std::string_view span_status_for_http(unsigned status);

class ReportingClient;

// Back-off the service asks for: "X-Sentry-Rate-Limits" entries
// ("<seconds>:<category>;<category>:<scope>...", no category meaning all), or
// "Retry-After" on a 429 answer. Categories: "error" for events,
// "transaction" for transactions.
class RateLimits {
 public:
  using Clock = std::chrono::steady_clock;
  void update(long status, std::string_view rate_limits, std::string_view retry_after, Clock::time_point now);
  bool limited(std::string_view category, Clock::time_point now) const;

 private:
  Clock::time_point all_{};
  std::vector<std::pair<std::string, Clock::time_point>> categories_;
};

// A finished performance span.
struct PerfSpan {
  std::string span_id;         // 16 hex
  std::string parent_span_id;  // 16 hex
  std::string op;
  std::string description;
  double start = 0;
  double end = 0;
  std::vector<log::Field> data;
};

// The error-reporting scope of one request and its "http.server" transaction.
class RequestScope {
 public:
  RequestScope(std::shared_ptr<ReportingClient> client, std::string transaction, RequestContext request,
               std::optional<std::string> sentry_trace);

  void add_breadcrumb(std::shared_ptr<const Breadcrumb> crumb);
  void add_span(PerfSpan span);
  // Sets the status from the HTTP status and sends the transaction.
  void finish(unsigned http_status);
  // Ends the scope without sending anything (the request never got a response).
  void discard();

  const std::string& trace_id() const { return trace_id_; }
  const std::string& span_id() const { return span_id_; }
  const std::string& transaction() const { return transaction_; }
  const RequestContext& request() const { return request_; }
  // Breadcrumbs inherited from the process scope followed by this request's own.
  Breadcrumbs breadcrumbs() const;

 private:
  std::shared_ptr<ReportingClient> client_;
  std::string transaction_;
  RequestContext request_;
  std::string trace_id_;
  std::string span_id_;
  std::string parent_span_id_;
  bool sampled_ = true;
  double start_;
  std::shared_ptr<const Breadcrumbs> inherited_;
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<const Breadcrumb>> own_;
  std::vector<PerfSpan> spans_;
  bool finished_ = false;
};

struct ReportingCounters {
  std::atomic<std::uint64_t> dropped{0};
  std::atomic<std::uint64_t> sent{0};
};

class ReportingClient : public std::enable_shared_from_this<ReportingClient> {
 public:
  explicit ReportingClient(ReportingOptions options);
  ~ReportingClient();
  ReportingClient(const ReportingClient&) = delete;
  ReportingClient& operator=(const ReportingClient&) = delete;

  bool enabled() const { return options_.dsn.has_value(); }
  const ReportingOptions& options() const { return options_; }

  // An error report for an event. `scope` is the request's, or null.
  void capture_event(log::Level level, std::string_view target, std::string_view message,
                     std::span<const log::Field> fields, const RequestScope* scope, std::string_view span_id);
  // A "fatal" report of an abnormal stop, with the stop message as its exception.
  void capture_stop(std::string_view message);
  // A breadcrumb in the process-wide scope.
  void add_breadcrumb(std::shared_ptr<const Breadcrumb> crumb);
  std::shared_ptr<const Breadcrumbs> breadcrumbs() const;
  // A transaction made of spans that ran outside any request.
  void capture_transaction(std::string name, std::string op, std::string trace_id, std::string span_id,
                           double start, double end, std::vector<PerfSpan> spans,
                           std::vector<log::Field> data);
  // Queues a finished envelope of a rate-limit category ("error",
  // "transaction"); false (and counted) when the queue is full or the client
  // is closed.
  bool send_envelope(std::string envelope, std::string_view category = "error");

  // Sends what is queued, waiting at most `timeout`; true when all went out.
  bool flush(std::chrono::milliseconds timeout);
  // Flushes and stops the transport.
  bool close(std::chrono::milliseconds timeout);

  std::uint64_t dropped() const { return counters_->dropped.load(std::memory_order_relaxed); }
  std::uint64_t sent() const { return counters_->sent.load(std::memory_order_relaxed); }

 private:
  struct Transport;
  void start_transport();
  void capture(std::string_view level, std::string_view target, std::string_view message,
               std::span<const log::Field> fields, const RequestScope* scope, std::string_view span_id,
               bool stop);

  ReportingOptions options_;
  std::string endpoint_;
  std::vector<std::string> header_lines_;
  std::string process_trace_id_;
  std::string process_span_id_;
  mutable std::mutex crumbs_mutex_;
  std::shared_ptr<const Breadcrumbs> crumbs_;
  std::shared_ptr<Transport> transport_;
  std::shared_ptr<ReportingCounters> counters_ = std::make_shared<ReportingCounters>();
};

// Makes the process-wide client; its guard closes it (flushing for at most
// the shutdown timeout) when destroyed.
class ReportingGuard {
 public:
  explicit ReportingGuard(std::shared_ptr<ReportingClient> client) : client_(std::move(client)) {}
  ReportingGuard(ReportingGuard&&) = default;
  ReportingGuard& operator=(ReportingGuard&&) = default;
  ~ReportingGuard();
  const std::shared_ptr<ReportingClient>& client() const { return client_; }

 private:
  std::shared_ptr<ReportingClient> client_;
};

ReportingGuard init_reporting(ReportingOptions options);
// The process-wide client, or null before `init_reporting`.
std::shared_ptr<ReportingClient> reporting_client();
// Whether the process-wide client is set and reports (a lock-free read).
bool reporting_enabled();

// Reports an abnormal stop of the process and waits (at most the shutdown
// timeout) until it is sent. Does nothing when reporting is off.
void capture_fatal(std::string_view message);

// The logging sink; reports through `client`.
class ReportingSink : public log::Sink {
 public:
  explicit ReportingSink(std::shared_ptr<ReportingClient> client) : client_(std::move(client)) {}
  void on_event(const log::EventRecord& record) override;
  void on_span_end(const log::SpanData& span) override;

  // Ties a request's outermost span to its scope, so what happens inside the
  // span is reported with the request.
  void bind(const log::SpanData* root, std::shared_ptr<RequestScope> scope);
  void unbind(const RequestScope* scope);

 private:
  std::shared_ptr<RequestScope> scope_for(const log::SpanData* span, const log::SpanData** root);

  std::shared_ptr<ReportingClient> client_;
  std::mutex mutex_;
  std::unordered_map<const log::SpanData*, std::shared_ptr<RequestScope>> bound_;
  // Spans outside any request, gathered under their root until it ends.
  std::unordered_map<const log::SpanData*, std::vector<PerfSpan>> pending_;
};

// Registers the sink with the logging pipeline (call before log::install,
// after init_reporting) and returns it; registers nothing and returns null
// when reporting is off. Only one is kept process-wide.
std::shared_ptr<ReportingSink> add_reporting_sink();
std::shared_ptr<ReportingSink> reporting_sink();

}  // namespace platform::telemetry
