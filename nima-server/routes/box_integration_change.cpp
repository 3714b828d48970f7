// The Box routes that change the account: delete, rename and move files and
// folders, create folders, lock and unlock files, set and remove shared
// links. Each answers the item as Box has it after the change (deletions
// only a status).
#include "nima-server/records/box_integration.hpp"
#include "nima-server/routes/box_integration.hpp"
#include "nima-server/routes/extract.hpp"
#include "nima-server/routes/routes.hpp"

namespace nima_server::routes::box_integration {

namespace http = platform::http;
using box_client::BoxItemEntry;
using box_client::BoxResult;
using records::box_integration::BoxEntryResponse;
using records::box_integration::BoxStatusResponse;
using records::box_integration::CreateFolderRequest;
using records::box_integration::LockFileRequest;
using records::box_integration::UpdateFileRequest;
using records::box_integration::UpdateFolderRequest;

namespace {

// The reply of a route that answers one item.
auto entry_reply(std::string_view failure_prefix) {
  return [failure_prefix](BoxResult<BoxItemEntry> result) {
    if (!result) return to_json(error_body<BoxEntryResponse>(failure_prefix, result.error()));
    return to_json(BoxEntryResponse{BoxReplyStatus::Success, std::move(result).value(), std::nullopt});
  };
}

// The reply of a deletion.
auto status_reply(std::string_view failure_prefix) {
  return [failure_prefix](BoxResult<std::monostate> result) {
    if (!result) return to_json(error_body<BoxStatusResponse>(failure_prefix, result.error()));
    return to_json(BoxStatusResponse{BoxReplyStatus::Success, std::nullopt});
  };
}

constexpr std::string_view kAccessExpected = ". Expected one of: open, company, collaborators";

// The access level of a shared link, exactly as Box spells it.
std::optional<box_client::SharedLinkAccess> shared_link_access(std::string_view text) {
  if (text == "open") return box_client::SharedLinkAccess::Open;
  if (text == "company") return box_client::SharedLinkAccess::Company;
  if (text == "collaborators") return box_client::SharedLinkAccess::Collaborators;
  return std::nullopt;
}

}  // namespace

boost::asio::awaitable<http::Response> delete_file(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [file_id = path_param(req, "file_id")](const BoxOperations& box, std::string access_token) {
    return box.delete_file(std::move(access_token), file_id);
  };
  auto answer = box_route(req, std::move(state), std::move(operation), status_reply("Failed to delete file: "));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> update_file(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [file_id = path_param(req, "file_id")](const BoxOperations& box, std::string access_token,
                                                          const UpdateFileRequest& change) {
    return box.update_file(std::move(access_token), file_id, box_client::BoxItemUpdate{change.name, change.parent_id});
  };
  auto answer = box_route_with_body<UpdateFileRequest>(req, std::move(state), std::move(operation),
                                                       entry_reply("Failed to update file: "));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> lock_file(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [file_id = path_param(req, "file_id")](const BoxOperations& box, std::string access_token,
                                                          const LockFileRequest& lock) {
    return box.lock_file(std::move(access_token), file_id, lock.expires_at, lock.is_download_prevented);
  };
  auto answer = box_route_with_body<LockFileRequest>(req, std::move(state), std::move(operation),
                                                     entry_reply("Failed to lock file: "));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> unlock_file(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [file_id = path_param(req, "file_id")](const BoxOperations& box, std::string access_token) {
    return box.unlock_file(std::move(access_token), file_id);
  };
  auto answer = box_route(req, std::move(state), std::move(operation), entry_reply("Failed to unlock file: "));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> set_shared_link(http::Request& req, std::shared_ptr<const AppState> state) {
  auto extract = extract_json<records::box_integration::SetSharedLinkRequest>(req);
  auto body = co_await std::move(extract);
  if (!body) co_return refusal_response(body.error());
  auto read = read_box_request(req, *state);
  if (auto* answer = std::get_if<http::Response>(&read)) co_return std::move(*answer);
  auto& link = body.value();
  // The access level is checked after the credentials and before any
  // refresh: a refused one sends nothing to Box.
  box_client::SharedLinkSettings settings;
  if (link.access) {
    settings.access = shared_link_access(*link.access);
    if (!settings.access) {
      co_return http::Response::text(400, "Invalid shared link access: " + *link.access + std::string(kAccessExpected));
    }
  }
  settings.unshared_at = std::move(link.unshared_at);
  settings.password = std::move(link.password);
  settings.can_download = link.can_download;
  auto operation = [file_id = path_param(req, "file_id"), settings = std::move(settings)](
                       const BoxOperations& box, std::string access_token) {
    return box.set_shared_link(std::move(access_token), file_id, settings);
  };
  auto answer = call_box(req, std::move(std::get<BoxRequest>(read)), std::move(operation),
                         entry_reply("Failed to set shared link: "));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> remove_shared_link(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [file_id = path_param(req, "file_id")](const BoxOperations& box, std::string access_token) {
    return box.remove_shared_link(std::move(access_token), file_id);
  };
  auto answer = box_route(req, std::move(state), std::move(operation), entry_reply("Failed to remove shared link: "));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> create_folder(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [](const BoxOperations& box, std::string access_token, const CreateFolderRequest& folder) {
    return box.create_folder(std::move(access_token), folder.name, folder.parent_id);
  };
  auto answer = box_route_with_body<CreateFolderRequest>(req, std::move(state), std::move(operation),
                                                         entry_reply("Failed to create folder: "));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> delete_folder(http::Request& req, std::shared_ptr<const AppState> state) {
  // A query that does not read is refused before the credentials are.
  auto query = records::box_integration::read_delete_folder_query(req.target());
  if (!query) co_return refusal_response(query.error());
  auto operation = [folder_id = path_param(req, "folder_id"), recursive = query.value().recursive](
                       const BoxOperations& box, std::string access_token) {
    return box.delete_folder(std::move(access_token), folder_id, recursive);
  };
  auto answer = box_route(req, std::move(state), std::move(operation), status_reply("Failed to delete folder: "));
  co_return co_await std::move(answer);
}

boost::asio::awaitable<http::Response> update_folder(http::Request& req, std::shared_ptr<const AppState> state) {
  auto operation = [folder_id = path_param(req, "folder_id")](const BoxOperations& box, std::string access_token,
                                                              const UpdateFolderRequest& change) {
    return box.update_folder(std::move(access_token), folder_id,
                             box_client::BoxItemUpdate{change.name, change.parent_id});
  };
  auto answer = box_route_with_body<UpdateFolderRequest>(req, std::move(state), std::move(operation),
                                                         entry_reply("Failed to update folder: "));
  co_return co_await std::move(answer);
}

}  // namespace nima_server::routes::box_integration
