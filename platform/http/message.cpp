/*
 * Splits a request target into path and query, finds headers and path parameters by linear scan,
 * reads a request body under a size limit and builds responses. The split is kept as offsets into
 * the stored target, which the inline accessors turn into views. Lookups return pointers into the
 * object's own vectors, so adding or removing entries can invalidate them.
 */
#include "platform/http/message.hpp"

#include <charconv>

#include "platform/text/ascii.hpp"

namespace platform::http {

Request Request::make(std::string method, std::string target, std::vector<Header> headers,
                      std::string body) {
  Request r;
  r.set_line(std::move(method), std::move(target));
  r.headers_ = std::move(headers);
  r.body_ = std::move(body);
  r.body_complete_ = true;
  return r;
}

void Request::set_line(std::string method, std::string target) {
  method_ = std::move(method);
  target_ = std::move(target);
  std::string_view t = target_;
  std::size_t start = 0;
  // Absolute form: skip "scheme://authority".
  if (!t.empty() && t[0] != '/') {
    const auto scheme_end = t.find("://");
    if (scheme_end != std::string_view::npos && t.find_first_of("/?") > scheme_end) {
      const auto auth_end = t.find_first_of("/?", scheme_end + 3);
      start = auth_end == std::string_view::npos ? t.size() : auth_end;
    }
  }
  const auto q = t.find('?', start);
  const std::size_t path_end = q == std::string_view::npos ? t.size() : q;
  path_off_ = start;
  path_len_ = path_end - start;
  has_query_ = q != std::string_view::npos;
  query_off_ = has_query_ ? q + 1 : t.size();
  query_len_ = has_query_ ? t.size() - q - 1 : 0;
}

const std::string* Request::header(std::string_view name) const {
  for (const auto& h : headers_) {
    if (text::iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

const std::string* Request::param(std::string_view name) const {
  for (const auto& [k, v] : params_) {
    if (k == name) return &v;
  }
  return nullptr;
}

boost::asio::awaitable<BodyResult> Request::read_body() {
  if (body_complete_) co_return BodyResult::success();
  // A declared length beyond the limit is refused before a byte is read.
  if (const std::string* declared = header("content-length")) {
    std::uint64_t length = 0;
    const char* end = declared->data() + declared->size();
    const auto [ptr, ec] = std::from_chars(declared->data(), end, length);
    // A fully numeric value above the limit fails here, as does one too large for 64 bits; other
    // malformed values fall through, leaving read_all to enforce the limit.
    if ((ec == std::errc() && ptr == end && length > body_limit_) || ec == std::errc::result_out_of_range) {
      co_return platform::Failure(BodyError::exceeded(body_limit_));
    }
  }
  if (source_ == nullptr) {
    body_complete_ = true;
    co_return BodyResult::success();
  }
  auto result = co_await source_->read_all(body_, body_limit_);
  if (!result) co_return result;
  body_complete_ = true;
  co_return BodyResult::success();
}

void Response::set_header(std::string_view name, std::string value) {
  bool placed = false;
  for (auto it = headers.begin(); it != headers.end();) {
    if (text::iequals(it->name, name)) {
      // The first match keeps its position and takes the value; later ones are erased. Erase
      // returns the next iterator, so that branch must not advance.
      if (!placed) {
        it->value = std::move(value);
        placed = true;
        ++it;
      } else {
        it = headers.erase(it);
      }
    } else {
      ++it;
    }
  }
  if (!placed) headers.push_back(Header{std::string(name), std::move(value)});
}

const std::string* Response::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (text::iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}

Response Response::text(unsigned status, std::string body) {
  Response r(status, std::move(body));
  r.headers.push_back(Header{"content-type", "text/plain; charset=utf-8"});
  return r;
}

Response Response::json(std::string body) {
  Response r(200, std::move(body));
  r.headers.push_back(Header{"content-type", "application/json"});
  return r;
}

}  // namespace platform::http
