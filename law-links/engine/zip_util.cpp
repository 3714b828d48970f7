#include "law-links/engine/zip_util.hpp"

#include <algorithm>

#include "platform/zip/archive.hpp"

namespace law_links::utils::zip_util {

std::optional<Entry> read_first_entry(std::string_view archive, std::string& error, std::size_t max_bytes) {
  // The archive only views the bytes; they outlive it.
  auto za = platform::zip::Archive::open_bytes(archive);
  if (!za) {
    error = "cannot read the archive: " + za.error();
    return std::nullopt;
  }
  if (za->entry_count() == 0) {
    error = "the archive has no entry";
    return std::nullopt;
  }
  const auto st = za->entry(0, platform::zip::Names::Utf8);
  if (!st) {
    error = "cannot read the first entry: " + st.error();
    return std::nullopt;
  }
  Entry entry;
  if (st->name) entry.name = *st->name;
  if (st->encrypted) {
    error = "the first entry is encrypted";
    return std::nullopt;
  }
  if (st->compression_method && *st->compression_method != platform::zip::kStored &&
      *st->compression_method != platform::zip::kDeflate) {
    error = "the first entry uses compression method " + std::to_string(*st->compression_method) +
            " (only stored and deflate are read)";
    return std::nullopt;
  }
  if (st->size && *st->size > max_bytes) {
    error = "the first entry is too large (" + std::to_string(*st->size) + " bytes, at most " +
            std::to_string(max_bytes) + ")";
    return std::nullopt;
  }
  auto file = za->open_entry(0);
  if (!file) {
    error = "cannot open the first entry: " + file.error();
    return std::nullopt;
  }
  // Read to the end: the CRC is checked when the data is exhausted. The size
  // the directory states bounds the buffer: one byte more than it is damage,
  // found without reading further. Only an entry without a stated size grows
  // its buffer, up to the cap.
  const bool stated = st->size.has_value();
  const std::size_t expected = stated ? static_cast<std::size_t>(*st->size) : 0;
  entry.bytes.resize(expected + 1);
  std::size_t have = 0;
  for (;;) {
    if (have == entry.bytes.size()) {
      if (stated || entry.bytes.size() > max_bytes) {
        error = "the first entry is larger than it states";
        return std::nullopt;
      }
      entry.bytes.resize(std::min(max_bytes + 1, entry.bytes.size() * 2 + 4096));
    }
    const std::int64_t n = file->read(entry.bytes.data() + have, entry.bytes.size() - have);
    if (n < 0) {
      error = "the first entry is damaged: " + file->error();
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if (stated && have != expected) {
    error = "the first entry is damaged: " + std::to_string(have) + " bytes where " + std::to_string(expected) +
            " were stated";
    return std::nullopt;
  }
  entry.bytes.resize(have);
  return entry;
}

}  // namespace law_links::utils::zip_util
