/*
 * Builds the JSON reply by appending straight to one caller-owned string, so the nested writers
 * share that buffer and must be used in the order the keys appear.
 */
#include "file-search/reply.hpp"

#include "platform/json/write.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

namespace file_search {

namespace {

namespace json = platform::json;

void write_path(std::string& out, const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (platform::text::is_valid_utf8(native)) {
    json::write_string(out, native);
  } else {
    // JSON text must be UTF-8 but a file name may hold other bytes; a name with a lone 0xFF gets
    // U+FFFD there, so the written path no longer names the file.
    json::write_string(out, platform::text::lossy_utf8(native));
  }
}

void write_result(std::string& out, const SearchResult& result) {
  json::ObjectWriter object(out);
  write_path(object.key("filePath"), result.file_path);
  if (result.first_match) {
    json::ObjectWriter first_match(object.key("firstMatch"));
    first_match.field("lines", result.first_match->lines);
  } else {
    // A searched file without a match still stays in the results.
    json::write_null(object.key("firstMatch"));
  }
  object.field("modifiedAt", result.modified_at);
}

void write_error(std::string& out, const FileSearchError& error) {
  json::ObjectWriter object(out);
  write_path(object.key("path"), error.path);
  // The text comes from the kind and path; `error.source` is left out.
  object.field("message", error.message());
}

}  // namespace

// Results, errors and the message are left out when there are none.
void write_search_response(std::string& out, std::string_view status, std::span<const SearchResult> results,
                           std::span<const FileSearchError> errors, std::optional<std::string_view> message) {
  json::ObjectWriter object(out);
  object.field("status", status);
  if (!results.empty()) {
    // `list` goes out of scope before the next key is requested.
    json::ArrayWriter list(object.key("results"));
    for (const SearchResult& result : results) write_result(list.element(), result);
  }
  if (!errors.empty()) {
    json::ArrayWriter list(object.key("errors"));
    for (const FileSearchError& error : errors) write_error(list.element(), error);
  }
  // Tests presence, not length: an empty message is still written.
  if (message) object.field("message", *message);
}

}  // namespace file_search
