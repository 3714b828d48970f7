// Reading a route's JSON request record from the request: the content type is
// checked before the body is read, so a refused request never has its body
// looked at.
#pragma once

#include <string>

#include "nima-server/envelope.hpp"
#include "platform/http/message.hpp"
#include "platform/json/body.hpp"
#include "platform/result/result.hpp"

namespace nima_server::routes {

template <class T>
using Extracted = platform::Result<T, platform::json::Refusal>;

// The largest bodies the routes take: the server's default (Box uploads),
// Word documents, texts to check, and small records.
//
// Reading a Word document holds about five times its body at its peak (the
// text and the tree built from it; the paragraphs are written out as they
// are read), and under ten times for a body of nothing but empty paragraphs,
// so a document at the limit takes about 1.3 GB, at most 2.5 GB.
inline constexpr std::size_t kDocumentBodyLimit = std::size_t{256} << 20;
inline constexpr std::size_t kTextBodyLimit = std::size_t{64} << 20;
inline constexpr std::size_t kSearchBodyLimit = std::size_t{16} << 20;
inline constexpr std::size_t kSmallBodyLimit = std::size_t{1} << 20;

// 413 "Failed to buffer the request body: length limit exceeded (this route
// takes at most N bytes)".
platform::json::Refusal body_limit_refusal(std::uint64_t limit);

template <class T>
boost::asio::awaitable<Extracted<T>> extract_json(platform::http::Request& req) {
  const std::string* ct = req.header("content-type");
  if (ct == nullptr || !platform::json::is_json_content_type(*ct)) {
    co_return platform::Failure(platform::json::Refusal{415, std::string(platform::json::kMissingJsonContentType)});
  }
  auto body = co_await req.read_body();
  if (!body && body.error().over_limit()) co_return platform::Failure(body_limit_refusal(*body.error().limit));
  if (!body) co_return platform::Failure(platform::json::buffer_refusal(body.error().message));
  auto result = platform::json::from_text<T>(req.body());
  // The record holds what the route needs now: the body it was read from
  // goes, so a large request is not held twice while it is worked on.
  std::string().swap(req.body());
  if (!result) co_return platform::Failure(platform::json::refusal_of(result.error()));
  co_return std::move(result).value();
}

inline platform::http::Response refusal_response(const platform::json::Refusal& r) {
  return platform::http::Response::text(r.status, r.body);
}

// A quoted, escaped list of texts: ["a", "b\\c"].
std::string debug_list(const std::vector<std::string>& items);

// The reply text of a blocking task that failed.
inline std::string task_panicked_message(const std::string& runtime_text) { return "task panicked: " + runtime_text; }

// The reply of a blocking task that failed: the error envelope with that text.
inline platform::http::Response task_panicked_response(const std::string& runtime_text) {
  return platform::http::Response::json(envelope_error(task_panicked_message(runtime_text)));
}

}  // namespace nima_server::routes
