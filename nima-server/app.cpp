#include "nima-server/app.hpp"

#include <charconv>
#include <cstdlib>

#include "nima-server/envelope.hpp"
#include "nima-server/routes/routes.hpp"
#include "nima-server/trace_layer.hpp"
#include "platform/log/log.hpp"
#include "platform/telemetry/layer.hpp"
#include "platform/telemetry/reporting.hpp"

namespace nima_server {

namespace http = platform::http;
namespace log = platform::log;

std::uint16_t parse_port(const std::vector<std::string>& args) {
  if (args.size() < 2) return kDefaultPort;
  std::string_view s = args[1];
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return kDefaultPort;
  std::uint32_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return kDefaultPort;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65535) return kDefaultPort;
  }
  return static_cast<std::uint16_t>(value);
}

bool has_flag(const std::vector<std::string>& args, std::string_view flag) {
  for (const auto& a : args) {
    if (a == flag) return true;
  }
  return false;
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
  options.head_timeout = options.body_timeout = options.idle_timeout = std::chrono::milliseconds(ms);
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
