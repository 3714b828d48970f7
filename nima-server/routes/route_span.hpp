// How a route says it has started: in a span of its own opened inside the
// request's, or, for a route without one, in the request's span.
#pragma once

#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "nima-server/trace_layer.hpp"
#include "platform/http/message.hpp"
#include "platform/log/log.hpp"

namespace nima_server::routes {

// Opens the route's span `name` (level Info, inside the request's span) with
// `fields` and logs `started` at level Info in it, with the same fields and
// then `more_fields`. The route's later events enter the returned span.
inline platform::log::Span open_route_span(const platform::http::Request& req, std::string_view name,
                                           std::string_view target, std::vector<platform::log::Field> fields,
                                           std::string_view started,
                                           std::initializer_list<platform::log::Field> more_fields = {}) {
  std::vector<platform::log::Field> started_fields = fields;
  started_fields.insert(started_fields.end(), more_fields.begin(), more_fields.end());
  platform::log::Span span = trace_layer::open_child_span(req, name, target, std::move(fields));
  {
    auto entered = span.enter();
    platform::log::event(platform::log::Level::Info, target, started, started_fields);
  }
  return span;
}

// Logs `started` at level Info with `fields` in the request's span.
inline void log_started_in_request_span(const platform::http::Request& req, std::string_view target,
                                        std::string_view started,
                                        std::initializer_list<platform::log::Field> fields = {}) {
  auto entered = trace_layer::enter_request_span(req);
  platform::log::info(target, started, fields);
}

}  // namespace nima_server::routes
