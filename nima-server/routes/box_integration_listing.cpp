// GET /box/list-root-items and GET /box/list-folder-items/{folder_id}: every
// item of a folder in one reply, Box's paging hidden from the caller.
#include "nima-server/routes/box_integration.hpp"
#include "nima-server/routes/routes.hpp"

namespace nima_server::routes::box_integration {

namespace http = platform::http;
using box_client::BoxMiniItemEntry;
using box_client::BoxResult;
using records::box_integration::BoxItemsResponse;

namespace {

using Items = std::vector<BoxMiniItemEntry>;

std::string items_reply(std::string_view failure_prefix, BoxResult<Items> result) {
  if (!result) return to_json(error_body<BoxItemsResponse>(failure_prefix, result.error()));
  return to_json(BoxItemsResponse{BoxReplyStatus::Success, std::move(result).value(), std::nullopt});
}

}  // namespace

boost::asio::awaitable<http::Response> list_root_items(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [](const BoxOperations& box, std::string access_token) {
    return box.list_root_items(std::move(access_token));
  };
  auto reply = [](BoxResult<Items> result) { return items_reply("Failed to list root items: ", std::move(result)); };
  auto answer = box_route(req, std::move(state), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> list_folder_items(http::Request& req, std::shared_ptr<const AppState> state) {
  const std::string* param = req.param("folder_id");
  std::string folder_id = param != nullptr ? *param : std::string();
  auto operation = [folder_id = std::move(folder_id)](const BoxOperations& box, std::string access_token) {
    return box.list_folder_items(std::move(access_token), folder_id);
  };
  auto reply = [](BoxResult<Items> result) { return items_reply("Failed to list folder items: ", std::move(result)); };
  auto answer = box_route(req, std::move(state), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

}  // namespace nima_server::routes::box_integration
