#include "file-search/reply.hpp"

#include "platform/json/write.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

namespace file_search {

namespace {

using platform::json::write_key;
using platform::json::write_string;

void write_path(std::string& out, const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (platform::text::is_valid_utf8(native)) {
    write_string(out, native);
  } else {
    write_string(out, platform::text::lossy_utf8(native));
  }
}

void write_result(std::string& out, const SearchResult& result) {
  out += '{';
  write_key(out, "filePath");
  write_path(out, result.file_path);
  out += ',';
  write_key(out, "firstMatch");
  if (result.first_match) {
    out += '{';
    write_key(out, "lines");
    out += '[';
    bool first = true;
    for (const std::string& line : result.first_match->lines) {
      if (!first) out += ',';
      first = false;
      write_string(out, line);
    }
    out += "]}";
  } else {
    platform::json::write_null(out);
  }
  out += ',';
  write_key(out, "modifiedAt");
  if (result.modified_at) {
    platform::json::write_i64(out, *result.modified_at);
  } else {
    platform::json::write_null(out);
  }
  out += '}';
}

void write_error(std::string& out, const FileSearchError& error) {
  out += '{';
  write_key(out, "path");
  write_path(out, error.path);
  out += ',';
  write_key(out, "message");
  write_string(out, error.message());
  out += '}';
}

}  // namespace

void write_search_response(std::string& out, std::string_view status, std::span<const SearchResult> results,
                           std::span<const FileSearchError> errors, std::optional<std::string_view> message) {
  out += '{';
  write_key(out, "status");
  write_string(out, status);
  if (!results.empty()) {
    out += ',';
    write_key(out, "results");
    out += '[';
    for (std::size_t i = 0; i < results.size(); ++i) {
      if (i) out += ',';
      write_result(out, results[i]);
    }
    out += ']';
  }
  if (!errors.empty()) {
    out += ',';
    write_key(out, "errors");
    out += '[';
    for (std::size_t i = 0; i < errors.size(); ++i) {
      if (i) out += ',';
      write_error(out, errors[i]);
    }
    out += ']';
  }
  if (message) {
    out += ',';
    write_key(out, "message");
    write_string(out, *message);
  }
  out += '}';
}

}  // namespace file_search
