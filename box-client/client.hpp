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
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "box-client/error.hpp"
#include "box-client/item.hpp"
#include "box-client/mini_item.hpp"
#include "box-client/pages.hpp"
#include "platform/http_client/client.hpp"
#include "platform/url/url.hpp"

namespace box_client {

struct ClientSettings {
  std::string api_base;
  std::string upload_base;
  // Redirects may lead to plain http (only while the bases are loopback
  // overrides); https otherwise.
  bool redirect_to_http = false;
  // Largest reply body read (downloads aside).
  std::size_t max_body_bytes = platform::http_client::kDefaultMaxBodyBytes;
  // Pages a whole-folder listing fetches at most.
  std::uint32_t max_pages = 10000;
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

  // The reply of one request: status and whole body.
  struct Reply {
    std::uint16_t status = 0;
    std::string body;
  };
  // The one request path: `base` + `path` (identifiers already encoded as
  // segments), the query pairs form-encoded in order, the bearer token, an
  // optional JSON body; the whole reply read. Fails with `Http` only.
  boost::asio::awaitable<BoxResult<Reply>> send(std::string method, std::string url,
                                                platform::url::QueryPairs query = {},
                                                std::optional<std::string> json_body = std::nullopt) const;

 private:
  BoxClient(std::string access_token, ClientSettings settings);

  std::string access_token_;  // never logged
  std::string api_base_;
  std::string upload_base_;
  std::uint32_t max_pages_;
  platform::http_client::Client http_;
};

// Whether a status counts as success (200 to 299).
inline bool is_success(std::uint16_t status) { return static_cast<std::uint16_t>(status - 200) < 100; }

// Decodes a success body as T, or turns a failure status into `Api`.
template <class T>
BoxResult<T> decode_reply(const BoxClient::Reply& reply) {
  if (!is_success(reply.status)) return BoxClientError::from_api_response(reply.status, reply.body);
  auto decoded = T::from_json_bytes(reply.body);
  if (auto* error = std::get_if<1>(&decoded)) return std::make_unique<BoxClientError>(std::move(*error));
  return std::move(std::get<0>(decoded));
}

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

  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

// The handles whose operations live beside their own records.
class BoxFile {
 public:
  explicit BoxFile(BoxClient client) : client_(std::move(client)) {}
  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxFileVersion {
 public:
  explicit BoxFileVersion(BoxClient client) : client_(std::move(client)) {}
  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxSearch {
 public:
  explicit BoxSearch(BoxClient client) : client_(std::move(client)) {}
  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxUpload {
 public:
  explicit BoxUpload(BoxClient client) : client_(std::move(client)) {}
  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

class BoxUserHandle {
 public:
  explicit BoxUserHandle(BoxClient client) : client_(std::move(client)) {}
  const BoxClient& client() const { return client_; }

 private:
  BoxClient client_;
};

}  // namespace box_client
