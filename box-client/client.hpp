// The Box REST client: one access token, the two base addresses and one HTTP
// client with its connection pool, shared by every copy and every handle.
//
//   auto client = box_client::BoxClient::new_with_access_token(token);
//   auto folder = client.folder();
//   auto items = co_await folder.list_all_items("5", 100);
//   if (!items) reply_error(items.error().display());
//
// Operations are coroutines: calling one only captures its arguments; its
// span opens and its request leaves when it is first awaited. Abandoning it
// (an Asio cancellation of the awaiting coroutine) drops the request in
// flight and closes its connection; nothing in Box is undone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "box-client/error.hpp"
#include "box-client/file_version.hpp"
#include "box-client/item.hpp"
#include "box-client/mini_item.hpp"
#include "box-client/pages.hpp"
#include "box-client/search.hpp"
#include "box-client/upload.hpp"
#include "box-client/users.hpp"
#include "platform/http_client/client.hpp"
#include "platform/url/url.hpp"

namespace box_client {

struct ClientSettings {
  std::string api_base;
  std::string upload_base;
  // Redirects may lead to plain http (only while the bases are loopback
  // overrides); https otherwise.
  bool redirect_to_http = false;
  // Redirects may lead only to this machine (while the bases are loopback
  // overrides).
  bool redirect_loopback_only = false;
  // The upstream limits: connecting, and no byte moving either way.
  std::chrono::milliseconds connect_timeout{std::chrono::seconds(30)};
  std::chrono::milliseconds stall_timeout{std::chrono::seconds(60)};
  // Largest reply body read (downloads aside).
  std::size_t max_body_bytes = platform::http_client::kDefaultMaxBodyBytes;
  // Largest download (a file's or a version's content): 1 GiB.
  std::size_t max_download_bytes = std::size_t{1} << 30;
  // Pages a whole listing (a folder's items, a file's versions) fetches at
  // most.
  std::uint32_t max_pages = 10000;
};

// The change of an update: a new name and/or a new parent folder; with both
// absent nothing changes. Present but empty counts as present.
struct BoxItemUpdate {
  std::optional<std::string> name;
  std::optional<std::string> parent_id;
};

enum class SharedLinkAccess : std::uint8_t { Open, Company, Collaborators };
// "open", "company" or "collaborators".
std::string_view to_text(SharedLinkAccess access);

// What a shared link is set to; an absent member is left out of the request.
// The password is never logged.
struct SharedLinkSettings {
  std::optional<SharedLinkAccess> access;
  std::optional<std::string> unshared_at;
  std::optional<std::string> password;
  std::optional<bool> can_download;
};

// A file's whole version history as the listing collected it.
struct BoxFileVersionHistory {
  std::vector<BoxFileVersionFull> entries;
  std::uint64_t total_count = 0;  // the last page's
  std::optional<BoxFileVersionsOrder> order;
};

// How one request is read.
struct SendOptions {
  // Replaces the client's body cap (downloads).
  std::optional<std::size_t> max_body_bytes;
  // Judge the status first: a success reply is dropped with its body unread
  // (deletions).
  bool body_on_failure_only = false;
  // The body's Content-Type; "application/json" when none is given.
  std::optional<std::string> content_type;
  // A success reply's body is streamed (downloads).
  bool stream_success_body = false;
};

// A download as it arrives: the bytes piece by piece (at most a small buffer
// held), and the length Box declared. A failure midway (the connection, the
// download cap, the no-progress limit) ends the pieces with an error.
struct BoxDownload {
  std::shared_ptr<platform::http_client::BodyStream> body;
  std::optional<std::uint64_t> length;
};

class BoxFile;
class BoxFileVersion;
class BoxFolder;
class BoxSearch;
class BoxUpload;
class BoxUserHandle;

class BoxClient {
 public:
  // A client for Box (or the loopback overrides of box_client::endpoints).
  static BoxClient new_with_access_token(std::string access_token);
  // A client with explicit settings (tests point it at a stand-in for Box).
  static BoxClient with_settings(std::string access_token, ClientSettings settings);

  BoxFolder folder() const;
  BoxFile file() const;
  BoxFileVersion file_version() const;
  BoxSearch search() const;
  BoxUpload upload() const;
  BoxUserHandle user() const;

  const std::string& api_base() const { return api_base_; }
  const std::string& upload_base() const { return upload_base_; }
  std::uint32_t max_pages() const { return max_pages_; }
  std::size_t max_download_bytes() const { return max_download_bytes_; }

  // The reply of one request: status and whole body (or, with
  // SendOptions::stream_success_body and a success, the body as it comes),
  // and the wait a Retry-After asked for.
  struct Reply {
    std::uint16_t status = 0;
    std::string body;
    std::shared_ptr<platform::http_client::BodyStream> stream;
    std::optional<std::uint64_t> retry_after_seconds;
  };
  // The one request path: `base` + `path` (identifiers already encoded as
  // segments), the query pairs form-encoded in order, the bearer token, an
  // optional body (JSON unless the options name another type); the whole
  // reply read. Fails with `Http` only.
  boost::asio::awaitable<BoxResult<Reply>> send(std::string method, std::string url,
                                                platform::url::QueryPairs query = {},
                                                std::optional<std::string> json_body = std::nullopt,
                                                SendOptions options = {}) const;

 private:
  BoxClient(std::string access_token, ClientSettings settings);

  std::string access_token_;  // never logged
  std::string api_base_;
  std::string upload_base_;
  std::uint32_t max_pages_;
  std::size_t max_download_bytes_;
  platform::http_client::Client http_;
};

// Whether a status counts as success (200 to 299).
inline bool is_success(std::uint16_t status) { return static_cast<std::uint16_t>(status - 200) < 100; }

// Decodes a success body as T, or turns a failure status into `Api`.
template <class T>
BoxResult<T> decode_reply(const BoxClient::Reply& reply) {
  if (!is_success(reply.status)) {
    return platform::Failure(BoxClientError::from_api_response(reply.status, reply.body, reply.retry_after_seconds));
  }
  auto decoded = T::from_json_bytes(reply.body);
  if (!decoded) return platform::Failure(BoxClientError(std::move(decoded).error()));
  return std::move(decoded).value();
}

// A download: on success the body as it arrives, undecoded, bounded by the
// client's download cap (`Http` "download exceeds N bytes" when the declared
// length passes it; past it midway the pieces end with that error).
boost::asio::awaitable<BoxResult<BoxDownload>> download_content(const BoxClient& client, std::string url,
                                                                platform::url::QueryPairs query = {});
// A deletion: the status judged first, a success reply dropped unread.
boost::asio::awaitable<BoxResult<std::monostate>> delete_item(const BoxClient& client, std::string url,
                                                              platform::url::QueryPairs query = {});
// A JSON request body: compact, object keys in ascending byte order.
std::string json_body(const nlohmann::json& body);

// The path segment of an identifier: "/" followed by every byte but ASCII
// letters, digits and "-._~" percent-encoded.
void append_id_segment(std::string& url, std::string_view id);

class BoxFolder {
 public:
  explicit BoxFolder(BoxClient client) : client_(std::move(client)) {}

  boost::asio::awaitable<BoxResult<BoxItemEntry>> get_folder(std::string folder_id) const;
  boost::asio::awaitable<BoxResult<BoxFolderItemsPage>> list_items(std::string folder_id, std::optional<std::uint32_t> limit,
                                                                   std::optional<std::string> marker) const;
  boost::asio::awaitable<BoxResult<std::vector<BoxMiniItemEntry>>> list_all_items(
      std::string folder_id, std::optional<std::uint32_t> limit) const;
  boost::asio::awaitable<BoxResult<std::vector<BoxMiniItemEntry>>> list_all_root_items(
      std::optional<std::uint32_t> limit) const;

  // POST /folders {"name":…,"parent":{"id":…}}.
  boost::asio::awaitable<BoxResult<BoxItemEntry>> create_folder(std::string name, std::string parent_id) const;
  // PUT /folders/{id} with the changes; with none, the folder as read.
  boost::asio::awaitable<BoxResult<BoxItemEntry>> update_folder(std::string folder_id, BoxItemUpdate changes) const;
  // DELETE /folders/{id}, with recursive=true only when asked.
  boost::asio::awaitable<BoxResult<std::monostate>> delete_folder(std::string folder_id, bool recursive) const;

  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxFile {
 public:
  explicit BoxFile(BoxClient client) : client_(std::move(client)) {}

  boost::asio::awaitable<BoxResult<BoxItemEntry>> get_file(std::string file_id) const;
  // The content as it arrives (download_content).
  boost::asio::awaitable<BoxResult<BoxDownload>> download_file(std::string file_id) const;
  // Judges the status first; a success reply's body is never read.
  boost::asio::awaitable<BoxResult<std::monostate>> delete_file(std::string file_id) const;
  // With nothing to change, the file as `get_file` reads it.
  boost::asio::awaitable<BoxResult<BoxItemEntry>> update_file(std::string file_id, BoxItemUpdate changes) const;
  boost::asio::awaitable<BoxResult<BoxItemEntry>> lock_file(std::string file_id, std::optional<std::string> expires_at,
                                                            std::optional<bool> is_download_prevented) const;
  boost::asio::awaitable<BoxResult<BoxItemEntry>> unlock_file(std::string file_id) const;
  boost::asio::awaitable<BoxResult<BoxItemEntry>> set_shared_link(std::string file_id,
                                                                  SharedLinkSettings settings) const;
  boost::asio::awaitable<BoxResult<BoxItemEntry>> remove_shared_link(std::string file_id) const;

  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxFileVersion {
 public:
  explicit BoxFileVersion(BoxClient client) : client_(std::move(client)) {}

  boost::asio::awaitable<BoxResult<BoxFileVersionsPage>> list_file_versions(std::string file_id,
                                                                            std::optional<std::uint32_t> limit,
                                                                            std::optional<std::uint64_t> offset) const;
  // Every page, one after another (pages of `limit`, 1000 when absent or 0),
  // until the offset reaches Box's total_count; a paging guard (the page cap,
  // an offset that would overflow) fails it with `InvalidResponse`.
  boost::asio::awaitable<BoxResult<BoxFileVersionHistory>> list_all_file_versions(
      std::string file_id, std::optional<std::uint32_t> limit) const;
  boost::asio::awaitable<BoxResult<BoxDownload>> download_file_version(std::string file_id,
                                                                       std::string version_id) const;

  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxSearch {
 public:
  explicit BoxSearch(BoxClient client) : client_(std::move(client)) {}

  boost::asio::awaitable<BoxResult<BoxSearchItemsPage>> search_items(BoxSearchRequest request) const;

  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxUpload {
 public:
  explicit BoxUpload(BoxClient client) : client_(std::move(client)) {}

  // POST {upload base}/files/content: the file `file_name` in the folder,
  // as one multipart form (upload.hpp); the item Box stored. The content is
  // shared read-only and copied once into the request.
  boost::asio::awaitable<BoxResult<BoxItemEntry>> upload_file(std::string folder_id, std::string file_name,
                                                              std::shared_ptr<const std::string> content) const;
  // POST {upload base}/files/{id}/content: a new version of the file.
  boost::asio::awaitable<BoxResult<BoxItemEntry>> upload_file_version(
      std::string file_id, std::string file_name, std::shared_ptr<const std::string> content) const;
  // OPTIONS {api base}/files/content {"name","parent":{"id"},"size"}: none
  // when Box would take the file, the existing file when Box answers 409
  // naming it; any other refusal is the `Api` error.
  boost::asio::awaitable<BoxResult<std::optional<PreflightConflict>>> preflight_check(
      std::string folder_id, std::string file_name, std::uint64_t file_size) const;
  // OPTIONS {api base}/files/{id}/content {"size"}: every refusal, 409
  // included, is the `Api` error.
  boost::asio::awaitable<BoxResult<std::monostate>> preflight_check_file_version(std::string file_id,
                                                                                 std::uint64_t file_size) const;

  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxUserHandle {
 public:
  explicit BoxUserHandle(BoxClient client) : client_(std::move(client)) {}

  boost::asio::awaitable<BoxResult<BoxUser>> get_me() const;

  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

}  // namespace box_client
