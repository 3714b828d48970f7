// Packed configuration values: base64 text of a ZIP archive whose first
// entry is JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace law_links::utils::packed_value {

// Strict base64 (standard alphabet, "=" optional, nothing else allowed).
std::optional<std::string> decode_base64(std::string_view text, std::string& error);

// The bytes of the first entry of the archive a packed value holds.
std::optional<std::string> unpack(std::string_view packed, std::string& error);

}  // namespace law_links::utils::packed_value
