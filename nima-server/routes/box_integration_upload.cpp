// The upload routes (a new file, a new version) with their name-conflict
// report, and the two preflight checks.
#include "nima-server/routes/box_integration_upload.hpp"

#include <memory>
#include <string>
#include <utility>

#include "nima-server/records/box_integration.hpp"
#include "nima-server/routes/box_integration.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/routes.hpp"
#include "platform/text/base64.hpp"

namespace nima_server::routes::box_integration {

namespace http = platform::http;
using box_client::BoxResult;
using records::box_integration::BoxPreflightResponse;
using records::box_integration::BoxUploadConflict;
using records::box_integration::BoxUploadResponse;

namespace {

constexpr std::string_view kNameInUse = "item_name_in_use";
constexpr std::string_view kPreflightFailed = "Preflight check failed: ";

// The reply of both upload routes.
std::string upload_reply(std::string_view prefix, BoxResult<box_client::BoxItemEntry> result) {
  if (result) {
    box_client::BoxItemEntry& item = result.value();
    return to_json(BoxUploadResponse{BoxReplyStatus::Success, std::move(item.id), std::move(item.name), std::nullopt,
                                     std::nullopt});
  }
  BoxUploadResponse body = error_body<BoxUploadResponse>(prefix, result.error());
  body.conflict = BoxUploadConflict::from_upload_error(result.error());
  return to_json(body);
}

// Steps shared by both upload routes once the body is read: credentials,
// size, decoding, then the one call with the shared bytes.
template <class Call>
boost::asio::awaitable<http::Response> run_upload(http::Request& req, std::shared_ptr<const AppState> state,
                                                  std::string content, std::string_view prefix, Call call) {
  auto read = read_box_request(req, *state);
  if (auto* answer = std::get_if<http::Response>(&read)) co_return std::move(*answer);
  if (auto refusal = refuse_oversized_content(content)) co_return std::move(*refusal);
  platform::text::Base64Error error;
  auto decoded = platform::text::decode_base64(content, &error, platform::text::Base64Padding::Required);
  content = std::string();  // the text goes as soon as it is decoded
  if (!decoded) co_return http::Response::text(400, "Invalid base64 content: " + error.message);
  auto bytes = std::make_shared<const std::string>(std::move(*decoded));
  auto operation = [call = std::move(call), bytes](const BoxOperations& box, std::string access_token) {
    return call(box, std::move(access_token), bytes);
  };
  auto reply = [prefix](BoxResult<box_client::BoxItemEntry> result) { return upload_reply(prefix, std::move(result)); };
  auto answer = call_box(req, std::move(std::get<BoxRequest>(read)), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

}  // namespace

std::optional<http::Response> refuse_oversized_content(std::string_view content, std::size_t limit) {
  if (platform::text::base64_decoded_length(content) <= limit) return std::nullopt;
  return http::Response::text(413, "Upload content too large: the limit is " + std::to_string(limit) + " bytes");
}

boost::asio::awaitable<http::Response> upload_file(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extract = extract_json<records::box_integration::UploadFileRequest>(req);
  auto body = co_await std::move(extract);
  if (!body) co_return refusal_response(body.error());
  auto& request = body.value();
  auto call = [folder_id = std::move(request.folder_id), file_name = std::move(request.file_name)](
                  const BoxOperations& box, std::string access_token, std::shared_ptr<const std::string> bytes) {
    return box.upload_file(std::move(access_token), folder_id, file_name, std::move(bytes));
  };
  auto answer = run_upload(req, std::move(state), std::move(request.content), "Failed to upload file: ", std::move(call));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> upload_file_version(http::Request& req, std::shared_ptr<const AppState> state) {
  std::string file_id = path_param(req, "file_id");
  auto extract = extract_json<records::box_integration::UploadFileVersionRequest>(req);
  auto body = co_await std::move(extract);
  if (!body) co_return refusal_response(body.error());
  auto& request = body.value();
  auto call = [file_id = std::move(file_id), file_name = std::move(request.file_name)](
                  const BoxOperations& box, std::string access_token, std::shared_ptr<const std::string> bytes) {
    return box.upload_file_version(std::move(access_token), file_id, file_name, std::move(bytes));
  };
  auto answer = run_upload(req, std::move(state), std::move(request.content), "Failed to upload file version: ",
                           std::move(call));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> preflight_upload(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [](const BoxOperations& box, std::string access_token,
                      const records::box_integration::PreflightCheckRequest& check) {
    return box.preflight_upload(std::move(access_token), check.folder_id, check.file_name, check.file_size);
  };
  auto reply = [](BoxResult<std::optional<box_client::PreflightConflict>> result) {
    if (!result) return to_json(error_body<BoxPreflightResponse>(kPreflightFailed, result.error()));
    std::optional<box_client::PreflightConflict>& conflict = result.value();
    if (!conflict) return to_json(BoxPreflightResponse{BoxReplyStatus::Success, "Upload is allowed", std::nullopt});
    return to_json(BoxPreflightResponse{
        BoxReplyStatus::Conflict, "File name already exists in this folder",
        BoxUploadConflict{std::move(conflict->id), std::move(conflict->sha1), std::string(kNameInUse)}});
  };
  auto answer = box_route_with_body<records::box_integration::PreflightCheckRequest>(
      req, std::move(state), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> preflight_version(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [file_id = path_param(req, "file_id")](
                       const BoxOperations& box, std::string access_token,
                       const records::box_integration::PreflightCheckVersionRequest& check) {
    return box.preflight_version(std::move(access_token), file_id, check.file_size);
  };
  auto reply = [](BoxResult<std::monostate> result) {
    if (!result) return to_json(error_body<BoxPreflightResponse>(kPreflightFailed, result.error()));
    return to_json(BoxPreflightResponse{BoxReplyStatus::Success, "Version upload is allowed", std::nullopt});
  };
  auto answer = box_route_with_body<records::box_integration::PreflightCheckVersionRequest>(
      req, std::move(state), std::move(operation), std::move(reply));
  co_return co_await std::move(answer);
}

}  // namespace nima_server::routes::box_integration
