/*
 * Builds error events and performance transactions as JSON, wraps them in Sentry envelopes and
 * posts them from a background thread. The logging sink feeds it: error records become events,
 * lesser ones become breadcrumbs, and ended spans are gathered into transactions, either through
 * the request scope bound to their root span or, outside a request, by root span address.
 * send_envelope puts the finished text on a bounded queue, and the transport thread applies the
 * server's rate limits before it posts. The process-wide client and sink sit behind one mutex;
 * init_reporting has to run before add_reporting_sink, which returns null without an enabled
 * client.
 */
#include "platform/telemetry/reporting.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <exception>
#include <random>

#include "platform/json/write.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

namespace platform::telemetry {
namespace {

namespace log = platform::log;
namespace json = platform::json;
using json::write_string;

double unix_seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}
double now_seconds() { return unix_seconds(std::chrono::system_clock::now()); }

// Returns two hex digits per byte, so 16 bytes give a 32-digit trace id and 8 bytes a 16-digit
// span id. `bytes` must not exceed the 16 bytes of `buf`.
std::string random_hex(std::size_t bytes) {
  std::uint8_t buf[16];
  log::random_bytes(buf, bytes);
  return text::to_lower_hex({buf, bytes});
}

// A random UUID written as 32 lowercase hex digits without dashes. The masks replace the bits that
// the UUID layout reserves and keep the rest random: 0xab in byte 6 becomes 0x4b, and 0xff in byte
// 8 becomes 0xbf.
std::string new_event_id() {
  std::uint8_t b[16];
  log::random_bytes(b, sizeof b);
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3f) | 0x80);  // variant
  return text::to_lower_hex(b);
}

std::string rfc3339_now() {
  auto now = std::chrono::system_clock::now();
  std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // The remainder leaves the microseconds within the current second: 1234567 since the epoch
  // prints as ".234567".
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() % 1000000;
  std::tm tm{};
  // gmtime_r fills a caller-owned struct, so threads formatting at the same moment do not share
  // the static buffer that gmtime uses.
  gmtime_r(&secs, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06ldZ", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<long>(us));
  return buf;
}

std::string_view level_text(log::Level level) {
  switch (level) {
    case log::Level::Error: return "error";
    case log::Level::Warn: return "warning";
    case log::Level::Info: return "info";
    case log::Level::Debug:
    case log::Level::Trace: return "debug";
  }
  return "info";
}

// Writes numbers and booleans as bare JSON tokens and the rest as quoted strings. The value
// arrives as text, so its kind alone is not trusted: a numeric field holding "-12" comes out as
// -12, while "", "-" or "1.5" fail the digit test and fall through to the string form, which keeps
// the document valid JSON.
void write_field_value(std::string& out, const log::Field& f) {
  switch (f.kind) {
    case log::Field::Kind::Unsigned:
    case log::Field::Kind::Signed:
      if (!f.value.empty() && std::all_of(f.value.begin() + (f.value[0] == '-' ? 1 : 0), f.value.end(),
                                          [](char c) { return c >= '0' && c <= '9'; }) &&
          f.value != "-") {
        out += f.value;
        return;
      }
      break;
    case log::Field::Kind::Bool:
      // Whatever text is not exactly "true" is written as false.
      out += f.value == "true" ? "true" : "false";
      return;
    default:
      break;
  }
  write_string(out, f.value);
}

// `out` must be at a point where a value is expected, such as just after a key; callers pass the
// string that key() hands back.
void write_fields_object(std::string& out, std::span<const log::Field> fields) {
  json::ObjectWriter object(out);
  for (const auto& f : fields) write_field_value(object.key(f.name), f);
}

void write_sdk(json::ObjectWriter& event) {
  json::ObjectWriter sdk(event.key("sdk"));
  sdk.field("name", kClientName);
  sdk.field("version", kClientVersion);
}

void write_common(json::ObjectWriter& event, const ReportingOptions& o) {
  event.field("platform", "native");
  if (o.release) event.field("release", *o.release);
  event.field("environment", o.environment);
  write_sdk(event);
}

// The opening keys of a transaction event: "event_id", "type", "transaction",
// "transaction_info", "start_timestamp", "timestamp" and the common keys.
void write_transaction_head(json::ObjectWriter& event, std::string_view event_id, std::string_view name,
                            std::string_view source, double start, double end, const ReportingOptions& options) {
  event.field("event_id", event_id);
  event.field("type", "transaction");
  event.field("transaction", name);
  {
    json::ObjectWriter info(event.key("transaction_info"));
    info.field("source", source);
  }
  event.field("start_timestamp", start);
  event.field("timestamp", end);
  write_common(event, options);
}

// The objects here are closed by their writers going out of scope, innermost first, so the
// declaration order of the writers is what nests "values" inside "breadcrumbs".
void write_breadcrumbs(json::ObjectWriter& event, const Breadcrumbs& crumbs) {
  json::ObjectWriter breadcrumbs(event.key("breadcrumbs"));
  json::ArrayWriter values(breadcrumbs.key("values"));
  for (const auto& c : crumbs) {
    json::ObjectWriter crumb(values.element());
    crumb.field("timestamp", c->timestamp);
    crumb.field("type", "default");
    crumb.field("category", c->category);
    crumb.field("level", level_text(c->level));
    crumb.field("message", c->message);
    if (!c->data.empty()) write_fields_object(crumb.key("data"), c->data);
  }
}

void write_request(json::ObjectWriter& event, const RequestContext& r) {
  json::ObjectWriter request(event.key("request"));
  request.field("method", r.method);
  request.field("url", r.url);
  if (!r.query_string.empty()) request.field("query_string", r.query_string);
  json::ObjectWriter headers(request.key("headers"));
  for (const auto& [name, value] : r.headers) headers.field(name, value);
}

// Empty parent, op and status are left out rather than written as empty strings, so callers pass
// {} for what they do not have.
void write_trace_context(json::ObjectWriter& event, std::string_view trace_id, std::string_view span_id,
                         std::string_view parent_span_id, std::string_view op, std::string_view status) {
  json::ObjectWriter contexts(event.key("contexts"));
  json::ObjectWriter trace(contexts.key("trace"));
  trace.field("trace_id", trace_id);
  trace.field("span_id", span_id);
  if (!parent_span_id.empty()) trace.field("parent_span_id", parent_span_id);
  if (!op.empty()) trace.field("op", op);
  if (!status.empty()) trace.field("status", status);
}

// The trace id is repeated in each span because PerfSpan entries are written with the trace of the
// transaction that carries them. The status is a constant "ok"; how a request ended is told by the
// trace context instead.
void write_spans(json::ObjectWriter& event, std::string_view trace_id, const std::vector<PerfSpan>& spans) {
  json::ArrayWriter list(event.key("spans"));
  for (const auto& s : spans) {
    json::ObjectWriter span(list.element());
    span.field("trace_id", trace_id);
    span.field("span_id", s.span_id);
    span.field("parent_span_id", s.parent_span_id);
    span.field("op", s.op);
    span.field("description", s.description);
    span.field("start_timestamp", s.start);
    span.field("timestamp", s.end);
    span.field("status", "ok");
    if (!s.data.empty()) write_fields_object(span.key("data"), s.data);
  }
}

// An envelope is three newline-terminated lines: envelope header, item header, payload. The two
// inner blocks end the JSON objects before the newline is appended; without them the newline would
// land inside the braces.
std::string make_envelope(std::string_view event_id, std::string_view dsn, std::string_view type,
                          std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + 256);
  {
    json::ObjectWriter header(out);
    header.field("event_id", event_id);
    header.field("dsn", dsn);
    header.field("sent_at", rfc3339_now());
    write_sdk(header);
  }
  out += '\n';
  {
    json::ObjectWriter item(out);
    item.field("type", type);
    // Counts the payload bytes without the newline that follows, so the payload has to be complete
    // before this function is called.
    item.field("length", payload.size());
    item.field("content_type", "application/json");
  }
  out += '\n';
  out += payload;
  out += '\n';
  return out;
}

// Decides at random whether to keep something, with probability `rate`. Rates at or beyond the
// ends are settled without drawing random bytes.
bool sample(double rate) {
  if (rate >= 1.0) return true;
  if (rate <= 0.0) return false;
  std::uint8_t b[8];
  log::random_bytes(b, sizeof b);
  std::uint64_t v = 0;
  for (auto x : b) v = v << 8 | x;
  // A double holds 53 significant bits, so the top 53 of the 64 random bits convert exactly and
  // the quotient lies in [0, 1). With rate 0.25, a draw passes when those bits are below 2^51.
  return static_cast<double>(v >> 11) / static_cast<double>(std::uint64_t{1} << 53) < rate;
}

// Keeps the newest `max` breadcrumbs of `inherited` followed by `own`.
Breadcrumbs merge_breadcrumbs(const Breadcrumbs* inherited, const std::deque<std::shared_ptr<const Breadcrumb>>& own,
                              std::size_t max) {
  Breadcrumbs out;
  // Own breadcrumbs take the room first and inherited ones fill what is left: with max 100, 30 own
  // and 100 inherited, the last 70 inherited come first, then the 30 own. Taking from_own first
  // also keeps max - from_own from wrapping below zero.
  std::size_t from_own = std::min(own.size(), max);
  std::size_t from_inherited = inherited == nullptr ? 0 : std::min(inherited->size(), max - from_own);
  out.reserve(from_inherited + from_own);
  if (inherited != nullptr) out.insert(out.end(), inherited->end() - from_inherited, inherited->end());
  out.insert(out.end(), own.end() - from_own, own.end());
  return out;
}

bool valid_scheme(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
           c == '.';
  });
}

// Rejects spaces, control characters and punctuation that may not stand bare in a URL. The lambda
// takes unsigned char so that bytes from 0x80 up compare as large values and pass, instead of
// turning negative and counting as control characters.
bool plain_text(std::string_view s) {
  return std::none_of(s.begin(), s.end(), [](unsigned char c) {
    return c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' ||
           c == '{' || c == '|' || c == '}';
  });
}

std::string hex8(const std::array<std::uint8_t, 8>& id) { return text::to_lower_hex(id); }

// Accepts lowercase digits only, and an empty string passes, so callers check the length
// themselves.
bool is_hex(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Guards g_client and g_sink. Readers copy the shared_ptr out under the lock and use the object
// after releasing it.
std::mutex g_client_mutex;
std::shared_ptr<ReportingClient> g_client;
std::atomic<bool> g_client_enabled{false};  // g_client is set and enabled
std::shared_ptr<ReportingSink> g_sink;

}  // namespace

// --- DSN ---------------------------------------------------------------------

Result<Dsn> parse_dsn(std::string_view text) {
  std::size_t sep = text.find("://");
  if (sep == std::string_view::npos || !valid_scheme(text.substr(0, sep))) return platform::Failure("not a URL");
  Dsn d;
  d.scheme = text::ascii_lowercase(text.substr(0, sep));
  std::string_view rest = text.substr(sep + 3);
  // Query and fragment are cut off before the authority is split, so a '/', '@' or ':' inside them
  // cannot be taken for a separator.
  std::size_t end = rest.find_first_of("?#");
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  std::size_t slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
  if (!plain_text(authority) || !plain_text(path)) return platform::Failure("not a URL");

  // The last '@' ends the user part, while the first ':' inside it ends the public key; "a:b@c@h"
  // gives key "a", secret "b@c" and host "h".
  std::size_t at = authority.rfind('@');
  std::string_view hostport = authority;
  if (at != std::string_view::npos) {
    std::string_view userinfo = authority.substr(0, at);
    hostport = authority.substr(at + 1);
    std::size_t colon = userinfo.find(':');
    d.public_key = std::string(userinfo.substr(0, colon));
    if (colon != std::string_view::npos) d.secret = std::string(userinfo.substr(colon + 1));
  }
  std::string_view host = hostport;
  std::string_view port;
  bool has_port = false;
  // An IPv6 literal contains colons, so the port is looked for after the closing bracket. The
  // brackets stay part of the host, which lets the URL be put together again by plain
  // concatenation.
  if (!hostport.empty() && hostport.front() == '[') {
    std::size_t close = hostport.find(']');
    if (close == std::string_view::npos) return platform::Failure("not a URL");
    host = hostport.substr(0, close + 1);
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return platform::Failure("not a URL");
      port = after.substr(1);
      has_port = true;
    }
  } else if (std::size_t colon = hostport.rfind(':'); colon != std::string_view::npos) {
    host = hostport.substr(0, colon);
    port = hostport.substr(colon + 1);
    has_port = true;
  }
  // A colon left in an unbracketed host ("k@a:b:/1") would read back as a port.
  if (host.empty() || host == "[]" || (host.front() != '[' && host.find(':') != std::string_view::npos))
    return platform::Failure("not a URL");
  // "h:" with nothing after the colon counts as having no port. from_chars must consume the whole
  // text, so "80x" fails, and a number too large for unsigned fails through ec.
  if (has_port && !port.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || p != port.data() + port.size() || value > 65535) return platform::Failure("invalid port");
    std::uint16_t default_port = d.scheme == "https" ? 443 : d.scheme == "http" ? 80 : 0;
    if (value != default_port) d.port = static_cast<std::uint16_t>(value);
  }
  d.host = text::ascii_lowercase(host);
  if (d.scheme != "http" && d.scheme != "https") return platform::Failure("unsupported scheme");
  if (d.public_key.empty()) return platform::Failure("no public key");

  std::string_view p = path;
  while (!p.empty() && p.front() == '/') p.remove_prefix(1);
  while (!p.empty() && p.back() == '/') p.remove_suffix(1);
  if (p.empty()) return platform::Failure("no project id");
  // The last path segment is the project and what precedes it is a prefix of the server's address.
  // The stored path begins and ends with '/', "/" alone when there is no prefix, and envelope_url
  // and to_string append to it relying on that.
  std::size_t last = p.rfind('/');
  std::string_view project = last == std::string_view::npos ? p : p.substr(last + 1);
  std::string_view prefix = last == std::string_view::npos ? std::string_view() : p.substr(0, last);
  if (project.empty()) return platform::Failure("no project id");
  d.project_id = std::string(project);
  d.path = prefix.empty() ? std::string("/") : "/" + std::string(prefix) + "/";
  return d;
}

std::string Dsn::envelope_url() const {
  std::string out = scheme + "://" + host;
  if (port) out += ":" + std::to_string(*port);
  out += path;
  out += "api/" + project_id + "/envelope/";
  return out;
}

std::string Dsn::auth_header() const {
  std::string out = "Sentry sentry_version=7, sentry_key=" + public_key + ", sentry_client=" +
                    std::string(kClientName) + "/" + std::string(kClientVersion);
  if (!secret.empty()) out += ", sentry_secret=" + secret;
  return out;
}

// Leaves the secret out, since this text is written into the header of the envelopes that are
// sent; the secret goes into auth_header.
std::string Dsn::to_string() const {
  std::string out = scheme + "://" + public_key + "@" + host;
  if (port) out += ":" + std::to_string(*port);
  out += path + project_id;
  return out;
}

// A variable that is not valid UTF-8 is treated as unset, since its text would end up in JSON. An
// empty SENTRY_DSN is also skipped, but a malformed one fails the whole call instead of quietly
// turning reporting off.
Result<ReportingOptions> reporting_options_from_env(const EnvLookup& env) {
  ReportingOptions o;
  auto text = [&](std::string_view name) -> std::optional<std::string> {
    auto v = env(name);
    if (!v || !text::is_valid_utf8(*v)) return std::nullopt;
    return v;
  };
  if (auto dsn = text("SENTRY_DSN"); dsn && !dsn->empty()) {
    auto parsed = parse_dsn(*dsn);
    if (!parsed) return platform::Failure(std::string(kInvalidDsn) + ": " + parsed.error());
    o.dsn = std::move(parsed.value());
  }
  if (auto release = text("SENTRY_RELEASE")) o.release = *release;
  if (auto environment = text("SENTRY_ENVIRONMENT")) o.environment = *environment;
  return o;
}

// The name is trimmed and lowercased first, so " Cookie" and "COOKIE" both match. The last test is
// a prefix match: rfind with position 0 looks at the start of the name and nowhere else.
bool is_sensitive_header(std::string_view name) {
  std::string n = text::ascii_lowercase(text::trim_blanks(name));
  return n == "authorization" || n == "proxy-authorization" || n == "cookie" || n == "set-cookie" ||
         n == "x-forwarded-for" || n == "x-real-ip" || n.rfind("x-box-", 0) == 0;
}

// Codes without an entry of their own fall back by range: 400 gives "invalid_argument", 500
// "internal_error", 600 "unknown_error". Everything below 400 is "ok", redirects included.
std::string_view span_status_for_http(unsigned status) {
  if (status < 400) return "ok";
  switch (status) {
    case 401: return "unauthenticated";
    case 403: return "permission_denied";
    case 404: return "not_found";
    case 409: return "already_exists";
    case 412: return "failed_precondition";
    case 429: return "resource_exhausted";
    case 499: return "cancelled";
    case 501: return "unimplemented";
    case 503: return "unavailable";
    case 504: return "deadline_exceeded";
    default: break;
  }
  return status < 500 ? "invalid_argument" : status < 600 ? "internal_error" : "unknown_error";
}

// --- transport ---------------------------------------------------------------

void RateLimits::update(long status, std::string_view rate_limits, std::string_view retry_after,
                        Clock::time_point now) {
  auto seconds_of = [](std::string_view v, double fallback) {
    v = text::trim_blanks(v);
    double d = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), d);
    // Text that does not start with a number, such as a date in Retry-After, gives the fallback. A
    // negative value or NaN fails d >= 0 and does the same.
    return ec == std::errc() && p != v.data() && d >= 0 ? d : fallback;
  };
  // A back-off beyond a year (or an infinite one) is held for a year: the
  // clock cannot represent much more, and the difference never shows.
  auto until = [&](double seconds) {
    constexpr double kMaxSeconds = 365.0 * 24 * 3600;
    return now + std::chrono::duration_cast<Clock::duration>(
                     std::chrono::duration<double>(std::min(seconds, kMaxSeconds)));
  };
  if (!rate_limits.empty()) {
    while (!rate_limits.empty()) {
      std::size_t comma = rate_limits.find(',');
      std::string_view entry = text::trim_blanks(rate_limits.substr(0, comma));
      rate_limits = comma == std::string_view::npos ? std::string_view() : rate_limits.substr(comma + 1);
      if (entry.empty()) continue;
      std::size_t colon = entry.find(':');
      auto deadline = until(seconds_of(entry.substr(0, colon), 60));
      std::string_view cats = colon == std::string_view::npos ? std::string_view() : entry.substr(colon + 1);
      // Drops the scope and whatever follows it; find returning npos keeps the whole text.
      cats = cats.substr(0, cats.find(':'));
      if (text::trim_blanks(cats).empty()) {
        all_ = std::max(all_, deadline);
        continue;
      }
      while (!cats.empty()) {
        std::size_t semi = cats.find(';');
        std::string cat(text::trim_blanks(cats.substr(0, semi)));
        cats = semi == std::string_view::npos ? std::string_view() : cats.substr(semi + 1);
        if (cat.empty()) continue;
        auto it = std::find_if(categories_.begin(), categories_.end(), [&](const auto& c) { return c.first == cat; });
        if (it == categories_.end()) {
          categories_.emplace_back(std::move(cat), deadline);
        } else {
          it->second = std::max(it->second, deadline);
        }
      }
    }
  } else if (status == 429) {
    all_ = std::max(all_, until(seconds_of(retry_after, 60)));
  }
}

// The comparison is strict, so sending resumes at the exact moment of the deadline.
bool RateLimits::limited(std::string_view category, Clock::time_point now) const {
  if (now < all_) return true;
  for (const auto& [cat, deadline] : categories_) {
    if (cat == category && now < deadline) return true;
  }
  return false;
}

// State shared between the client and the sending thread. The mutex guards queue, busy, stop and
// limits; endpoint, headers, capacity and counters are filled in before the thread starts and are
// read without it. The thread holds its own shared_ptr, so this object can outlive the client when
// close gives up waiting.
struct ReportingClient::Transport : std::enable_shared_from_this<Transport> {
  std::string endpoint;
  std::vector<std::string> headers;
  std::size_t capacity = 64;
  std::shared_ptr<ReportingCounters> counters;

  std::mutex mutex;
  std::condition_variable wake;
  std::condition_variable idle;
  struct Queued {
    std::string category;
    std::string body;
  };
  std::deque<Queued> queue;
  // True while an envelope has left the queue but is not dealt with yet. An empty queue alone
  // therefore does not mean idle; waiters on `idle` check both.
  bool busy = false;
  bool stop = false;
  RateLimits limits;
  std::thread thread;

  void run(std::shared_ptr<Transport> self) {
    detail::set_thread_name("sentry-transport");
    detail::HttpPoster poster;
    std::unique_lock lock(mutex);
    for (;;) {
      // stop does not end the loop by itself: what is queued is still worked off, and the loop
      // leaves once the queue is empty.
      wake.wait(lock, [&] { return stop || !queue.empty(); });
      if (queue.empty()) break;  // stopping with nothing left
      Queued envelope = std::move(queue.front());
      queue.pop_front();
      busy = true;
      // Limits are checked when an envelope is taken out, not when it is queued, so a limit
      // learned from one response also applies to envelopes already waiting behind it.
      bool limited = limits.limited(envelope.category, RateLimits::Clock::now());
      // The lock is released for the post, which may take up to 30 seconds; otherwise threads
      // calling send_envelope would block that long. note_result locks the same non-recursive
      // mutex, so it too must be called with the lock released.
      lock.unlock();
      if (limited) {
        counters->dropped.fetch_add(1, std::memory_order_relaxed);
      } else {
        try {
          auto r = poster.post(endpoint, headers, envelope.body, std::chrono::seconds(30));
          note_result(r);
        } catch (const std::exception&) {
          // Sending needed memory that could not be had: the report is lost,
          // the transport goes on with the next one.
          counters->dropped.fetch_add(1, std::memory_order_relaxed);
        }
      }
      lock.lock();
      busy = false;
      if (queue.empty()) idle.notify_all();
    }
    busy = false;
    idle.notify_all();
    (void)self;
  }

  // Books one post as sent or dropped. A transport error carries no response, so the limits are
  // left alone; otherwise they are updated even on success. Failures are logged at debug level,
  // and the sink turns away what is below Info, so a failed report does not give rise to another.
  void note_result(const detail::PostResult& r) {
    if (!r.error.empty()) {
      counters->dropped.fetch_add(1, std::memory_order_relaxed);
      log::debug("platform::telemetry::reporting", "error report could not be sent", {log::error(r.error)});
      return;
    }
    {
      std::lock_guard lock(mutex);
      limits.update(r.status, r.rate_limits, r.retry_after, RateLimits::Clock::now());
    }
    if (r.status >= 200 && r.status < 300) {
      counters->sent.fetch_add(1, std::memory_order_relaxed);
    } else {
      counters->dropped.fetch_add(1, std::memory_order_relaxed);
      log::debug("platform::telemetry::reporting", "error report refused",
                 {log::uint("status", static_cast<std::uint64_t>(r.status))});
    }
  }
};

// Without a DSN the constructor stops early and transport_ stays null, which send_envelope, flush
// and close check for. The trace ids and an empty breadcrumb list are set up before that, so
// breadcrumbs() returns a non-null list even then.
ReportingClient::ReportingClient(ReportingOptions options) : options_(std::move(options)) {
  process_trace_id_ = random_hex(16);
  process_span_id_ = random_hex(8);
  crumbs_ = std::make_shared<const Breadcrumbs>();
  if (!options_.dsn) return;
  endpoint_ = options_.endpoint_override.empty() ? options_.dsn->envelope_url() : options_.endpoint_override;
  header_lines_.push_back("Content-Type: application/x-sentry-envelope");
  header_lines_.push_back("X-Sentry-Auth: " + options_.dsn->auth_header());
  header_lines_.push_back("User-Agent: " + std::string(kClientName) + "/" + std::string(kClientVersion));
  start_transport();
}

void ReportingClient::start_transport() {
  auto t = std::make_shared<Transport>();
  t->endpoint = endpoint_;
  t->headers = header_lines_;
  // At least one slot, because with capacity 0 send_envelope would refuse everything.
  t->capacity = std::max<std::size_t>(1, options_.queue_capacity);
  t->counters = counters_;
  // The thread keeps a reference to the object that contains it; the cycle ends when run returns.
  // The fields above must be set before this line, as the thread reads them without the lock.
  t->thread = std::thread([t] { t->run(t); });
  transport_ = std::move(t);
}

ReportingClient::~ReportingClient() { close(options_.shutdown_timeout); }

// Queues without waiting for the network. True means queued, not delivered; when the queue is full
// or closing has begun, the new envelope is counted as dropped and the older ones are kept.
bool ReportingClient::send_envelope(std::string envelope, std::string_view category) {
  if (!transport_) return false;
  {
    std::lock_guard lock(transport_->mutex);
    if (transport_->stop || transport_->queue.size() >= transport_->capacity) {
      counters_->dropped.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    transport_->queue.push_back({std::string(category), std::move(envelope)});
  }
  transport_->wake.notify_one();
  return true;
}

// Waits until the queue is empty and the last send is over, and leaves the transport running. True
// means worked off in time, which includes reports that were dropped on the way.
bool ReportingClient::flush(std::chrono::milliseconds timeout) {
  if (!transport_) return true;
  std::unique_lock lock(transport_->mutex);
  return transport_->idle.wait_for(lock, timeout,
                                   [&] { return transport_->queue.empty() && !transport_->busy; });
}

// Refuses new envelopes, gives the queue up to `timeout` to drain, then ends the thread. Moving
// transport_ out makes a second call return true at once, so the guard and the destructor can both
// close.
bool ReportingClient::close(std::chrono::milliseconds timeout) {
  if (!transport_) return true;
  auto t = std::move(transport_);
  bool done;
  {
    std::unique_lock lock(t->mutex);
    t->stop = true;
    t->wake.notify_all();
    done = t->idle.wait_for(lock, timeout, [&] { return t->queue.empty() && !t->busy; });
    if (!done) {
      // What could not be sent in time is given up.
      counters_->dropped.fetch_add(t->queue.size(), std::memory_order_relaxed);
      t->queue.clear();
    }
  }
  t->wake.notify_all();
  // Joining cannot hang on a slow server here: the queue is empty, nothing is being sent and stop
  // is set, so the thread is on its way out.
  if (done) {
    t->thread.join();
  } else {
    t->thread.detach();  // still inside a send; it owns its state and ends on its own
  }
  return done;
}

// Builds a new list and swaps the pointer instead of changing the old one, so a snapshot handed
// out by breadcrumbs() stays as it was. With a maximum of 100 and a full list, the newest 99 are
// copied and the new one added; with 0 the list stays empty.
void ReportingClient::add_breadcrumb(std::shared_ptr<const Breadcrumb> crumb) {
  std::lock_guard lock(crumbs_mutex_);
  auto next = std::make_shared<Breadcrumbs>();
  std::size_t keep = std::min(crumbs_->size(), options_.max_breadcrumbs > 0 ? options_.max_breadcrumbs - 1 : 0);
  next->reserve(keep + 1);
  next->insert(next->end(), crumbs_->end() - keep, crumbs_->end());
  if (options_.max_breadcrumbs > 0) next->push_back(std::move(crumb));
  crumbs_ = std::move(next);
}

std::shared_ptr<const Breadcrumbs> ReportingClient::breadcrumbs() const {
  std::lock_guard lock(crumbs_mutex_);
  return crumbs_;
}

void ReportingClient::capture_event(log::Level level, std::string_view target, std::string_view message,
                                    std::span<const log::Field> fields, const RequestScope* scope,
                                    std::string_view span_id) {
  capture(level_text(level), target, message, fields, scope, span_id, false);
}

void ReportingClient::capture_stop(std::string_view message) {
  capture("fatal", "panic", message, {}, nullptr, {}, true);
}

// Shared by ordinary events and abnormal stops. With a scope the event takes its transaction,
// request, trace and breadcrumbs from the request; without one it uses the ids drawn in the
// constructor, so such events of one client share a trace.
void ReportingClient::capture(std::string_view level, std::string_view target, std::string_view message,
                              std::span<const log::Field> fields, const RequestScope* scope, std::string_view span_id,
                              bool stop) {
  if (!enabled() || !sample(options_.sample_rate)) return;
  std::string event_id = new_event_id();
  std::string out;
  out.reserve(1024);
  {
    json::ObjectWriter event(out);
    event.field("event_id", event_id);
    event.field("timestamp", now_seconds());
    event.field("level", level);
    if (stop) {
      // Nested writers close in reverse order of declaration, so mechanism, panic, values and
      // exception are complete before "logger" is written to the event.
      json::ObjectWriter exception(event.key("exception"));
      json::ArrayWriter values(exception.key("values"));
      json::ObjectWriter panic(values.element());
      panic.field("type", "panic");
      panic.field("value", message);
      json::ObjectWriter mechanism(panic.key("mechanism"));
      mechanism.field("type", "panic");
      mechanism.field("handled", false);
    }
    event.field("logger", target);
    event.field("message", message);
    {
      json::ObjectWriter logentry(event.key("logentry"));
      logentry.field("message", message);
    }
    {
      json::ObjectWriter tags(event.key("tags"));
      tags.field("target", target);
    }
    write_fields_object(event.key("extra"), fields);
    write_common(event, options_);
    if (scope != nullptr) {
      event.field("transaction", scope->transaction());
      write_request(event, scope->request());
      // The caller's span id places the event at the span where it was logged; the request's own
      // span stands in when there is none.
      write_trace_context(event, scope->trace_id(), span_id.empty() ? scope->span_id() : span_id, {}, "http.server",
                          {});
      write_breadcrumbs(event, scope->breadcrumbs());
    } else {
      write_trace_context(event, process_trace_id_, process_span_id_, {}, {}, {});
      write_breadcrumbs(event, *breadcrumbs());
    }
  }
  // Must come after the block above, whose end closes the event object; the envelope's length is
  // taken from `out`.
  send_envelope(make_envelope(event_id, options_.dsn->to_string(), "event", out));
}

// Uses traces_sample_rate, separate from the rate for error events. `data` goes into "extra", and
// the spans carry the same trace id as the transaction.
void ReportingClient::capture_transaction(std::string name, std::string op, std::string trace_id, std::string span_id,
                                          double start, double end, std::vector<PerfSpan> spans,
                                          std::vector<log::Field> data) {
  if (!enabled() || !sample(options_.traces_sample_rate)) return;
  std::string event_id = new_event_id();
  std::string out;
  {
    json::ObjectWriter event(out);
    write_transaction_head(event, event_id, name, "custom", start, end, options_);
    write_trace_context(event, trace_id, span_id, {}, op, "ok");
    if (!data.empty()) write_fields_object(event.key("extra"), data);
    write_spans(event, trace_id, spans);
  }
  send_envelope(make_envelope(event_id, options_.dsn->to_string(), "transaction", out), "transaction");
}

// --- request scope -------------------------------------------------------------

RequestScope::RequestScope(std::shared_ptr<ReportingClient> client, std::string transaction, RequestContext request,
                           std::optional<std::string> sentry_trace)
    : client_(std::move(client)),
      transaction_(std::move(transaction)),
      request_(std::move(request)),
      start_(now_seconds()),
      inherited_(client_->breadcrumbs()) {
  // "sentry-trace: <32 hex>-<16 hex>[-<0|1>]" continues the caller's trace.
  bool continued = false;
  if (sentry_trace) {
    std::string_view v = text::trim_blanks(*sentry_trace);
    // 32 + 1 + 16 characters make 49, and a flag such as "-1" makes 51. The length is tested
    // first, so the fixed indexes stay in range. A header that does not fit, uppercase hex
    // included, is ignored and a new trace begins.
    if ((v.size() == 49 || v.size() == 51) && v[32] == '-' && is_hex(v.substr(0, 32)) && is_hex(v.substr(33, 16)) &&
        (v.size() == 49 || (v[49] == '-' && (v[50] == '0' || v[50] == '1')))) {
      trace_id_ = std::string(v.substr(0, 32));
      parent_span_id_ = std::string(v.substr(33, 16));
      if (v.size() == 51 && v[50] == '0') sampled_ = false;
      continued = true;
    }
  }
  if (!continued) trace_id_ = random_hex(16);
  span_id_ = random_hex(8);
  // A caller's flag of 0 is final, but a flag of 1 does not force sending: the local rate still
  // decides. The choice is made once, at the start of the request.
  if (sampled_) sampled_ = sample(client_->options().traces_sample_rate);
}

void RequestScope::add_breadcrumb(std::shared_ptr<const Breadcrumb> crumb) {
  std::lock_guard lock(mutex_);
  std::size_t max = client_->options().max_breadcrumbs;
  if (max == 0) return;
  if (own_.size() >= max) own_.pop_front();
  own_.push_back(std::move(crumb));
}

Breadcrumbs RequestScope::breadcrumbs() const {
  std::lock_guard lock(mutex_);
  return merge_breadcrumbs(inherited_.get(), own_, client_->options().max_breadcrumbs);
}

// Spans arriving after finish or discard, or beyond 1000, are ignored without being counted. The
// root span of a request must therefore end before finish to be part of the transaction.
void RequestScope::add_span(PerfSpan span) {
  std::lock_guard lock(mutex_);
  if (finished_ || spans_.size() >= 1000) return;
  spans_.push_back(std::move(span));
}

// Marks the scope finished without sending, so a later finish returns at once.
void RequestScope::discard() {
  std::lock_guard lock(mutex_);
  finished_ = true;
  spans_.clear();
}

// Sends the request's transaction; the first call wins and later ones do nothing. The spans are
// swapped out under the lock so that the JSON can be built without holding it.
void RequestScope::finish(unsigned http_status) {
  std::vector<PerfSpan> spans;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    spans.swap(spans_);
  }
  if (!sampled_ || !client_->enabled()) return;
  double end = now_seconds();
  std::string_view status = span_status_for_http(http_status);
  std::string event_id = new_event_id();
  std::string out;
  out.reserve(1024 + spans.size() * 256);
  {
    json::ObjectWriter event(out);
    // The wall clock can be set back during a request; the max keeps the end from lying before the
    // start.
    write_transaction_head(event, event_id, transaction_, "route", start_, std::max(start_, end), client_->options());
    write_trace_context(event, trace_id_, span_id_, parent_span_id_, "http.server", status);
    {
      json::ObjectWriter tags(event.key("tags"));
      tags.field("http.status_code", std::to_string(http_status));
    }
    write_request(event, request_);
    write_spans(event, trace_id_, spans);
  }
  client_->send_envelope(make_envelope(event_id, client_->options().dsn->to_string(), "transaction", out),
                         "transaction");
}

// --- process-wide client -------------------------------------------------------

ReportingGuard::~ReportingGuard() {
  if (!client_) return;
  client_->close(client_->options().shutdown_timeout);
}

// Installs the client for the whole process and returns the guard whose destruction closes it. The
// caller has to keep the guard for as long as reports should go out.
ReportingGuard init_reporting(ReportingOptions options) {
  auto client = std::make_shared<ReportingClient>(std::move(options));
  {
    std::lock_guard lock(g_client_mutex);
    g_client = client;
    g_client_enabled.store(client->enabled(), std::memory_order_release);
  }
  if (client->enabled()) {
    // An uncaught exception or other abnormal stop is reported before the
    // process goes.
    static std::terminate_handler previous = std::set_terminate([] {
      std::string message = "terminate called";
      if (auto e = std::current_exception()) {
        try {
          std::rethrow_exception(e);
        } catch (const std::exception& ex) {
          message += ": ";
          message += ex.what();
        } catch (...) {
          message += ": unknown exception";
        }
      }
      // This looks up the process-wide client at the time of the stop, so it reports through the
      // latest one installed.
      capture_fatal(message);
      if (previous != nullptr) previous();
      // A terminate handler must not return; this covers a previous handler that is absent or does
      // return.
      std::abort();
    });
  }
  return ReportingGuard(std::move(client));
}

bool reporting_enabled() { return g_client_enabled.load(std::memory_order_acquire); }

std::shared_ptr<ReportingClient> reporting_client() {
  std::lock_guard lock(g_client_mutex);
  return g_client;
}

void capture_fatal(std::string_view message) {
  auto client = reporting_client();
  if (!client || !client->enabled()) return;
  client->capture_stop(message);
  // Capturing only queues the report. Without this wait the process could end before the thread
  // has sent it.
  client->flush(client->options().shutdown_timeout);
}

// --- logging sink ----------------------------------------------------------------

std::shared_ptr<RequestScope> ReportingSink::scope_for(const log::SpanData* span, const log::SpanData** root) {
  const log::SpanData* top = span;
  while (top != nullptr && top->parent != nullptr) top = top->parent.get();
  if (root != nullptr) *root = top;
  if (top == nullptr) return nullptr;
  std::lock_guard lock(mutex_);
  auto it = bound_.find(top);
  return it == bound_.end() ? nullptr : it->second;
}

// Binds by the address of the root span, replacing an earlier binding. The entry has to go when
// the span ends, or a later span at the same address would be taken for this request.
void ReportingSink::bind(const log::SpanData* root, std::shared_ptr<RequestScope> scope) {
  if (root == nullptr || !scope) return;
  std::lock_guard lock(mutex_);
  bound_[root] = std::move(scope);
}

// Searches by value because the map is keyed by root span and the caller has just the scope.
void ReportingSink::unbind(const RequestScope* scope) {
  std::lock_guard lock(mutex_);
  for (auto it = bound_.begin(); it != bound_.end();) {
    if (it->second.get() == scope) {
      it = bound_.erase(it);
    } else {
      ++it;
    }
  }
}

// Errors are sent as events at once; Info and Warn are kept as breadcrumbs to accompany a later
// event. They go to the request's scope when there is one, so concurrent requests do not mix their
// trails.
void ReportingSink::on_event(const log::EventRecord& record) {
  if (record.level < log::Level::Info) return;
  ReportingClient* client = client_.get();
  if (client == nullptr || !client->enabled()) return;
  auto scope = scope_for(record.span, nullptr);
  if (record.level == log::Level::Error) {
    // Left empty outside a request, where the event uses the client's own trace and the span's id
    // would not belong to it.
    std::string span_id = scope && record.span != nullptr ? hex8(record.span->context.span_id) : std::string();
    client->capture_event(record.level, record.target, record.message, record.fields, scope.get(), span_id);
    return;
  }
  auto crumb = std::make_shared<Breadcrumb>();
  crumb->timestamp = unix_seconds(record.time);
  crumb->level = record.level;
  crumb->category = std::string(record.target);
  crumb->message = std::string(record.message);
  crumb->data.assign(record.fields.begin(), record.fields.end());
  if (scope) {
    scope->add_breadcrumb(std::move(crumb));
  } else {
    client->add_breadcrumb(std::move(crumb));
  }
}

// Sorts an ended span three ways: into its request's scope, into pending_ under its root while
// that root is still open, or, for a root outside a request, into a transaction of its own. Spans
// below Info are skipped.
void ReportingSink::on_span_end(const log::SpanData& span) {
  if (span.level < log::Level::Info) return;
  ReportingClient* client = client_.get();
  if (client == nullptr || !client->enabled()) {
    std::lock_guard lock(mutex_);
    bound_.erase(&span);
    return;
  }
  PerfSpan ps;
  ps.span_id = hex8(span.context.span_id);
  ps.op = span.name;
  // A field named "otel.name" replaces the span's name as description, while op keeps the plain
  // name.
  const log::Field* name = span.field("otel.name");
  ps.description = name != nullptr ? name->value : span.name;
  ps.start = unix_seconds(span.start);
  ps.end = std::max(ps.start, now_seconds());
  ps.data = span.fields;
  if (span.parent != nullptr) ps.parent_span_id = hex8(span.parent->context.span_id);

  const log::SpanData* root = nullptr;
  auto scope = scope_for(&span, &root);
  if (scope) {
    if (root == &span) {
      // A bound root span has no parent of its own, so it is hung under the request's span. With
      // root A and child B, B points to A and A points to the scope's span id, which is the id
      // finish gives the transaction.
      ps.parent_span_id = scope->span_id();
      std::lock_guard lock(mutex_);
      bound_.erase(&span);
    }
    scope->add_span(std::move(ps));
    return;
  }
  if (root != &span) {
    std::lock_guard lock(mutex_);
    auto& list = pending_[root];
    // At most 1000 spans are held per root, which bounds the memory a long-running root can take.
    if (list.size() < 1000) list.push_back(std::move(ps));
    return;
  }
  // A root span outside any request: its own transaction, with what ran in it.
  std::vector<PerfSpan> children;
  {
    // The children are taken out before the sampling decision in capture_transaction, so the entry
    // is gone even when the transaction is not sent.
    std::lock_guard lock(mutex_);
    auto it = pending_.find(&span);
    if (it != pending_.end()) {
      children = std::move(it->second);
      pending_.erase(it);
    }
  }
  client->capture_transaction(ps.description, ps.op, text::to_lower_hex(span.context.trace_id),
                              ps.span_id, ps.start, ps.end, std::move(children), span.fields);
}

// Creates the sink for the client installed at this moment; the sink keeps that client even if
// init_reporting later installs another.
std::shared_ptr<ReportingSink> add_reporting_sink() {
  std::shared_ptr<ReportingSink> sink;
  {
    std::lock_guard lock(g_client_mutex);
    if (!g_client || !g_client->enabled()) return nullptr;
    sink = std::make_shared<ReportingSink>(g_client);
    g_sink = sink;
  }
  // Called with g_client_mutex released, so logging code that reaches reporting_client() or
  // reporting_sink() from here does not deadlock.
  log::add_sink(sink);
  return sink;
}

std::shared_ptr<ReportingSink> reporting_sink() {
  std::lock_guard lock(g_client_mutex);
  return g_sink;
}

}  // namespace platform::telemetry
