// Pieces shared by the trace exporter and the error-reporting client: results,
// environment lookup, a blocking libcurl POST for the background threads,
// and small text helpers.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "platform/result/result.hpp"

namespace platform::telemetry {

// A value or an error text.
template <class T>
using Result = platform::Result<T, std::string>;

// Reads an environment variable; nullopt when unset. Tests pass their own.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;
std::optional<std::string> process_env(std::string_view name);

namespace detail {

// Outcome of one POST.
struct PostResult {
  long status = 0;          // HTTP status, 0 when there was no answer
  std::string error;        // transport error text, empty when an answer came
  std::string retry_after;  // value of Retry-After, if any
  std::string rate_limits;  // value of X-Sentry-Rate-Limits, if any
};

// A libcurl easy handle owned by one background thread; keeps its connection
// between posts.
class HttpPoster {
 public:
  HttpPoster();
  ~HttpPoster();
  HttpPoster(const HttpPoster&) = delete;
  HttpPoster& operator=(const HttpPoster&) = delete;

  // `headers` are whole "Name: value" lines.
  PostResult post(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
                  std::chrono::milliseconds timeout);

 private:
  void* curl_ = nullptr;
};

// Names the calling thread (Linux keeps the first 15 bytes).
void set_thread_name(std::string_view name);

}  // namespace detail
}  // namespace platform::telemetry
