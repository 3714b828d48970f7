// Parsers of text that comes from outside the process: the traceparent and
// sentry-trace request headers, the rate-limit answers of the reporting
// service, the DSN and the OTEL_* / SENTRY_* settings. The first byte picks
// the parser; the rest is split at NUL bytes into its inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "nima-server/trace_layer.hpp"
#include "platform/telemetry/common.hpp"
#include "platform/telemetry/otlp.hpp"
#include "platform/telemetry/reporting.hpp"
#include "platform/text/ascii.hpp"
#include "platform/text/utf8.hpp"

namespace {

namespace tel = platform::telemetry;

// The result has exactly `parts` strings, so callers may index in[0] and in[1] without a size
// check. Missing parts are empty and the last one keeps further NUL bytes: with parts = 2,
// "a\0b\0c" gives "a" and "b\0c", while "a" gives "a" and "".
std::vector<std::string> split(std::string_view rest, std::size_t parts) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < parts; ++i) {
    const std::size_t nul = rest.find('\0');
    out.emplace_back(rest.substr(0, nul));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  out.emplace_back(rest);
  return out;
}

// An empty string passes too, so callers that need digits must test the length as well.
bool lower_hex(std::string_view s) {
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

void traceparent(const std::vector<std::string>& in) {
  auto ctx = nima_server::trace_layer::extract_context(&in[0], &in[1]);
  if (!ctx) return;
  // An accepted header must give a valid, remote context with no flag but the lowest bit, and the
  // second input must come through unchanged as its trace state.
  if (!ctx->valid() || !ctx->remote || ctx->flags > 1 || ctx->trace_state != in[1]) std::abort();
  // The canonical form of what was read reads back the same.
  const std::string canonical = "00-" + platform::text::to_lower_hex(ctx->trace_id) + "-" +
                                platform::text::to_lower_hex(ctx->span_id) + (ctx->flags ? "-01" : "-00");
  // No trace state is passed, so just ids and flags are compared. The flags are known to be 0 or 1
  // here, so writing "-00" or "-01" loses nothing.
  auto again = nima_server::trace_layer::extract_context(&canonical, nullptr);
  if (!again || again->trace_id != ctx->trace_id || again->span_id != ctx->span_id || again->flags != ctx->flags)
    std::abort();
}

void sentry_trace(const std::vector<std::string>& in) {
  // One client serves every run of the process.
  static auto client = std::make_shared<tel::ReportingClient>(tel::ReportingOptions{});  // reporting off
  tel::RequestScope scope(client, "POST /x", tel::RequestContext{}, in[0]);
  // Whatever the header held, even nothing, the scope must end up with ids of 32 and 16 lowercase
  // hex digits.
  if (scope.trace_id().size() != 32 || !lower_hex(scope.trace_id()) || scope.span_id().size() != 16 ||
      !lower_hex(scope.span_id()))
    std::abort();
  scope.discard();
}

void rate_limits(const std::vector<std::string>& in, std::uint8_t selector) {
  using Clock = tel::RateLimits::Clock;
  tel::RateLimits limits;
  // A fixed time instead of the real clock makes the same input give the same run.
  const Clock::time_point now{std::chrono::hours(24 * 365)};
  // The selector already picked this parser by its remainder modulo 5, and bit 0x10 still varies
  // within that choice: 2 gives status 200, while 17 (0x11, also remainder 2) gives 429.
  const long status = selector & 0x10 ? 429 : 200;
  limits.update(status, in[0], in[1], now);
  for (const char* category : {"error", "transaction", "default"}) {
    (void)limits.limited(category, now);
    (void)limits.limited(category, now + std::chrono::hours(24 * 365 * 100));
  }
  // An answer without limits adds none.
  tel::RateLimits quiet;
  // in[1] stays arbitrary here: with status 200 and an empty first value, the second value alone
  // must not limit anything.
  quiet.update(200, "", in[1], now);
  if (quiet.limited("error", now)) std::abort();
}

void dsn(const std::vector<std::string>& in) {
  auto parsed = tel::parse_dsn(in[0]);
  if (!parsed) {
    // A refusal has to say why.
    if (parsed.error().empty()) std::abort();
    return;
  }
  const tel::Dsn& d = *parsed;
  if (d.scheme != "http" && d.scheme != "https") std::abort();
  // rfind with position 0 tests for a prefix.
  if (d.envelope_url().rfind(d.scheme + "://", 0) != 0) std::abort();
  (void)d.auth_header();
  // Written without its secret, a DSN reads back as itself.
  auto again = tel::parse_dsn(d.to_string());
  // The secret is left out of the text, so it must read back empty while the other fields match.
  if (!again || again->public_key != d.public_key || again->host != d.host || again->port != d.port ||
      again->path != d.path || again->project_id != d.project_id || !again->secret.empty())
    std::abort();
}

void settings(std::string_view rest) {
  // NAME=VALUE pairs separated by NUL bytes.
  std::vector<std::pair<std::string, std::string>> vars;
  // The first '=' splits an item, so "A=b=c" gives A the value "b=c". Items without '=' are
  // dropped.
  while (!rest.empty()) {
    const std::size_t nul = rest.find('\0');
    const std::string_view item = rest.substr(0, nul);
    const std::size_t eq = item.find('=');
    if (eq != std::string_view::npos) vars.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    rest = nul == std::string_view::npos ? std::string_view() : rest.substr(nul + 1);
  }
  // Holds vars by reference, so it must not outlive this call. When a name repeats, its first
  // value wins.
  tel::EnvLookup env = [&vars](std::string_view name) -> std::optional<std::string> {
    for (const auto& [k, v] : vars) {
      if (k == name) return v;
    }
    return std::nullopt;
  };
  if (auto config = tel::otlp_config_from_env(env)) {
    if (config->batch.max_export_batch_size > config->batch.max_queue_size) std::abort();
    // Written as a negated range so that NaN, which fails both comparisons, aborts too.
    if (!(config->sampler.ratio >= 0.0 && config->sampler.ratio <= 1.0)) std::abort();
    // The scheme's letter case is the caller's: "HTTP://" is as good as "http://".
    const std::string head = platform::text::ascii_lowercase(std::string_view(config->endpoint).substr(0, 8));
    if (head.rfind("http://", 0) != 0 && head.rfind("https://", 0) != 0) std::abort();
  }
  if (auto options = tel::reporting_options_from_env(env)) {
    if (options->dsn && options->dsn->scheme.empty()) std::abort();
  }
  const auto sampler = tel::Sampler::parse(env("OTEL_TRACES_SAMPLER"), env("OTEL_TRACES_SAMPLER_ARG"));
  if (!(sampler.ratio >= 0.0 && sampler.ratio <= 1.0)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // data[0] is read below, so one byte must be there; the upper bound limits the cost of a run.
  if (size < 1 || size > 4096) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 5) {
    case 0: traceparent(split(rest, 2)); break;
    case 1: sentry_trace(split(rest, 1)); break;
    case 2: rate_limits(split(rest, 2), data[0]); break;
    case 3: dsn(split(rest, 1)); break;
    case 4: settings(rest); break;
  }
  return 0;
}
