// The reading Box routes: the current user, a search of the user's own
// content, a file's record, its version history and its bytes.
#include "nima-server/records/box_integration.hpp"
#include "nima-server/routes/box_integration.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/routes.hpp"
#include "platform/log/log.hpp"

namespace nima_server::routes::box_integration {

namespace http = platform::http;
using box_client::BoxResult;
using records::box_integration::BoxEntryResponse;
using records::box_integration::BoxSearchResponse;
using records::box_integration::BoxUserResponse;
using records::box_integration::BoxVersionsResponse;

namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

// A download's bytes handed on as Box sends them. A failure midway (the
// connection, the download cap, the no-progress limit) is logged and cuts
// the reply short, so the caller never takes a part for the whole file.
class RelayedDownload final : public http::StreamedBody {
 public:
  explicit RelayedDownload(std::shared_ptr<platform::http_client::BodyStream> body) : body_(std::move(body)) {}

  boost::asio::awaitable<bool> next(std::string& piece) override {
    auto next = body_->next();
    auto got = co_await std::move(next);
    if (got.error) {
      platform::log::warn(kTarget, "download stopped midway", {platform::log::display("error", got.error->message)});
      co_return false;
    }
    piece = std::move(got.bytes);
    co_return true;
  }

 private:
  static constexpr std::string_view kTarget = "nima_server::routes::box_integration";
  std::shared_ptr<platform::http_client::BodyStream> body_;
};

}  // namespace

boost::asio::awaitable<http::Response> get_current_user(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [](const BoxOperations& box, std::string access_token) {
    return box.get_me(std::move(access_token));
  };
  auto reply = [](BoxResult<box_client::BoxUser> result) {
    if (!result) return to_json(error_body<BoxUserResponse>("Failed to get current user: ", result.error()));
    return to_json(BoxUserResponse{BoxReplyStatus::Success, std::move(result).value(), std::nullopt});
  };
  auto answer = box_route(req, std::move(state), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> search_items(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [](const BoxOperations& box, std::string access_token,
                      const records::box_integration::SearchRequest& search) {
    return box.search(std::move(access_token), search.query, search.limit, search.offset);
  };
  auto reply = [](BoxResult<box_client::BoxSearchItemsPage> result) {
    if (!result) return to_json(error_body<BoxSearchResponse>("Failed to search items: ", result.error()));
    auto& page = result.value();
    return to_json(BoxSearchResponse{BoxReplyStatus::Success, std::move(page.entries), page.total_count, std::nullopt});
  };
  auto answer = box_route_with_body<records::box_integration::SearchRequest>(req, std::move(state),
                                                                             std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> get_file_info(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [file_id = path_param(req, "file_id")](const BoxOperations& box, std::string access_token) {
    return box.get_file(std::move(access_token), file_id);
  };
  auto reply = [](BoxResult<box_client::BoxItemEntry> result) {
    if (!result) return to_json(error_body<BoxEntryResponse>("Failed to get file info: ", result.error()));
    return to_json(BoxEntryResponse{BoxReplyStatus::Success, std::move(result).value(), std::nullopt});
  };
  auto answer = box_route(req, std::move(state), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> list_file_versions(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [file_id = path_param(req, "file_id")](const BoxOperations& box, std::string access_token) {
    return box.list_file_versions(std::move(access_token), file_id);
  };
  auto reply = [](BoxResult<box_client::BoxFileVersionHistory> result) {
    if (!result) return to_json(error_body<BoxVersionsResponse>("Failed to list file versions: ", result.error()));
    auto& history = result.value();
    return to_json(
        BoxVersionsResponse{BoxReplyStatus::Success, std::move(history.entries), history.total_count, std::nullopt});
  };
  auto answer = box_route(req, std::move(state), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> download_file(http::Request& req, std::shared_ptr<const AppState> state) {
  // A query that does not read is refused before the credentials are.
  auto query = records::box_integration::read_download_file_query(req.target());
  if (!query) co_return refusal_response(query.error());
  auto operation = [file_id = path_param(req, "file_id"), version = (std::move(query)).value().version](
                       const BoxOperations& box, std::string access_token) {
    if (version) return box.download_file_version(std::move(access_token), file_id, *version);
    return box.download_file(std::move(access_token), file_id);
  };
  auto reply = [](BoxResult<box_client::BoxDownload> result) {
    if (!result) return http::Response::text(500, failure_message("Failed to download file: ", result.error()));
    auto download = std::move(result).value();
    http::Response bytes(200);
    bytes.set_header("Content-Type", std::string(kOctetStream));
    bytes.stream_length = download.length;
    bytes.stream = std::make_shared<RelayedDownload>(std::move(download.body));
    return bytes;
  };
  auto answer = box_route(req, std::move(state), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

}  // namespace nima_server::routes::box_integration
