/*
 * Builds the client and carries its requests to Box and back. The factories turn endpoints or
 * settings into one HTTP client, and the accessors hand each handle a copy of the BoxClient. send
 * adds the token and gives back any status as a Reply, so callers such as download_content and
 * delete_item judge the status themselves and turn a failure into a BoxClientError. The coroutines
 * here start when awaited and reach the client by pointer or reference, so it must outlive them.
 */
#include "box-client/client.hpp"

#include "box-client/endpoints.hpp"
#include "box-client/operation_support.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"

namespace box_client {

namespace {

namespace log = platform::log;
namespace asio = boost::asio;
constexpr std::string_view kTarget = "box_client::client";

platform::http_client::Options http_options(const ClientSettings& settings) {
  platform::http_client::Options o;
  o.default_headers = {{"Accept", "*/*"}};
  o.max_redirects = 10;
  o.redirect_to_http = settings.redirect_to_http;
  o.redirect_loopback_only = settings.redirect_loopback_only;
  o.connect_timeout = settings.connect_timeout;
  o.stall_timeout = settings.stall_timeout;
  o.max_body_bytes = settings.max_body_bytes;
  return o;
}

// The span and DEBUG event of a handle accessor.
template <class Handle>
Handle make_handle(const BoxClient& client, std::string_view span_name, std::string_view message) {
  // The event must be logged while the span is entered to be recorded inside it; the span and its
  // guard end when the handle is returned.
  log::Span span(span_name, log::Level::Info, kTarget, {});
  auto entered = span.enter();
  log::debug(kTarget, message);
  return Handle(client);
}

}  // namespace

// settings has lost its two base strings by the time http_options reads it, since members are
// initialised in declaration order, http_ last. That works because http_options reads only the
// flags, timeouts and body cap; a base address used there would come out moved from.
BoxClient::BoxClient(std::string access_token, ClientSettings settings)
    : access_token_(std::move(access_token)),
      api_base_(std::move(settings.api_base)),
      upload_base_(std::move(settings.upload_base)),
      max_pages_(settings.max_pages),
      max_download_bytes_(settings.max_download_bytes),
      http_(http_options(settings)) {}

BoxClient BoxClient::with_settings(std::string access_token, ClientSettings settings) {
  // The bases go into the span before settings is moved away below; the token is not among the
  // fields.
  log::Span span("new_with_access_token", log::Level::Info, kTarget,
                 {log::display("api_base", settings.api_base), log::display("upload_base", settings.upload_base)});
  auto entered = span.enter();
  return BoxClient(std::move(access_token), std::move(settings));
}

BoxClient BoxClient::new_with_access_token(std::string access_token) {
  const endpoints::Endpoints& e = endpoints::current();
  ClientSettings settings;
  settings.api_base = e.api_base;
  settings.upload_base = e.upload_base;
  // Overridden REST endpoints allow redirects to plain http and at the same time confine redirects
  // to this machine, so both flags follow one value.
  settings.redirect_to_http = e.rest_overridden;
  settings.redirect_loopback_only = e.rest_overridden;
  // An absent override keeps the default of ClientSettings, for instance 10000 pages.
  if (e.max_pages) settings.max_pages = *e.max_pages;
  if (e.connect_timeout) settings.connect_timeout = *e.connect_timeout;
  if (e.stall_timeout) settings.stall_timeout = *e.stall_timeout;
  return with_settings(std::move(access_token), std::move(settings));
}

BoxFolder BoxClient::folder() const { return make_handle<BoxFolder>(*this, "folder", "creating BoxFolder handle"); }
BoxFile BoxClient::file() const { return make_handle<BoxFile>(*this, "file", "creating BoxFile handle"); }
BoxFileVersion BoxClient::file_version() const {
  return make_handle<BoxFileVersion>(*this, "file_version", "creating BoxFileVersion handle");
}
BoxSearch BoxClient::search() const { return make_handle<BoxSearch>(*this, "search", "creating BoxSearch handle"); }
BoxUpload BoxClient::upload() const { return make_handle<BoxUpload>(*this, "upload", "creating BoxUpload handle"); }
BoxUserHandle BoxClient::user() const {
  return make_handle<BoxUserHandle>(*this, "user", "creating BoxUser handle");
}

// Adds the slash itself, so url must not end in one: "a/b" after ".../folders" gives
// ".../folders/a%2Fb".
void append_id_segment(std::string& url, std::string_view id) {
  url.push_back('/');
  platform::url::append_path_segment(url, id);
}

boost::asio::awaitable<BoxResult<BoxClient::Reply>> BoxClient::send(std::string method, std::string url,
                                                                    platform::url::QueryPairs query,
                                                                    std::optional<std::string> json_body,
                                                                    SendOptions options) const {
  platform::http_client::Request request;
  request.method = std::move(method);
  request.url = std::move(url);
  // url must come without a query of its own, because the question mark is added here, and only
  // when there are pairs.
  if (!query.empty()) {
    request.url.push_back('?');
    request.url += platform::url::form_encode_pairs(query);
  }
  request.headers.push_back({"Authorization", "Bearer " + access_token_, /*sensitive=*/true});
  if (json_body) {
    request.headers.push_back({"Content-Type", options.content_type ? std::move(*options.content_type)
                                                                     : std::string("application/json")});
    request.body = std::move(*json_body);
  }
  request.max_body_bytes = options.max_body_bytes;
  request.body_on_failure_only = options.body_on_failure_only;
  request.stream_success_body = options.stream_success_body;
  auto op = http_.send(std::move(request));
  platform::http_client::Outcome outcome = co_await std::move(op);
  // Fails only when the HTTP client brought back no reply; a 404 or 500 goes on as a normal Reply.
  if (!outcome) co_return platform::Failure(BoxClientError(std::move(outcome.error())));
  Reply reply{outcome->status, std::move(outcome->body), std::move(outcome->stream), std::nullopt};
  // Only the form in seconds is taken; a date in Retry-After holds other characters and leaves the
  // wait empty. Nine digits at most, up to 999999999, fit the result of std::stoull, so the
  // conversion can't throw.
  if (auto wait = outcome->header("Retry-After"); wait && !wait->empty() && wait->size() <= 9 &&
                                                  wait->find_first_not_of("0123456789") == std::string_view::npos) {
    reply.retry_after_seconds = std::stoull(std::string(*wait));
  }
  co_return reply;
}

asio::awaitable<BoxResult<BoxDownload>> download_content(const BoxClient& client, std::string url,
                                                         platform::url::QueryPairs query) {
  SendOptions options;
  options.max_body_bytes = client.max_download_bytes();
  options.stream_success_body = true;
  auto op = client.send("GET", std::move(url), std::move(query), std::nullopt, options);
  auto reply = co_await std::move(op);
  if (!reply) {
    BoxClientError error = std::move(reply).error();
    // The HTTP client's cap error is reworded to name the download limit; other errors pass
    // through as they are.
    if (const auto* http = error.http(); http != nullptr && http->body_too_large) {
      co_return platform::Failure(BoxClientError(platform::http_client::Error{
          "download exceeds " + std::to_string(client.max_download_bytes()) + " bytes", true}));
    }
    co_return platform::Failure(std::move(error));
  }
  if (!is_success(reply->status)) {
    co_return platform::Failure(BoxClientError::from_api_response(reply->status, reply->body, reply->retry_after_seconds));
  }
  if (!reply->stream) co_return platform::Failure(BoxClientError(platform::http_client::Error{"no download body"}));
  // Read before the move: a braced list is evaluated left to right, so inside it the stream
  // pointer would already be null.
  const auto length = reply->stream->declared_length();
  co_return BoxDownload{std::move(reply->stream), length};
}

asio::awaitable<BoxResult<std::monostate>> delete_item(const BoxClient& client, std::string url,
                                                       platform::url::QueryPairs query) {
  SendOptions options;
  // A success reply is dropped unread, but a failure still brings its body, which
  // from_api_response needs below.
  options.body_on_failure_only = true;
  auto op = client.send("DELETE", std::move(url), std::move(query), std::nullopt, options);
  auto reply = co_await std::move(op);
  if (!reply) co_return platform::Failure(std::move(reply).error());
  if (!is_success(reply->status)) {
    co_return platform::Failure(BoxClientError::from_api_response(reply->status, reply->body, reply->retry_after_seconds));
  }
  co_return std::monostate{};
}

// A plain function, not a coroutine: it returns the awaitable of record_request, with the client
// and strings moved in and an empty query.
asio::awaitable<BoxResult<BoxItemEntry>> detail::item_request(BoxClient client, std::string method, std::string url,
                                                              std::optional<std::string> body,
                                                              const log::Span& span) {
  return record_request<BoxItemEntry>(std::move(client), std::move(method), std::move(url), {}, std::move(body), span);
}

std::string json_body(const nlohmann::json& body) { return platform::json::dump(body); }

}  // namespace box_client
