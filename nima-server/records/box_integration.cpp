/*
 * Turns the query strings of two Box routes into records, or into a 400 refusal carrying the error
 * text. Both readers skip names they do not know and refuse a repeated known one, so neither the
 * first nor the last value wins silently.
 */
#include "nima-server/records/box_integration.hpp"

#include <vector>

#include "platform/url/url.hpp"

namespace nima_server::records::box_integration {

namespace {

constexpr std::string_view kQueryPrefix = "Failed to deserialize query string: ";

platform::json::Refusal query_refusal(std::string_view error) {
  std::string body(kQueryPrefix);
  body += error;
  return platform::json::Refusal{400, std::move(body)};
}

}  // namespace

platform::Result<DownloadFileQuery, platform::json::Refusal> read_download_file_query(std::string_view target) {
  DownloadFileQuery query;
  for (auto& [name, value] : platform::url::query_pairs(target)) {
    if (name != "version") continue;
    // The optional doubles as the "seen" mark, since even an empty value fills it.
    if (query.version) return platform::Failure(query_refusal("duplicate field `version`"));
    query.version = std::move(value);
  }
  return query;
}

platform::Result<DeleteFolderQuery, platform::json::Refusal> read_delete_folder_query(std::string_view target) {
  DeleteFolderQuery query;
  // A separate mark is needed because an explicit `false` looks the same as the default; without
  // it `recursive=false&recursive=true` would pass.
  bool seen = false;
  for (const auto& [name, value] : platform::url::query_pairs(target)) {
    if (name != "recursive") continue;
    if (seen) return platform::Failure(query_refusal("duplicate field `recursive`"));
    seen = true;
    if (value == "true") {
      query.recursive = true;
    } else if (value == "false") {
      query.recursive = false;
    } else {
      return platform::Failure(query_refusal("provided string was not `true` or `false`"));
    }
  }
  return query;
}

}  // namespace nima_server::records::box_integration
