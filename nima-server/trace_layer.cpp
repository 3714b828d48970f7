/*
 * Opens a span for a request, as a child of the caller's trace when the traceparent header parses,
 * and keeps it in a process-wide map keyed by the request's address. Route code then finds the
 * span again from the request alone, to enter it or to open child spans inside it. The entry is
 * removed when the layer's coroutine ends, so these lookups work just while the rest of the chain
 * runs.
 */
#include "nima-server/trace_layer.hpp"

#include <mutex>
#include <unordered_map>

#include "platform/telemetry/layer.hpp"
#include "platform/text/ascii.hpp"

namespace nima_server::trace_layer {
namespace {

namespace log = platform::log;

// Spans of the requests in flight, by request. A request object lives for the
// whole chain, so its address is a stable key while the layer runs.
class RequestSpans {
 public:
  void put(const platform::http::Request* req, std::shared_ptr<log::SpanData> span) {
    std::lock_guard lock(mutex_);
    map_[req] = std::move(span);
  }
  void erase(const platform::http::Request* req) {
    std::lock_guard lock(mutex_);
    map_.erase(req);
  }
  // Returns a shared_ptr copied under the lock, so the span data stays valid after the lock is
  // released; null when the request has no entry.
  std::shared_ptr<log::SpanData> get(const platform::http::Request* req) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(req);
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const platform::http::Request*, std::shared_ptr<log::SpanData>> map_;
};

RequestSpans& spans() {
  static RequestSpans s;
  return s;
}

// Erases in its destructor, so the entry goes away on a normal return, on an exception and when
// the coroutine is destroyed while suspended. A leftover entry could be found by a later request
// at the same address.
struct Registration {
  const platform::http::Request* req;
  ~Registration() { spans().erase(req); }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;  // upper-case hex is not allowed in trace context
}

// Fills N bytes from exactly 2 * N digits, high digit first: "4b" gives 4 << 4 | 11 = 75. An
// all-zero value is refused, as trace context does not allow it as an id.
template <std::size_t N>
bool parse_hex(std::string_view s, std::array<std::uint8_t, N>& out) {
  if (s.size() != 2 * N) return false;
  bool any = false;
  for (std::size_t i = 0; i < N; ++i) {
    int hi = hex_value(s[2 * i]);
    int lo = hex_value(s[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    any = any || out[i] != 0;
  }
  return any;
}

}  // namespace

std::optional<log::TraceContext> extract_context(const std::string* traceparent, const std::string* tracestate) {
  if (traceparent == nullptr) return std::nullopt;
  const std::string_view v = platform::text::trim_blanks(*traceparent);
  // version "-" trace-id "-" parent-id "-" flags
  if (v.size() < 55 || v[2] != '-' || v[35] != '-' || v[52] != '-') return std::nullopt;
  std::array<std::uint8_t, 1> version{};
  int vh = hex_value(v[0]), vl = hex_value(v[1]);
  if (vh < 0 || vl < 0) return std::nullopt;
  version[0] = static_cast<std::uint8_t>(vh << 4 | vl);
  if (version[0] == 0xff) return std::nullopt;
  // Version 00 has a fixed length: 2 + 1 + 32 + 1 + 16 + 1 + 2 = 55. Later versions may be longer
  // if a dash follows at index 55.
  if (version[0] == 0 && v.size() != 55) return std::nullopt;
  if (version[0] != 0 && v.size() > 55 && v[55] != '-') return std::nullopt;
  log::TraceContext ctx;
  if (!parse_hex(v.substr(3, 32), ctx.trace_id)) return std::nullopt;
  if (!parse_hex(v.substr(36, 16), ctx.span_id)) return std::nullopt;
  int fh = hex_value(v[53]), fl = hex_value(v[54]);
  if (fh < 0 || fl < 0) return std::nullopt;
  // Keeps the sampled bit alone, so flags of 03 become 01.
  ctx.flags = static_cast<std::uint8_t>((fh << 4 | fl) & 0x01);
  if (tracestate != nullptr) ctx.trace_state = *tracestate;
  ctx.remote = true;
  return ctx;
}

boost::asio::awaitable<platform::http::Response> trace_request(platform::http::Request& req,
                                                               platform::http::Next next) {
  auto parent = extract_context(req.header("traceparent"), req.header("tracestate"));
  std::string method(req.method());
  std::string path(req.path());
  log::Span span("http.request", log::Level::Info, "nima_server::trace_layer",
                 {log::display("otel.name", method + " " + path), log::text("otel.kind", "server"),
                  log::display("http.method", method), log::display("http.route", path)},
                 parent ? &*parent : nullptr);
  // An inactive span is not registered, so enter_request_span finds null for this request.
  if (!span.active()) co_return co_await next(req);
  spans().put(&req, span.data());
  platform::telemetry::bind_request_span(req, span.data());
  // Declared after the span, so it is destroyed first and the entry is gone before the span ends.
  Registration reg{&req};
  co_return co_await next(req);
}

log::Span::Entered enter_request_span(const platform::http::Request& req) {
  auto s = spans().get(&req);
  return log::Span::Entered(s.get());  // the registration keeps the span alive meanwhile
}

log::Span open_child_span(const platform::http::Request& req, std::string_view name, std::string_view target,
                          std::vector<log::Field> fields) {
  // Being inside the request's span while the new one is constructed is what makes it the parent;
  // the entry ends on return, and the caller enters the child itself.
  auto entered = enter_request_span(req);
  return log::Span(name, log::Level::Info, target, std::move(fields));
}

}  // namespace nima_server::trace_layer
