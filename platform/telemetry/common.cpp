#include "platform/telemetry/common.hpp"

#include <pthread.h>

#include <cstdlib>

#include <curl/curl.h>

#include "platform/http_client/curl_init.hpp"
#include "platform/text/ascii.hpp"

namespace platform::telemetry {

std::optional<std::string> process_env(std::string_view name) {
  std::string key(name);
  const char* v = std::getenv(key.c_str());
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

namespace detail {
namespace {

void global_init() { platform::http_client::ensure_curl_initialised(); }

size_t discard_body(char*, size_t size, size_t nmemb, void*) { return size * nmemb; }

size_t read_header(char* data, size_t size, size_t nmemb, void* user) {
  auto* result = static_cast<PostResult*>(user);
  std::string_view line(data, size * nmemb);
  if (text::istarts_with(line, "retry-after:")) {
    result->retry_after = std::string(text::trim_blanks_and_line_end(line.substr(12)));
  } else if (text::istarts_with(line, "x-sentry-rate-limits:")) {
    result->rate_limits = std::string(text::trim_blanks_and_line_end(line.substr(21)));
  }
  return size * nmemb;
}

}  // namespace

HttpPoster::HttpPoster() {
  global_init();
  curl_ = curl_easy_init();
}

HttpPoster::~HttpPoster() {
  if (curl_ != nullptr) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

PostResult HttpPoster::post(const std::string& url, const std::vector<std::string>& headers, std::string_view body,
                            std::chrono::milliseconds timeout) {
  PostResult result;
  auto* curl = static_cast<CURL*>(curl_);
  if (curl == nullptr) {
    result.error = "libcurl could not be initialised";
    return result;
  }
  curl_easy_reset(curl);
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  // No "Expect: 100-continue" round trip for larger bodies.
  list = curl_slist_append(list, "Expect:");
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count() > 0 ? timeout.count() : 1));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard_body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_header);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  CURLcode rc = curl_easy_perform(curl);
  if (rc != CURLE_OK) {
    result.error = errbuf[0] != '\0' ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
  } else {
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  }
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(list);
  return result;
}

void set_thread_name(std::string_view name) {
  char buf[16] = {0};
  std::size_t n = name.size() < 15 ? name.size() : 15;
  name.copy(buf, n);
  pthread_setname_np(pthread_self(), buf);
}

}  // namespace detail
}  // namespace platform::telemetry
