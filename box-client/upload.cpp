// The upload handle: a new file or a new version as one multipart form sent
// to the upload host, and the preflight checks (OPTIONS with a JSON body to
// the API host) that ask whether Box would take one.
#include <array>
#include <cstdint>
#include <string>

#include "box-client/client.hpp"
#include "box-client/operation_support.hpp"
#include "box-client/upload.hpp"
#include "platform/json/write.hpp"
#include "platform/log/log.hpp"
#include "platform/random/random.hpp"
#include "platform/text/utf8.hpp"

namespace box_client {

namespace {

namespace log = platform::log;
namespace asio = boost::asio;
constexpr std::string_view kTarget = "box_client::client::box_upload";

std::string content_url(const std::string& base, std::optional<std::string_view> file_id) {
  std::string url = base + "/files";
  if (file_id) append_id_segment(url, *file_id);
  url += "/content";
  return url;
}

// {"name":…,"parent":{"id":…}} or {"name":…}.
std::string upload_attributes(std::string_view file_name, std::optional<std::string_view> folder_id) {
  std::string out = "{\"name\":";
  platform::json::write_string(out, file_name);
  if (folder_id) {
    out += ",\"parent\":{\"id\":";
    platform::json::write_string(out, *folder_id);
    out += '}';
  }
  out += '}';
  return out;
}

std::string random_boundary() {
  std::array<std::uint8_t, 16> bytes{};
  if (!platform::random::secure_random_bytes(bytes)) {
    // Uniqueness comes from the check against the content; this only
    // makes a clash unlikely.
    static std::uint64_t counter = 0;
    const std::uint64_t n = ++counter ^ reinterpret_cast<std::uintptr_t>(&bytes);
    for (std::size_t k = 0; k < 8; ++k) bytes[k] = static_cast<std::uint8_t>(n >> (8 * k));
  }
  std::string boundary = "nima-form-";
  platform::text::append_lower_hex(boundary, bytes);
  return boundary;
}

// The upload: one attempt of a new file or a new version.
asio::awaitable<BoxResult<BoxItemEntry>> upload_op(BoxClient client, std::string url, std::string attributes,
                                                   std::string file_name,
                                                   std::shared_ptr<const std::string> content,
                                                   const log::Span& span) {
  std::string boundary;
  do {
    boundary = random_boundary();
  } while (attributes.find(boundary) != std::string::npos || content->find(boundary) != std::string::npos);
  std::string body = multipart_form(boundary, attributes, file_name, *content);
  SendOptions options;
  options.content_type = "multipart/form-data; boundary=" + boundary;
  auto op = client.send("POST", std::move(url), {}, std::move(body), std::move(options));
  auto reply = co_await std::move(op);
  auto entered = span.enter();
  if (!reply) co_return platform::Failure(std::move(reply).error());
  co_return read_upload_reply(reply->status, reply->body, reply->retry_after_seconds);
}

asio::awaitable<BoxResult<std::optional<PreflightConflict>>> preflight_op(BoxClient client, std::string url,
                                                                          std::string body, bool file_version,
                                                                          const log::Span& span) {
  auto op = client.send("OPTIONS", std::move(url), {}, std::move(body));
  auto reply = co_await std::move(op);
  auto entered = span.enter();
  if (!reply) co_return platform::Failure(std::move(reply).error());
  if (is_success(reply->status)) co_return std::optional<PreflightConflict>();
  if (!file_version && reply->status == 409) {
    if (auto conflict = conflict_in_reply(reply->body)) co_return std::optional<PreflightConflict>(std::move(*conflict));
  }
  co_return platform::Failure(BoxClientError::from_api_response(reply->status, reply->body, reply->retry_after_seconds));
}

}  // namespace

void append_disposition_value(std::string& out, std::string_view value) {
  for (char c : value) {
    switch (c) {
      case '"': out += "%22"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
}

std::string multipart_form(std::string_view boundary, std::string_view attributes, std::string_view file_name,
                           std::string_view content) {
  std::string body;
  body.reserve(attributes.size() + file_name.size() + content.size() + 4 * boundary.size() + 160);
  body += "--";
  body += boundary;
  body += "\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n";
  body += attributes;
  body += "\r\n--";
  body += boundary;
  body += "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"";
  append_disposition_value(body, file_name);
  body += "\"\r\n\r\n";
  body += content;
  body += "\r\n--";
  body += boundary;
  body += "--\r\n";
  return body;
}

BoxResult<BoxItemEntry> read_upload_reply(std::uint16_t status, std::string_view body,
                                          std::optional<std::uint64_t> retry_after_seconds) {
  if (!is_success(status)) return platform::Failure(BoxClientError::from_api_response(status, body, retry_after_seconds));
  auto parsed = json_value::from_bytes(body);
  if (!parsed) return platform::Failure(BoxClientError(std::move(parsed).error()));
  nlohmann::json& value = *parsed;
  if (value.is_object()) {
    auto entries = value.find("entries");
    if (entries != value.end() && entries->is_array() && !entries->empty()) {
      auto item = BoxItemEntry::decode_json_value(std::move(entries->front()));
      if (!item) return platform::Failure(BoxClientError(std::move(item).error()));
      return std::move(item).value();
    }
  }
  return platform::Failure(BoxClientError(
      BoxClientError::InvalidResponse{"upload response missing entries", platform::text::lossy_utf8(body)}));
}

std::optional<PreflightConflict> conflict_in(const nlohmann::json& context_info) {
  if (!context_info.is_object()) return std::nullopt;
  auto conflicts = context_info.find("conflicts");
  if (conflicts == context_info.end()) return std::nullopt;
  const nlohmann::json* candidate = &*conflicts;
  if (candidate->is_array()) {
    if (candidate->empty()) return std::nullopt;
    candidate = &candidate->front();
  }
  if (!candidate->is_object()) return std::nullopt;
  auto id = candidate->find("id");
  if (id == candidate->end() || !id->is_string()) return std::nullopt;
  PreflightConflict conflict{id->get<std::string>(), std::nullopt};
  if (auto sha1 = candidate->find("sha1"); sha1 != candidate->end() && sha1->is_string())
    conflict.sha1 = sha1->get<std::string>();
  return conflict;
}

std::optional<PreflightConflict> conflict_in_reply(std::string_view body) {
  auto parsed = json_value::from_bytes(body);
  if (!parsed) return std::nullopt;
  const nlohmann::json& value = *parsed;
  if (!value.is_object()) return std::nullopt;
  auto context_info = value.find("context_info");
  if (context_info == value.end()) return std::nullopt;
  return conflict_in(*context_info);
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxUpload::upload_file(std::string folder_id, std::string file_name,
                                                                 std::shared_ptr<const std::string> content) const {
  log::Span span("upload_file", log::Level::Info, kTarget,
                 {log::display("folder_id", folder_id), log::display("file_name", file_name),
                  log::uint("content_size", content->size())});
  std::string url = content_url(client_.upload_base(), std::nullopt);
  std::string attributes = upload_attributes(file_name, folder_id);
  auto op = upload_op(client_, std::move(url), std::move(attributes), std::move(file_name), std::move(content), span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<BoxItemEntry>> BoxUpload::upload_file_version(
    std::string file_id, std::string file_name, std::shared_ptr<const std::string> content) const {
  log::Span span("upload_file_version", log::Level::Info, kTarget,
                 {log::display("file_id", file_id), log::display("file_name", file_name),
                  log::uint("content_size", content->size())});
  std::string url = content_url(client_.upload_base(), file_id);
  std::string attributes = upload_attributes(file_name, std::nullopt);
  auto op = upload_op(client_, std::move(url), std::move(attributes), std::move(file_name), std::move(content), span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<std::optional<PreflightConflict>>> BoxUpload::preflight_check(
    std::string folder_id, std::string file_name, std::uint64_t file_size) const {
  log::Span span("preflight_check", log::Level::Info, kTarget,
                 {log::display("folder_id", folder_id), log::display("file_name", file_name),
                  log::uint("file_size", file_size)});
  std::string body = upload_attributes(file_name, folder_id);
  body.pop_back();
  body += ",\"size\":";
  platform::json::write_u64(body, file_size);
  body += '}';
  auto op = preflight_op(client_, content_url(client_.api_base(), std::nullopt), std::move(body),
                         /*file_version=*/false, span);
  co_return co_await std::move(op);
}

asio::awaitable<BoxResult<std::monostate>> BoxUpload::preflight_check_file_version(std::string file_id,
                                                                                   std::uint64_t file_size) const {
  log::Span span("preflight_check_file_version", log::Level::Info, kTarget,
                 {log::display("file_id", file_id), log::uint("file_size", file_size)});
  std::string body = "{\"size\":";
  platform::json::write_u64(body, file_size);
  body += '}';
  auto op = preflight_op(client_, content_url(client_.api_base(), file_id), std::move(body), /*file_version=*/true,
                         span);
  auto result = co_await std::move(op);
  if (!result) co_return platform::Failure(std::move(result).error());
  co_return std::monostate{};
}

}  // namespace box_client
