// The Box operations of the Box routes (`BoxOperations`). The service holds
// one only with --enable-box-integration, so its presence is what enables the
// Box routes; it keeps no data. Each operation builds its own `BoxClient`
// from the access token it is given and makes one Box client call, so a
// route may run it a second time with a refreshed token. Nothing is kept
// between calls. (Its log target keeps its earlier name,
// "nima_server::box_state".)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "box-client/client.hpp"
#include "box-client/oauth.hpp"

namespace nima_server {

namespace box_operations {
inline constexpr std::string_view kTarget = "nima_server::box_state";
// The page size of the folder listings.
inline constexpr std::uint32_t kFolderPageSize = 100;
}  // namespace box_operations

template <class T>
using BoxAwaitable = boost::asio::awaitable<box_client::BoxResult<T>>;

struct BoxOperations {
  // The browser sign-in with `config` (the request's client, the default
  // endpoints). Not a coroutine: the sign-in's span opens at the call, inside
  // the span current then.
  BoxAwaitable<box_client::OAuthTokens> get_access_token(box_client::OAuthConfig config) const;
  // One refresh-token exchange at the token endpoint of `config`; no retry.
  BoxAwaitable<box_client::OAuthTokens> refresh_token(box_client::OAuthConfig config, std::string refresh_token) const;

  // Every item of the root folder, in Box's order, fetched in pages of 100.
  BoxAwaitable<std::vector<box_client::BoxMiniItemEntry>> list_root_items(std::string access_token) const;
  // Every item of a folder, likewise; the id goes to Box unchanged.
  BoxAwaitable<std::vector<box_client::BoxMiniItemEntry>> list_folder_items(std::string access_token,
                                                                            std::string folder_id) const;

  // The user the token belongs to.
  BoxAwaitable<box_client::BoxUser> get_me(std::string access_token) const;
  // One page of a search of the user's own content; only files and folders
  // are kept, Box's total_count stays as sent.
  BoxAwaitable<box_client::BoxSearchItemsPage> search(std::string access_token, std::string query,
                                                      std::optional<std::uint32_t> limit,
                                                      std::optional<std::uint32_t> offset) const;
  BoxAwaitable<box_client::BoxItemEntry> get_file(std::string access_token, std::string file_id) const;
  // The whole history and the file record, fetched at once; the current
  // version in front (total_count one more) when the record names it. A
  // failed record leaves the history alone (WARN); a failed history fails.
  BoxAwaitable<box_client::BoxFileVersionHistory> list_file_versions(std::string access_token,
                                                                     std::string file_id) const;
  BoxAwaitable<box_client::BoxDownload> download_file(std::string access_token, std::string file_id) const;
  BoxAwaitable<box_client::BoxDownload> download_file_version(std::string access_token, std::string file_id,
                                                              std::string version_id) const;

  BoxAwaitable<std::monostate> delete_file(std::string access_token, std::string file_id) const;
  BoxAwaitable<std::monostate> delete_folder(std::string access_token, std::string folder_id, bool recursive) const;
  // With nothing to change, the item as read.
  BoxAwaitable<box_client::BoxItemEntry> update_file(std::string access_token, std::string file_id,
                                                     box_client::BoxItemUpdate changes) const;
  BoxAwaitable<box_client::BoxItemEntry> update_folder(std::string access_token, std::string folder_id,
                                                       box_client::BoxItemUpdate changes) const;
  BoxAwaitable<box_client::BoxItemEntry> create_folder(std::string access_token, std::string name,
                                                       std::string parent_id) const;
  BoxAwaitable<box_client::BoxItemEntry> lock_file(std::string access_token, std::string file_id,
                                                   std::optional<std::string> expires_at,
                                                   std::optional<bool> is_download_prevented) const;
  BoxAwaitable<box_client::BoxItemEntry> unlock_file(std::string access_token, std::string file_id) const;
  BoxAwaitable<box_client::BoxItemEntry> set_shared_link(std::string access_token, std::string file_id,
                                                         box_client::SharedLinkSettings settings) const;
  BoxAwaitable<box_client::BoxItemEntry> remove_shared_link(std::string access_token, std::string file_id) const;

  // A new file, or a new version of a file, with the decoded content held
  // once per request (each run copies it once into its request).
  BoxAwaitable<box_client::BoxItemEntry> upload_file(std::string access_token, std::string folder_id,
                                                     std::string file_name,
                                                     std::shared_ptr<const std::string> content) const;
  BoxAwaitable<box_client::BoxItemEntry> upload_file_version(std::string access_token, std::string file_id,
                                                             std::string file_name,
                                                             std::shared_ptr<const std::string> content) const;
  // Whether Box would take the upload: none, or the file holding the name.
  BoxAwaitable<std::optional<box_client::PreflightConflict>> preflight_upload(std::string access_token,
                                                                              std::string folder_id,
                                                                              std::string file_name,
                                                                              std::uint64_t file_size) const;
  BoxAwaitable<std::monostate> preflight_version(std::string access_token, std::string file_id,
                                                 std::uint64_t file_size) const;
};

}  // namespace nima_server
