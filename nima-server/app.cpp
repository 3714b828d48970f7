#include "nima-server/app.hpp"

#include <charconv>
#include <cstdlib>
#include <optional>

#include "nima-server/envelope.hpp"
#include "nima-server/routes/routes.hpp"
#include "nima-server/trace_layer.hpp"
#include "platform/log/log.hpp"
#include "platform/telemetry/layer.hpp"
#include "platform/telemetry/reporting.hpp"

namespace nima_server {

namespace http = platform::http;
namespace log = platform::log;

namespace {

// An optional "+" and one or more decimal digits, at most 65535.
std::optional<std::uint16_t> read_port(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

bool is_flag(std::string_view arg) { return arg == kTarnFlag || arg == kBoxFlag; }

}  // namespace

std::uint16_t parse_port(const std::vector<std::string>& args) {
  if (args.size() < 2) return kDefaultPort;
  return read_port(args[1]).value_or(kDefaultPort);
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  for (const auto& a : args) {
    if (a == flag) return true;
  }
  return false;
}

std::vector<std::string> argument_warnings(const std::vector<std::string>& args) {
  std::vector<std::string> warnings;
  const std::uint16_t chosen = parse_port(args);
  const std::string port = chosen == 0 ? "a port the system chooses" : std::to_string(chosen);
  const std::string flags = std::string(kTarnFlag) + ", " + std::string(kBoxFlag);
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (is_flag(arg) || (i == 1 && read_port(arg))) continue;
    std::string reason;
    if (i == 1) {
      reason = "not a port (0 to 65535) or a known flag (" + flags + "); listening on " + port;
    } else if (read_port(arg)) {
      reason = "only the first argument is read as the port; listening on " + port;
    } else {
      reason = "not a known flag (" + flags + "); starting without it";
    }
    warnings.push_back("ignoring argument " + log::quote(arg) + ": " + reason);
  }
  return warnings;
}

void stop(const std::string& message) {
  log::write_stderr_line(message);
  platform::telemetry::capture_fatal(message);
  std::_Exit(1);
}

bool test_fault(std::string_view where) {
  const char* v = std::getenv("NIMA_SERVER_TEST_FAULT");
  return v != nullptr && where == v;
}

void apply_test_timeouts(http::ServerOptions& options) {
  const char* v = std::getenv("NIMA_SERVER_TEST_TIMEOUT_MS");
  if (v == nullptr) return;
  const std::string_view text(v);
  unsigned ms = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (ec != std::errc() || end != text.data() + text.size() || ms == 0) return;
  options.head_timeout = options.body_timeout = options.send_timeout = options.idle_timeout =
      std::chrono::milliseconds(ms);
}

void register_api_routes(http::Router& api, const std::shared_ptr<const AppState>& state) {
  routes::register_all(api, state);
}

http::Router build_router(const std::shared_ptr<const AppState>& state, const auth::AuthNonce& nonce) {
  http::Router api;
  register_api_routes(api, state);
  api.route_layer([nonce](http::Request& req, http::Next next) -> boost::asio::awaitable<http::Response> {
    if (!auth::bearer_matches(req.header("authorization"), *nonce)) {
      {
        auto entered = trace_layer::enter_request_span(req);
        log::warn("nima_server::auth", auth::kRejectedMessage);
      }
      co_return http::Response::text(401, "unauthorized");
    }
    co_return co_await next(req);
  });
  api.layer(trace_layer::trace_request);

  http::Router app;
  app.route("/health", "POST", routes::health);
  app.merge(std::move(api));
  app.layer(platform::telemetry::report_request);
  return app;
}

}  // namespace nima_server
