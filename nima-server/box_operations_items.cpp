// The Box work of the user, search, file, version and folder-change routes:
// each operation builds its own client from the token it is given and makes
// its Box client call (the version list two at once).
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "nima-server/box_operations.hpp"
#include "platform/log/log.hpp"

namespace nima_server {

namespace {

namespace asio = boost::asio;
namespace log = platform::log;
using box_client::BoxClient;

constexpr std::string_view kCurrentVersionMissing =
    "list_file_versions: failed to fetch current file info; returning history only (latest version will be missing "
    "from list)";

// Keeps only files and folders, in Box's order; the total stays Box's.
void keep_files_and_folders(box_client::BoxSearchItemsPage& page) {
  std::erase_if(page.entries, [](const box_client::BoxMiniItemEntry& e) { return e.type != "file" && e.type != "folder"; });
}

// The history with the current version in front (total_count one more),
// or as Box gave it when the record has no current version.
void put_current_version_first(box_client::BoxFileVersionHistory& history, const box_client::BoxItemEntry& file) {
  auto current = box_client::BoxFileVersionFull::from_current_file(file);
  if (!current) return;
  history.entries.insert(history.entries.begin(), std::move(*current));
  ++history.total_count;
}

}  // namespace

BoxAwaitable<box_client::BoxUser> BoxOperations::get_me(std::string access_token) const {
  const auto user = BoxClient::new_with_access_token(std::move(access_token)).user();
  auto op = user.get_me();
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxSearchItemsPage> BoxOperations::search(std::string access_token, std::string query,
                                                                   std::optional<std::uint32_t> limit,
                                                                   std::optional<std::uint32_t> offset) const {
  const auto search = BoxClient::new_with_access_token(std::move(access_token)).search();
  box_client::BoxSearchRequest request;
  request.query = std::move(query);
  request.scope = "user_content";
  request.limit = limit;
  request.offset = offset;
  auto op = search.search_items(std::move(request));
  auto page = co_await std::move(op);
  if (page) keep_files_and_folders(*page);
  co_return page;
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::get_file(std::string access_token, std::string file_id) const {
  const auto file = BoxClient::new_with_access_token(std::move(access_token)).file();
  auto op = file.get_file(std::move(file_id));
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxFileVersionHistory> BoxOperations::list_file_versions(std::string access_token,
                                                                                  std::string file_id) const {
  const BoxClient client = BoxClient::new_with_access_token(std::move(access_token));
  const auto versions = client.file_version();
  const auto file = client.file();
  // Both requests run at once on this task and both finish, whatever the
  // other does: a failure of one cancels nothing.
  auto executor = co_await asio::this_coro::executor;
  auto history_task = asio::co_spawn(executor, versions.list_all_file_versions(file_id, std::nullopt), asio::deferred);
  auto file_task = asio::co_spawn(executor, file.get_file(std::move(file_id)), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(history_task), std::move(file_task));
  auto both = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  auto [order, history_exception, history, file_exception, record] = co_await std::move(both);
  (void)order;
  if (history_exception) std::rethrow_exception(history_exception);
  if (!history) co_return std::move(history);
  if (file_exception) std::rethrow_exception(file_exception);
  if (!record) {
    log::warn(box_operations::kTarget, kCurrentVersionMissing, {log::display("error", record.error().display())});
    co_return std::move(history);
  }
  put_current_version_first(*history, *record);
  co_return std::move(history);
}

BoxAwaitable<box_client::BoxDownload> BoxOperations::download_file(std::string access_token,
                                                                   std::string file_id) const {
  const auto file = BoxClient::new_with_access_token(std::move(access_token)).file();
  auto op = file.download_file(std::move(file_id));
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxDownload> BoxOperations::download_file_version(std::string access_token,
                                                                           std::string file_id,
                                                                           std::string version_id) const {
  const auto versions = BoxClient::new_with_access_token(std::move(access_token)).file_version();
  auto op = versions.download_file_version(std::move(file_id), std::move(version_id));
  co_return co_await std::move(op);
}

BoxAwaitable<std::monostate> BoxOperations::delete_file(std::string access_token, std::string file_id) const {
  const auto file = BoxClient::new_with_access_token(std::move(access_token)).file();
  auto op = file.delete_file(std::move(file_id));
  co_return co_await std::move(op);
}

BoxAwaitable<std::monostate> BoxOperations::delete_folder(std::string access_token, std::string folder_id,
                                                          bool recursive) const {
  const auto folder = BoxClient::new_with_access_token(std::move(access_token)).folder();
  auto op = folder.delete_folder(std::move(folder_id), recursive);
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::update_file(std::string access_token, std::string file_id,
                                                                  box_client::BoxItemUpdate changes) const {
  const auto file = BoxClient::new_with_access_token(std::move(access_token)).file();
  auto op = file.update_file(std::move(file_id), std::move(changes));
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::update_folder(std::string access_token, std::string folder_id,
                                                                    box_client::BoxItemUpdate changes) const {
  const auto folder = BoxClient::new_with_access_token(std::move(access_token)).folder();
  auto op = folder.update_folder(std::move(folder_id), std::move(changes));
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::create_folder(std::string access_token, std::string name,
                                                                    std::string parent_id) const {
  const auto folder = BoxClient::new_with_access_token(std::move(access_token)).folder();
  auto op = folder.create_folder(std::move(name), std::move(parent_id));
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::lock_file(std::string access_token, std::string file_id,
                                                                std::optional<std::string> expires_at,
                                                                std::optional<bool> is_download_prevented) const {
  const auto file = BoxClient::new_with_access_token(std::move(access_token)).file();
  auto op = file.lock_file(std::move(file_id), std::move(expires_at), is_download_prevented);
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::unlock_file(std::string access_token, std::string file_id) const {
  const auto file = BoxClient::new_with_access_token(std::move(access_token)).file();
  auto op = file.unlock_file(std::move(file_id));
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::set_shared_link(std::string access_token, std::string file_id,
                                                                      box_client::SharedLinkSettings settings) const {
  const auto file = BoxClient::new_with_access_token(std::move(access_token)).file();
  auto op = file.set_shared_link(std::move(file_id), std::move(settings));
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::remove_shared_link(std::string access_token,
                                                                         std::string file_id) const {
  const auto file = BoxClient::new_with_access_token(std::move(access_token)).file();
  auto op = file.remove_shared_link(std::move(file_id));
  co_return co_await std::move(op);
}

}  // namespace nima_server
