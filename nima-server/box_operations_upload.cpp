// The Box work of the upload and preflight routes.
#include <utility>

#include "nima-server/box_operations.hpp"

namespace nima_server {

using box_client::BoxClient;

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::upload_file(std::string access_token, std::string folder_id,
                                                                  std::string file_name,
                                                                  std::shared_ptr<const std::string> content) const {
  const auto upload = BoxClient::new_with_access_token(std::move(access_token)).upload();
  auto op = upload.upload_file(std::move(folder_id), std::move(file_name), std::move(content));
  co_return co_await std::move(op);
}

BoxAwaitable<box_client::BoxItemEntry> BoxOperations::upload_file_version(
    std::string access_token, std::string file_id, std::string file_name,
    std::shared_ptr<const std::string> content) const {
  const auto upload = BoxClient::new_with_access_token(std::move(access_token)).upload();
  auto op = upload.upload_file_version(std::move(file_id), std::move(file_name), std::move(content));
  co_return co_await std::move(op);
}

BoxAwaitable<std::optional<box_client::PreflightConflict>> BoxOperations::preflight_upload(
    std::string access_token, std::string folder_id, std::string file_name, std::uint64_t file_size) const {
  const auto upload = BoxClient::new_with_access_token(std::move(access_token)).upload();
  auto op = upload.preflight_check(std::move(folder_id), std::move(file_name), file_size);
  co_return co_await std::move(op);
}

BoxAwaitable<std::monostate> BoxOperations::preflight_version(std::string access_token, std::string file_id,
                                                              std::uint64_t file_size) const {
  const auto upload = BoxClient::new_with_access_token(std::move(access_token)).upload();
  auto op = upload.preflight_check_file_version(std::move(file_id), file_size);
  co_return co_await std::move(op);
}

}  // namespace nima_server
