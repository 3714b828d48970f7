#include "nima-server/box_operations.hpp"

#include <utility>

#include "box-client/flow.hpp"

namespace nima_server {

using box_client::BoxClient;
using box_client::BoxMiniItemEntry;

BoxAwaitable<box_client::OAuthTokens> BoxOperations::get_access_token(box_client::OAuthConfig config) const {
  return box_client::oauth::flow::run_local_oauth_flow_with_auto_webbrowser(std::move(config));
}

BoxAwaitable<box_client::OAuthTokens> BoxOperations::refresh_token(box_client::OAuthConfig config,
                                                                   std::string refresh_token) const {
  auto client = std::move(config).build_client();
  if (!client) co_return platform::Failure(std::move(client).error());
  auto exchange = box_client::oauth::exchange_refresh_token(*client, std::move(refresh_token));
  co_return co_await std::move(exchange);
}

BoxAwaitable<std::vector<BoxMiniItemEntry>> BoxOperations::list_root_items(std::string access_token) const {
  const auto folder = BoxClient::new_with_access_token(std::move(access_token)).folder();
  auto listing = folder.list_all_root_items(box_operations::kFolderPageSize);
  co_return co_await std::move(listing);
}

BoxAwaitable<std::vector<BoxMiniItemEntry>> BoxOperations::list_folder_items(std::string access_token,
                                                                             std::string folder_id) const {
  const auto folder = BoxClient::new_with_access_token(std::move(access_token)).folder();
  auto listing = folder.list_all_items(std::move(folder_id), box_operations::kFolderPageSize);
  co_return co_await std::move(listing);
}

}  // namespace nima_server
