// A folder: its item record, one page of its contents, its whole contents
// by following Box's markers, and the changes (create, rename/move, delete).
#include <unordered_set>

#include "box-client/client.hpp"
#include "box-client/operation_support.hpp"
#include "platform/log/log.hpp"
#include "platform/text/debug.hpp"

namespace box_client {

namespace {

namespace log = platform::log;
namespace asio = boost::asio;
constexpr std::string_view kTarget = "box_client::client::box_folder";
constexpr std::uint32_t kDefaultPageSize = 1000;
constexpr std::string_view kRootFolderId = "0";

std::string folder_url(const BoxClient& client, std::string_view folder_id) {
  std::string url = client.api_base() + "/folders";
  append_id_segment(url, folder_id);
  return url;
}

// `parent`, when given, is entered while the span opens, so it is its child.
asio::awaitable<BoxResult<BoxItemEntry>> get_folder_op(BoxClient client, std::string folder_id,
                                                       const log::Span* parent) {
  log::Span span = detail::open_span(parent, "get_folder", kTarget, {log::display("folder_id", folder_id)});
  auto op = detail::item_request(client, "GET", folder_url(client, folder_id), std::nullopt, span);
  co_return co_await std::move(op);
}

// One page. `parent`, when given, is entered while the page's span opens, so
// the page span is its child.
asio::awaitable<BoxResult<BoxFolderItemsPage>> list_items_op(BoxClient client, std::string folder_id,
                                                             std::optional<std::uint32_t> limit,
                                                             std::optional<std::string> marker,
                                                             const log::Span* parent) {
  const std::string limit_text = debug_optional(limit);
  const std::string marker_text = debug_optional(marker);
  log::Span span = detail::open_span(parent, "list_items", kTarget,
                                     {log::display("folder_id", folder_id), log::display("limit", limit_text),
                                      log::display("marker", marker_text)});
  detail::debug_in(span, kTarget, "fetch items",
                   {log::display("folder_id", folder_id), log::display("limit", limit_text),
                    log::display("marker", marker_text)});
  platform::url::QueryPairs query;
  query.emplace_back("usemarker", "true");
  if (limit) query.emplace_back("limit", std::to_string(*limit));
  if (marker) query.emplace_back("marker", std::move(*marker));
  auto op = detail::record_request<BoxFolderItemsPage>(client, "GET", folder_url(client, folder_id) + "/items",
                                                      std::move(query), std::nullopt, span);
  co_return co_await std::move(op);
}

// The paging loop of the whole-folder listings. It ends where Box's markers
// end (none, or an empty one). A marker it has already sent or the client's
// page cap stops it (WARN) with an `InvalidResponse` error that says why: a
// listing cut short is never a success. The first failing page ends it with
// that page's error alone.
asio::awaitable<BoxResult<std::vector<BoxMiniItemEntry>>> collect_all_items(BoxClient client, std::string folder_id,
                                                                            std::optional<std::uint32_t> limit,
                                                                            const log::Span& listing) {
  const std::uint32_t page_size = limit.value_or(kDefaultPageSize);
  std::optional<std::string> marker;
  std::vector<BoxMiniItemEntry> entries;
  std::unordered_set<std::string> sent;
  std::uint32_t pages = 0;
  for (;;) {
    auto op = list_items_op(client, folder_id, page_size, marker, &listing);
    auto page = co_await std::move(op);
    if (!page) co_return platform::Failure(std::move(page).error());
    ++pages;
    auto& p = page.value();
    if (entries.empty()) {
      entries = std::move(p.entries);
    } else {
      entries.insert(entries.end(), std::make_move_iterator(p.entries.begin()),
                     std::make_move_iterator(p.entries.end()));
    }
    if (!p.next_marker || p.next_marker->empty()) co_return std::move(entries);
    std::string_view reason;
    std::string message;
    if (sent.contains(*p.next_marker)) {
      reason = "repeated marker";
      message = "folder listing stopped: Box sent a page marker again after " + std::to_string(pages) +
                " pages (" + std::to_string(entries.size()) + " items read), so the listing would never end";
    } else if (pages >= client.max_pages()) {
      reason = "page cap";
      message = "folder listing stopped: Box had not sent the last page after " + std::to_string(pages) +
                " pages (" + std::to_string(entries.size()) + " items read)";
    }
    if (!reason.empty()) {
      auto entered = listing.enter();
      log::warn(kTarget, "folder listing stopped by a paging guard", {log::display("reason", reason)});
      co_return platform::Failure(BoxClientError(BoxClientError::InvalidResponse{std::move(message), {}}));
    }
    sent.insert(*p.next_marker);
    marker = std::move(p.next_marker);
  }
}

asio::awaitable<BoxResult<std::vector<BoxMiniItemEntry>>> list_all_items_op(BoxClient client, std::string folder_id,
                                                                            std::optional<std::uint32_t> limit) {
  log::Span span("list_all_items", log::Level::Info, kTarget,
                 {log::display("folder_id", folder_id), log::display("limit", debug_optional(limit))});
  auto op = collect_all_items(std::move(client), std::move(folder_id), limit, span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<std::vector<BoxMiniItemEntry>>> list_all_root_items_op(BoxClient client,
                                                                                 std::optional<std::uint32_t> limit) {
  log::Span span("list_all_root_items", log::Level::Info, kTarget, {log::display("limit", debug_optional(limit))});
  auto op = collect_all_items(std::move(client), std::string(kRootFolderId), limit, span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<BoxItemEntry>> create_folder_op(BoxClient client, std::string name,
                                                          std::string parent_id) {
  log::Span span("create_folder", log::Level::Info, kTarget, {log::display("parent_id", parent_id)});
  nlohmann::json body{{"name", std::move(name)}, {"parent", nlohmann::json{{"id", std::move(parent_id)}}}};
  auto op = detail::item_request(client, "POST", client.api_base() + "/folders", json_body(body), span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<BoxItemEntry>> update_folder_op(BoxClient client, std::string folder_id,
                                                          BoxItemUpdate changes) {
  log::Span span("update_folder", log::Level::Info, kTarget, {log::display("folder_id", folder_id)});
  std::optional<nlohmann::json> body = detail::update_body(changes);
  if (!body) {
    auto op = get_folder_op(std::move(client), std::move(folder_id), &span);
    co_return co_await std::move(op);
  }
  auto op = detail::item_request(client, "PUT", folder_url(client, folder_id), json_body(*body), span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<std::monostate>> delete_folder_op(BoxClient client, std::string folder_id,
                                                            bool recursive) {
  log::Span span("delete_folder", log::Level::Info, kTarget,
                 {log::boolean("recursive", recursive), log::display("folder_id", folder_id)});
  platform::url::QueryPairs query;
  if (recursive) query.emplace_back("recursive", "true");
  auto op = delete_item(client, folder_url(client, folder_id), std::move(query));
  auto result = co_await std::move(op);
  auto entered = span.enter();
  co_return result;
}

}  // namespace

asio::awaitable<BoxResult<BoxItemEntry>> BoxFolder::get_folder(std::string folder_id) const {
  return get_folder_op(client_, std::move(folder_id), nullptr);
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxFolder::create_folder(std::string name, std::string parent_id) const {
  return create_folder_op(client_, std::move(name), std::move(parent_id));
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxFolder::update_folder(std::string folder_id,
                                                                  BoxItemUpdate changes) const {
  return update_folder_op(client_, std::move(folder_id), std::move(changes));
}

asio::awaitable<BoxResult<std::monostate>> BoxFolder::delete_folder(std::string folder_id, bool recursive) const {
  return delete_folder_op(client_, std::move(folder_id), recursive);
}

asio::awaitable<BoxResult<BoxFolderItemsPage>> BoxFolder::list_items(std::string folder_id,
                                                                     std::optional<std::uint32_t> limit,
                                                                     std::optional<std::string> marker) const {
  return list_items_op(client_, std::move(folder_id), limit, std::move(marker), nullptr);
}

asio::awaitable<BoxResult<std::vector<BoxMiniItemEntry>>> BoxFolder::list_all_items(
    std::string folder_id, std::optional<std::uint32_t> limit) const {
  return list_all_items_op(client_, std::move(folder_id), limit);
}

asio::awaitable<BoxResult<std::vector<BoxMiniItemEntry>>> BoxFolder::list_all_root_items(
    std::optional<std::uint32_t> limit) const {
  return list_all_root_items_op(client_, limit);
}

}  // namespace box_client
