/*
 * Turns packed text into bytes in two stages, base64 and then ZIP, where the first stage that
 * fails ends the work with an empty result.
 */
#include "law-links/engine/packed_value.hpp"

#include "law-links/engine/zip_util.hpp"
#include "platform/text/base64.hpp"

namespace law_links::utils::packed_value {

std::optional<std::string> decode_base64(std::string_view text, std::string& error) {
  platform::text::Base64Error e;
  auto bytes = platform::text::decode_base64(text, &e);
  // Written on failure only, so callers must test the result, not the string.
  if (!bytes) error = "invalid base64: " + e.message;
  return bytes;
}

std::optional<std::string> unpack(std::string_view packed, std::string& error) {
  auto archive = decode_base64(packed, error);
  if (!archive) return std::nullopt;
  auto entry = zip_util::read_first_entry(*archive, error);
  if (!entry) return std::nullopt;
  return std::move(entry->bytes);
}

}  // namespace law_links::utils::packed_value
