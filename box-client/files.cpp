// The file handle: read, download, change (rename, move, lock, share) and
// delete one file. Every change is a PUT of the file with a JSON body.
#include "box-client/client.hpp"
#include "box-client/operation_support.hpp"
#include "platform/log/log.hpp"

namespace box_client {

namespace {

namespace log = platform::log;
namespace asio = boost::asio;
using nlohmann::json;
constexpr std::string_view kTarget = "box_client::client::box_file";

std::string file_url(const BoxClient& client, std::string_view file_id) {
  std::string url = client.api_base() + "/files";
  append_id_segment(url, file_id);
  return url;
}

log::Span file_span(std::string_view name, std::string_view file_id) {
  return log::Span(name, log::Level::Info, kTarget, {log::display("file_id", file_id)});
}

// `parent`, when given, is entered while the span opens, so it is its child.
asio::awaitable<BoxResult<BoxItemEntry>> get_file_op(BoxClient client, std::string file_id,
                                                     const log::Span* parent) {
  log::Span span = detail::open_span(parent, "get_file", kTarget, {log::display("file_id", file_id)});
  auto op = detail::item_request(client, "GET", file_url(client, file_id), std::nullopt, span);
  co_return co_await std::move(op);
}

// The five changes: `body` built by the calling operation, `span` its own.
asio::awaitable<BoxResult<BoxItemEntry>> put_file(BoxClient client, std::string file_id, json body,
                                                  const log::Span& span) {
  auto op = detail::item_request(client, "PUT", file_url(client, file_id), json_body(body), span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<BoxDownload>> download_file_op(BoxClient client, std::string file_id) {
  log::Span span = file_span("download_file", file_id);
  std::string url = file_url(client, file_id) + "/content";
  auto op = download_content(client, std::move(url));
  auto result = co_await std::move(op);
  auto entered = span.enter();
  co_return result;
}

asio::awaitable<BoxResult<std::monostate>> delete_file_op(BoxClient client, std::string file_id) {
  log::Span span = file_span("delete_file", file_id);
  auto op = delete_item(client, file_url(client, file_id));
  auto result = co_await std::move(op);
  auto entered = span.enter();
  co_return result;
}

asio::awaitable<BoxResult<BoxItemEntry>> update_file_op(BoxClient client, std::string file_id,
                                                        BoxItemUpdate changes) {
  log::Span span = file_span("update_file", file_id);
  std::optional<json> body = detail::update_body(changes);
  if (!body) {
    auto op = get_file_op(std::move(client), std::move(file_id), &span);
    co_return co_await std::move(op);
  }
  auto op = put_file(std::move(client), std::move(file_id), std::move(*body), span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<BoxItemEntry>> lock_file_op(BoxClient client, std::string file_id,
                                                      std::optional<std::string> expires_at,
                                                      std::optional<bool> is_download_prevented) {
  log::Span span("lock_file", log::Level::Info, kTarget,
                 {log::display("expires_at", debug_optional(expires_at)),
                  log::display("is_download_prevented", debug_optional(is_download_prevented)),
                  log::display("file_id", file_id)});
  json lock = json{{"access", "lock"}};
  if (expires_at) lock["expires_at"] = std::move(*expires_at);
  if (is_download_prevented) lock["is_download_prevented"] = *is_download_prevented;
  auto op = put_file(std::move(client), std::move(file_id), json{{"lock", std::move(lock)}}, span);
  co_return co_await std::move(op);
}

// A change that removes something: {"<key>": null}.
asio::awaitable<BoxResult<BoxItemEntry>> remove_op(BoxClient client, std::string file_id, std::string_view span_name,
                                                   std::string key) {
  log::Span span = file_span(span_name, file_id);
  json body = json::object();
  body[key] = nullptr;
  auto op = put_file(std::move(client), std::move(file_id), std::move(body), span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<BoxItemEntry>> set_shared_link_op(BoxClient client, std::string file_id,
                                                            SharedLinkSettings settings) {
  log::Span span = file_span("set_shared_link", file_id);  // the settings are never span fields
  json link = json::object();
  if (settings.access) link["access"] = std::string(to_text(*settings.access));
  if (settings.password) link["password"] = std::move(*settings.password);
  if (settings.can_download) link["permissions"] = json{{"can_download", *settings.can_download}};
  if (settings.unshared_at) link["unshared_at"] = std::move(*settings.unshared_at);
  auto op = put_file(std::move(client), std::move(file_id), json{{"shared_link", std::move(link)}}, span);
  co_return co_await std::move(op);
}

}  // namespace

std::optional<json> detail::update_body(BoxItemUpdate& changes) {
  if (!changes.name && !changes.parent_id) return std::nullopt;
  json body = json::object();
  if (changes.name) body["name"] = std::move(*changes.name);
  if (changes.parent_id) body["parent"] = json{{"id", std::move(*changes.parent_id)}};
  return body;
}

std::string_view to_text(SharedLinkAccess access) {
  switch (access) {
    case SharedLinkAccess::Open: return "open";
    case SharedLinkAccess::Company: return "company";
    case SharedLinkAccess::Collaborators: return "collaborators";
  }
  return "open";
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxFile::get_file(std::string file_id) const {
  return get_file_op(client_, std::move(file_id), nullptr);
}

asio::awaitable<BoxResult<BoxDownload>> BoxFile::download_file(std::string file_id) const {
  return download_file_op(client_, std::move(file_id));
}

asio::awaitable<BoxResult<std::monostate>> BoxFile::delete_file(std::string file_id) const {
  return delete_file_op(client_, std::move(file_id));
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxFile::update_file(std::string file_id, BoxItemUpdate changes) const {
  return update_file_op(client_, std::move(file_id), std::move(changes));
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxFile::lock_file(std::string file_id, std::optional<std::string> expires_at,
                                                            std::optional<bool> is_download_prevented) const {
  return lock_file_op(client_, std::move(file_id), std::move(expires_at), is_download_prevented);
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxFile::unlock_file(std::string file_id) const {
  return remove_op(client_, std::move(file_id), "unlock_file", "lock");
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxFile::set_shared_link(std::string file_id,
                                                                  SharedLinkSettings settings) const {
  return set_shared_link_op(client_, std::move(file_id), std::move(settings));
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxFile::remove_shared_link(std::string file_id) const {
  return remove_op(client_, std::move(file_id), "remove_shared_link", "shared_link");
}

}  // namespace box_client
