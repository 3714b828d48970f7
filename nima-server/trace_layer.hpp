// The "http.request" span around every API request, joined to the caller's
// W3C trace context when it sends one.
#pragma once

#include <optional>
#include <string>

#include "platform/http/router.hpp"
#include "platform/log/log.hpp"

namespace nima_server::trace_layer {

// Parses `traceparent` (and carries `tracestate` along); nullopt when missing
// or malformed.
std::optional<platform::log::TraceContext> extract_context(const std::string* traceparent,
                                                           const std::string* tracestate);

// The layer itself.
boost::asio::awaitable<platform::http::Response> trace_request(platform::http::Request& req,
                                                               platform::http::Next next);

// Enters the request's span on the calling thread (no-op when the request has
// none). Code running on the request's task calls this around each stretch of
// work between suspensions, so its events carry the request span.
platform::log::Span::Entered enter_request_span(const platform::http::Request& req);

// A span of level Info opened inside the request's span (on its own when
// the request has none).
platform::log::Span open_child_span(const platform::http::Request& req, std::string_view name,
                                    std::string_view target, std::vector<platform::log::Field> fields);

}  // namespace nima_server::trace_layer
