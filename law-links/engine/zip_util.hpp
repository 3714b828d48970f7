// Reading the first entry of a ZIP archive held in memory.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace law_links::utils::zip_util {

// The largest entry unpacked; a bigger one is refused before it is read.
inline constexpr std::size_t kMaxEntryBytes = std::size_t{512} << 20;

struct Entry {
  std::string name;
  std::string bytes;
};

// Entry 0 in central-directory order, whatever its name: stored or deflate,
// not encrypted, decompressed completely, CRC-32 checked. None with the reason
// in `error` when the bytes hold no readable archive, the archive is empty,
// the entry is encrypted, uses another method, is damaged, fails its CRC or
// is larger than `max_bytes`.
std::optional<Entry> read_first_entry(std::string_view archive, std::string& error,
                                      std::size_t max_bytes = kMaxEntryBytes);

}  // namespace law_links::utils::zip_util
