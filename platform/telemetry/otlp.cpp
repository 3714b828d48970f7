#include "platform/telemetry/otlp.hpp"

#include <algorithm>
#include <charconv>
#include <limits>

#include "platform/telemetry/protobuf.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace platform::telemetry {
namespace {

namespace log = platform::log;

// A set variable with something in it.
std::optional<std::string> non_empty(const EnvLookup& env, std::string_view name) {
  auto v = env(name);
  if (!v || text::trim_blanks(*v).empty()) return std::nullopt;
  return std::string(text::trim_blanks(*v));
}

std::optional<std::uint64_t> parse_unsigned(std::string_view s) {
  s = text::trim_blanks(s);
  std::uint64_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

using platform::text::percent_decode;

bool has_control(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; });
}

// "k=v,k2=v2" as used by the header and resource variables; malformed entries
// are skipped.
KeyValues parse_pairs(std::string_view text) {
  KeyValues out;
  while (!text.empty()) {
    std::size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    std::size_t eq = item.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = percent_decode(text::trim_blanks(item.substr(0, eq)));
    std::string value = percent_decode(text::trim_blanks(item.substr(eq + 1)));
    if (key.empty() || has_control(key) || has_control(value)) continue;
    out.emplace_back(std::move(key), std::move(value));
  }
  return out;
}

void merge_pairs(KeyValues& into, KeyValues more, bool case_insensitive) {
  for (auto& kv : more) {
    auto same = [&](const auto& e) { return case_insensitive ? text::ascii_lowercase(e.first) == text::ascii_lowercase(kv.first) : e.first == kv.first; };
    auto it = std::find_if(into.begin(), into.end(), same);
    if (it != into.end()) {
      it->second = std::move(kv.second);
    } else {
      into.push_back(std::move(kv));
    }
  }
}

bool valid_http_url(std::string_view url) {
  std::string head = text::ascii_lowercase(url.substr(0, 8));
  std::string_view rest;
  if (head.rfind("http://", 0) == 0) {
    rest = url.substr(7);
  } else if (head.rfind("https://", 0) == 0) {
    rest = url.substr(8);
  } else {
    return false;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (authority.empty() || authority.front() == ':' || authority.front() == '@') return false;
  return std::none_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; });
}

std::uint64_t unix_nanos(std::chrono::system_clock::time_point t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  return ns < 0 ? 0 : static_cast<std::uint64_t>(ns);
}

SpanKind parse_kind(std::string_view s) {
  std::string k = text::ascii_lowercase(s);
  if (k == "server") return SpanKind::Server;
  if (k == "client") return SpanKind::Client;
  if (k == "producer") return SpanKind::Producer;
  if (k == "consumer") return SpanKind::Consumer;
  return SpanKind::Internal;
}

void write_any_value(protobuf::Writer& w, const log::Field& f) {
  std::size_t mark = w.begin(2);  // KeyValue.value
  switch (f.kind) {
    case log::Field::Kind::Bool:
      w.bool_field(2, f.value == "true");
      break;
    case log::Field::Kind::Signed: {
      std::int64_t v = 0;
      auto [p, ec] = std::from_chars(f.value.data(), f.value.data() + f.value.size(), v);
      if (ec == std::errc() && p == f.value.data() + f.value.size()) {
        w.int64_field(3, v);
      } else {
        w.bytes_field(1, f.value);
      }
      break;
    }
    case log::Field::Kind::Unsigned: {
      auto v = parse_unsigned(f.value);
      if (v && *v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        w.int64_field(3, static_cast<std::int64_t>(*v));
      } else {
        w.bytes_field(1, f.value);
      }
      break;
    }
    case log::Field::Kind::Display:
    case log::Field::Kind::Text:
      w.bytes_field(1, f.value);
      break;
  }
  w.end(mark);
}

void write_string_attribute(protobuf::Writer& w, std::uint32_t field, std::string_view key, std::string_view value) {
  std::size_t kv = w.begin(field);
  w.bytes_field(1, key);
  std::size_t any = w.begin(2);
  w.bytes_field(1, value);
  w.end(any);
  w.end(kv);
}

bool all_zero(const std::array<std::uint8_t, 8>& id) {
  return std::all_of(id.begin(), id.end(), [](auto b) { return b == 0; });
}

}  // namespace

// --- sampler ---------------------------------------------------------------

Sampler Sampler::parse(const std::optional<std::string>& name, const std::optional<std::string>& arg) {
  Sampler s;
  double ratio = 1.0;
  if (arg) {
    std::string_view a = text::trim_blanks(*arg);
    double v = 0;
    auto [p, ec] = std::from_chars(a.data(), a.data() + a.size(), v);
    if (ec == std::errc() && p == a.data() + a.size() && !a.empty() && v >= 0.0 && v <= 1.0) ratio = v;
  }
  std::string n = name ? text::ascii_lowercase(text::trim_blanks(*name)) : std::string();
  if (n == "always_on") {
    s.parent_based = false;
    s.root = Root::AlwaysOn;
  } else if (n == "always_off") {
    s.parent_based = false;
    s.root = Root::AlwaysOff;
  } else if (n == "traceidratio") {
    s.parent_based = false;
    s.root = Root::TraceIdRatio;
    s.ratio = ratio;
  } else if (n == "parentbased_always_off") {
    s.root = Root::AlwaysOff;
  } else if (n == "parentbased_traceidratio") {
    s.root = Root::TraceIdRatio;
    s.ratio = ratio;
  }
  // "parentbased_always_on", unset and unknown names: the default.
  return s;
}

bool Sampler::ratio_admits(const std::array<std::uint8_t, 16>& trace_id) const {
  if (ratio >= 1.0) return true;
  if (ratio <= 0.0) return false;
  // The lower eight bytes of the trace id, as a big-endian number, against the ratio.
  std::uint64_t v = 0;
  for (std::size_t i = 8; i < 16; ++i) v = v << 8 | trace_id[i];
  v >>= 1;
  auto bound = static_cast<std::uint64_t>(ratio * static_cast<double>(std::uint64_t{1} << 63));
  return v < bound;
}

bool Sampler::should_sample(const log::SpanData& span) const {
  auto root_decision = [&] {
    switch (root) {
      case Root::AlwaysOn: return true;
      case Root::AlwaysOff: return false;
      case Root::TraceIdRatio: return ratio_admits(span.context.trace_id);
    }
    return true;
  };
  if (!parent_based) return root_decision();
  const log::SpanData* parent = span.parent.get();
  if (parent != nullptr && parent->context.span_id == span.parent_span_id) return should_sample(*parent);
  if (!all_zero(span.parent_span_id)) return (span.context.flags & 0x01) != 0;  // remote parent
  return root_decision();
}

// --- configuration ---------------------------------------------------------

Result<OtlpConfig> otlp_config_from_env(const EnvLookup& env) {
  OtlpConfig c;
  if (auto v = non_empty(env, "OTEL_EXPORTER_OTLP_TRACES_ENDPOINT")) {
    if (!valid_http_url(*v)) {
      return platform::Failure("OTEL_EXPORTER_OTLP_TRACES_ENDPOINT is not an http or https URL");
    }
    c.endpoint = *v;
  } else if (auto base = non_empty(env, "OTEL_EXPORTER_OTLP_ENDPOINT")) {
    if (!valid_http_url(*base)) {
      return platform::Failure("OTEL_EXPORTER_OTLP_ENDPOINT is not an http or https URL");
    }
    std::string_view b = *base;
    while (!b.empty() && b.back() == '/') b.remove_suffix(1);
    c.endpoint = std::string(b) + "/v1/traces";
  }

  for (const char* name : {"OTEL_EXPORTER_OTLP_TRACES_COMPRESSION", "OTEL_EXPORTER_OTLP_COMPRESSION"}) {
    if (auto v = non_empty(env, name)) {
      if (text::ascii_lowercase(*v) != "none") {
        return platform::Failure("compression \"" + *v + "\" is not supported (" + name + ")");
      }
      break;
    }
  }

  for (const char* name : {"OTEL_EXPORTER_OTLP_TRACES_TIMEOUT", "OTEL_EXPORTER_OTLP_TIMEOUT"}) {
    if (auto v = non_empty(env, name)) {
      if (auto ms = parse_unsigned(*v)) {
        c.timeout = std::chrono::milliseconds(*ms);
        break;
      }
    }
  }

  if (auto v = env("OTEL_EXPORTER_OTLP_HEADERS")) merge_pairs(c.headers, parse_pairs(*v), true);
  if (auto v = env("OTEL_EXPORTER_OTLP_TRACES_HEADERS")) merge_pairs(c.headers, parse_pairs(*v), true);

  c.resource.emplace_back("service.name", std::string(kServiceName));
  c.resource.emplace_back("telemetry.sdk.language", "cpp");
  if (auto v = env("OTEL_RESOURCE_ATTRIBUTES")) {
    KeyValues extra = parse_pairs(*v);
    extra.erase(std::remove_if(extra.begin(), extra.end(), [](const auto& kv) { return kv.first == "service.name"; }),
                extra.end());
    merge_pairs(c.resource, std::move(extra), false);
  }

  auto bsp = [&](const char* name, std::uint64_t fallback) {
    if (auto v = non_empty(env, name)) {
      if (auto n = parse_unsigned(*v)) return *n;
    }
    return fallback;
  };
  c.batch.max_queue_size = std::max<std::uint64_t>(1, bsp("OTEL_BSP_MAX_QUEUE_SIZE", c.batch.max_queue_size));
  c.batch.max_export_batch_size =
      std::max<std::uint64_t>(1, bsp("OTEL_BSP_MAX_EXPORT_BATCH_SIZE", c.batch.max_export_batch_size));
  c.batch.max_export_batch_size = std::min(c.batch.max_export_batch_size, c.batch.max_queue_size);
  c.batch.schedule_delay =
      std::chrono::milliseconds(bsp("OTEL_BSP_SCHEDULE_DELAY", static_cast<std::uint64_t>(c.batch.schedule_delay.count())));
  c.batch.export_timeout =
      std::chrono::milliseconds(bsp("OTEL_BSP_EXPORT_TIMEOUT", static_cast<std::uint64_t>(c.batch.export_timeout.count())));

  // A zero delay would keep the worker spinning.
  c.batch.schedule_delay = std::max(c.batch.schedule_delay, std::chrono::milliseconds(1));
  c.sampler = Sampler::parse(env("OTEL_TRACES_SAMPLER"), env("OTEL_TRACES_SAMPLER_ARG"));
  return c;
}

// --- encoding --------------------------------------------------------------

ExportSpan ExportSpan::from(const log::SpanData& span, std::chrono::system_clock::time_point end) {
  ExportSpan s;
  s.trace_id = span.context.trace_id;
  s.span_id = span.context.span_id;
  s.parent_span_id = span.parent_span_id;
  const log::SpanData* parent = span.parent.get();
  s.parent_remote = !all_zero(span.parent_span_id) && (parent == nullptr || parent->context.span_id != span.parent_span_id);
  s.trace_flags = span.context.flags;
  s.trace_state = span.context.trace_state;
  s.name = span.name;
  s.start_unix_nanos = unix_nanos(span.start);
  s.end_unix_nanos = std::max(s.start_unix_nanos, unix_nanos(end));
  s.attributes.reserve(span.fields.size());
  for (const auto& f : span.fields) {
    if (f.name == "otel.name") {
      s.name = f.value;
    } else if (f.name == "otel.kind") {
      s.kind = parse_kind(f.value);
    } else if (f.name == "otel.status_code") {
      std::string code = text::ascii_lowercase(f.value);
      s.status = code == "ok" ? StatusCode::Ok : code == "error" ? StatusCode::Error : StatusCode::Unset;
    } else if (f.name == "otel.status_message") {
      s.status_message = f.value;
    } else {
      s.attributes.push_back(f);
    }
  }
  return s;
}

std::string encode_export_request(std::span<const ExportSpan> spans, const KeyValues& resource) {
  std::string out;
  out.reserve(128 + spans.size() * 192);
  protobuf::Writer w(out);
  std::size_t resource_spans = w.begin(1);  // ExportTraceServiceRequest.resource_spans
  {
    std::size_t res = w.begin(1);  // ResourceSpans.resource
    for (const auto& [k, v] : resource) write_string_attribute(w, 1, k, v);
    w.end(res);
    std::size_t scope_spans = w.begin(2);  // ResourceSpans.scope_spans
    std::size_t scope = w.begin(1);        // ScopeSpans.scope
    w.bytes_field(1, kScopeName);
    w.end(scope);
    for (const auto& s : spans) {
      std::size_t span = w.begin(2);  // ScopeSpans.spans
      w.bytes_field(1, s.trace_id.data(), s.trace_id.size());
      w.bytes_field(2, s.span_id.data(), s.span_id.size());
      if (!s.trace_state.empty()) w.bytes_field(3, s.trace_state);
      if (!all_zero(s.parent_span_id)) w.bytes_field(4, s.parent_span_id.data(), s.parent_span_id.size());
      w.bytes_field(5, s.name);
      w.uint64_field(6, static_cast<std::uint64_t>(s.kind));
      w.fixed64_field(7, s.start_unix_nanos);
      w.fixed64_field(8, s.end_unix_nanos);
      for (const auto& f : s.attributes) {
        std::size_t kv = w.begin(9);
        w.bytes_field(1, f.name);
        write_any_value(w, f);
        w.end(kv);
      }
      if (s.status != StatusCode::Unset || !s.status_message.empty()) {
        std::size_t st = w.begin(15);
        if (!s.status_message.empty()) w.bytes_field(2, s.status_message);
        if (s.status != StatusCode::Unset) w.uint64_field(3, static_cast<std::uint64_t>(s.status));
        w.end(st);
      }
      // Trace flags, and whether the parent is known to be remote.
      std::uint32_t flags = s.trace_flags | 0x100u;
      if (s.parent_remote) flags |= 0x200u;
      w.fixed32_field(16, flags);
      w.end(span);
    }
    w.end(scope_spans);
  }
  w.end(resource_spans);
  return out;
}

// --- exporter --------------------------------------------------------------

TraceExporter::TraceExporter(OtlpConfig config) : config_(std::move(config)) {
  config_.batch.schedule_delay = std::max(config_.batch.schedule_delay, std::chrono::milliseconds(1));
  config_.batch.max_queue_size = std::max<std::size_t>(config_.batch.max_queue_size, 1);
  config_.batch.max_export_batch_size = std::max<std::size_t>(config_.batch.max_export_batch_size, 1);
  header_lines_.push_back("Content-Type: application/x-protobuf");
  for (const auto& [k, v] : config_.headers) header_lines_.push_back(k + ": " + v);
  thread_ = std::thread([this] { run(); });
}

TraceExporter::~TraceExporter() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TraceExporter::on_span_end(const log::SpanData& span) {
  if (!config_.sampler.should_sample(span)) return;
  // A span ends wherever its scope does, often in a destructor: a copy that
  // cannot be made is dropped and counted, never thrown into the caller.
  try {
    enqueue(ExportSpan::from(span, std::chrono::system_clock::now()));
  } catch (const std::exception&) {
    unexported_.fetch_add(1, std::memory_order_relaxed);
  }
}

bool TraceExporter::enqueue(ExportSpan span) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    if (stop_ || queue_.size() >= config_.batch.max_queue_size) {
      dropped_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    queue_.push_back(std::move(span));
    wake = queue_.size() == config_.batch.max_export_batch_size;
  }
  if (wake) wake_.notify_one();
  return true;
}

bool TraceExporter::force_flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  std::uint64_t target = ++flush_requested_;
  wake_.notify_all();
  return flushed_.wait_for(lock, timeout, [&] { return flush_done_ >= target || stop_; }) && flush_done_ >= target;
}

void TraceExporter::run() {
  detail::set_thread_name(kBatchThreadName);
  using clock = std::chrono::steady_clock;
  auto deadline = clock::now() + config_.batch.schedule_delay;
  std::vector<ExportSpan> batch;
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_until(lock, deadline, [&] {
      return stop_ || queue_.size() >= config_.batch.max_export_batch_size || flush_requested_ > flush_done_;
    });
    bool stopping = stop_;
    std::uint64_t flush_target = flush_requested_;
    bool flushing = flush_target > flush_done_;
    bool timer = clock::now() >= deadline;
    // Export what is queued now: everything on a timer tick, a flush or a
    // stop; otherwise whole batches.
    std::size_t to_send = (stopping || flushing || timer)
                              ? queue_.size()
                              : queue_.size() - queue_.size() % config_.batch.max_export_batch_size;
    while (to_send > 0) {
      std::size_t n = std::min(to_send, config_.batch.max_export_batch_size);
      to_send -= n;
      batch.clear();
      try {
        batch.reserve(n);
      } catch (const std::exception&) {
        // No room for the batch: its spans are dropped, the next ones are tried.
        queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
        unexported_.fetch_add(n, std::memory_order_relaxed);
        continue;
      }
      for (std::size_t i = 0; i < n; ++i) {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      }
      lock.unlock();
      try {
        export_batch(batch);
      } catch (const std::exception&) {
        // Encoding or sending failed without memory (or the like): the batch
        // is lost, the thread goes on with the next one.
        unexported_.fetch_add(batch.size(), std::memory_order_relaxed);
      }
      batch.clear();
      lock.lock();
    }
    if (flushing) {
      flush_done_ = flush_target;
      flushed_.notify_all();
    }
    if (stopping) break;
    if (timer) deadline = clock::now() + config_.batch.schedule_delay;
  }
  flush_done_ = flush_requested_;
  flushed_.notify_all();
}

void TraceExporter::export_batch(std::vector<ExportSpan>& batch) {
  thread_local detail::HttpPoster poster;
  std::uint64_t dropped = dropped_.load(std::memory_order_relaxed);
  if (dropped != dropped_reported_) {
    log::debug(kOtlpTarget, "spans dropped because the export queue was full",
               {log::uint("dropped", dropped - dropped_reported_)});
    dropped_reported_ = dropped;
  }
  std::uint64_t unexported = unexported_.load(std::memory_order_relaxed);
  if (unexported != unexported_reported_) {
    log::debug(kOtlpTarget, "spans dropped because memory could not be had",
               {log::uint("dropped", unexported - unexported_reported_)});
    unexported_reported_ = unexported;
  }
  if (batch.empty()) return;
  std::string body = encode_export_request(batch, config_.resource);
  auto timeout = std::min(config_.timeout, config_.batch.export_timeout);
  auto r = poster.post(config_.endpoint, header_lines_, body, timeout);
  if (!r.error.empty()) {
    log::debug(kOtlpTarget, "OTLP trace export failed", {log::uint("spans", batch.size()), log::error(r.error)});
  } else if (r.status < 200 || r.status >= 300) {
    log::debug(kOtlpTarget, "OTLP trace export rejected",
               {log::uint("spans", batch.size()), log::uint("status", static_cast<std::uint64_t>(r.status))});
  } else {
    exported_.fetch_add(batch.size(), std::memory_order_relaxed);
    log::debug(kOtlpTarget, "OTLP trace export succeeded", {log::uint("spans", batch.size())});
  }
}

std::shared_ptr<TraceExporter> init_trace_export(const EnvLookup& env) {
  auto config = otlp_config_from_env(env);
  if (!config) {
    log::write_stderr_line("Failed to initialize OTLP exporter: " + config.error());
    return nullptr;
  }
  auto exporter = std::make_shared<TraceExporter>(std::move(config.value()));
  log::add_sink(exporter);
  log::write_stderr("OpenTelemetry OTLP exporter initialized\n");
  return exporter;
}

}  // namespace platform::telemetry
