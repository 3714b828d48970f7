#include "platform/telemetry/layer.hpp"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/telemetry/reporting.hpp"
#include "platform/text/ascii.hpp"

namespace platform::telemetry {
namespace {

namespace http = platform::http;

// Scopes of the requests in flight; a request object lives for its whole
// chain, so its address is a stable key meanwhile.
class ActiveScopes {
 public:
  void put(const http::Request* req, std::shared_ptr<RequestScope> scope) {
    std::lock_guard lock(mutex_);
    map_[req] = std::move(scope);
  }
  void erase(const http::Request* req) {
    std::lock_guard lock(mutex_);
    map_.erase(req);
  }
  std::shared_ptr<RequestScope> get(const http::Request* req) {
    std::lock_guard lock(mutex_);
    auto it = map_.find(req);
    return it == map_.end() ? nullptr : it->second;
  }

 private:
  std::mutex mutex_;
  std::unordered_map<const http::Request*, std::shared_ptr<RequestScope>> map_;
};

ActiveScopes& active() {
  static ActiveScopes scopes;
  return scopes;
}

RequestContext request_context(const http::Request& req) {
  RequestContext ctx;
  ctx.method = std::string(req.method());
  const std::string* host = req.header("host");  // HTTP/2 requests carry :authority here too
  std::string_view target = req.target();
  if (target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0) {
    ctx.url = std::string(target);
  } else {
    ctx.url = "http://" + (host != nullptr ? *host : std::string("127.0.0.1")) + std::string(target);
  }
  for (const auto& h : req.headers()) {
    if (is_sensitive_header(h.name)) continue;
    auto it = std::find_if(ctx.headers.begin(), ctx.headers.end(),
                           [&](const auto& e) { return text::iequals(e.first, h.name); });
    if (it != ctx.headers.end()) {
      it->second += ", ";
      it->second += h.value;
    } else {
      ctx.headers.emplace_back(h.name, h.value);
    }
  }
  return ctx;
}

// Ends the request's scope however the chain ends.
struct ScopeEnd {
  const http::Request* req;
  std::shared_ptr<RequestScope> scope;
  unsigned status = 0;  // stays 0 when the chain is dropped (the client went away): nothing is sent
  ~ScopeEnd() {
    active().erase(req);
    if (auto sink = reporting_sink()) sink->unbind(scope.get());
    if (status == 0) {
      scope->discard();
    } else {
      scope->finish(status);
    }
  }
};

}  // namespace

namespace {

boost::asio::awaitable<http::Response> report_with(std::shared_ptr<ReportingClient> client, http::Request& req,
                                                   http::Next next) {
  std::string name = std::string(req.method()) + " " + std::string(req.route());
  const std::string* sentry_trace = req.header("sentry-trace");
  std::optional<std::string> trace;
  if (sentry_trace != nullptr) trace = *sentry_trace;
  auto scope = std::make_shared<RequestScope>(client, std::move(name), request_context(req), std::move(trace));
  active().put(&req, scope);
  ScopeEnd end{&req, scope};
  http::Response response;
  try {
    response = co_await next(req);
  } catch (...) {
    end.status = 500;
    throw;
  }
  end.status = response.status;
  co_return response;
}

}  // namespace

// With reporting off the chain goes on as it is, without a frame of its own.
boost::asio::awaitable<http::Response> report_request(http::Request& req, http::Next next) {
  if (!reporting_enabled()) return next(req);
  auto client = reporting_client();
  if (!client || !client->enabled()) return next(req);
  return report_with(std::move(client), req, next);
}

void bind_request_span(const http::Request& req, const std::shared_ptr<log::SpanData>& span) {
  if (!span) return;
  auto scope = active().get(&req);
  if (!scope) return;
  if (auto sink = reporting_sink()) sink->bind(span.get(), std::move(scope));
}

}  // namespace platform::telemetry
