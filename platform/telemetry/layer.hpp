// The per-request error-reporting layer: every request runs in its own
// reporting scope, forked from the process-wide one, with an "http.server"
// transaction named "<METHOD> <route pattern>" ("GET /box/files/{file_id}").
// Reports made while the request runs carry its method, URL and headers,
// credential headers left out. When reporting is off the layer only passes the
// request on.
//
//   app.layer(platform::telemetry::report_request);
#pragma once

#include <memory>

#include <boost/asio/awaitable.hpp>

#include "platform/http/router.hpp"
#include "platform/log/log.hpp"

namespace platform::telemetry {

boost::asio::awaitable<platform::http::Response> report_request(platform::http::Request& req,
                                                                platform::http::Next next);

// Ties the request's outermost logging span (the request span) to the
// request's reporting scope, so events and spans inside it are reported with
// the request. Called by the layer that opens that span; does nothing when
// the request has no scope.
void bind_request_span(const platform::http::Request& req, const std::shared_ptr<platform::log::SpanData>& span);

}  // namespace platform::telemetry
