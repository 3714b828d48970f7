// The JSON reply of a search: {"status", "results", "errors", "message"},
// with empty lists and an absent message left out.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "file-search/search.hpp"

namespace file_search {

// Appends the reply to `out`. `status` is "success", "error" or "cancelled".
// Each result is written as {"filePath","firstMatch","modifiedAt"} (null for
// no match or no time), each error as {"path","message"}.
void write_search_response(std::string& out, std::string_view status, std::span<const SearchResult> results,
                           std::span<const FileSearchError> errors, std::optional<std::string_view> message);

}  // namespace file_search
