#include "law-links/engine/zip_util.hpp"

#include <zip.h>

#include <algorithm>
#include <memory>

namespace law_links::utils::zip_util {

namespace {

struct ArchiveCloser {
  void operator()(zip_t* z) const { zip_discard(z); }
};
struct FileCloser {
  void operator()(zip_file_t* f) const { zip_fclose(f); }
};

}  // namespace

std::optional<Entry> read_first_entry(std::string_view archive, std::string& error, std::size_t max_bytes) {
  zip_error_t ze;
  zip_error_init(&ze);
  // The source only views the bytes; they outlive the archive handle.
  zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &ze);
  if (src == nullptr) {
    error = "cannot read the archive: " + std::string(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return std::nullopt;
  }
  std::unique_ptr<zip_t, ArchiveCloser> za(zip_open_from_source(src, ZIP_RDONLY, &ze));
  if (!za) {
    zip_source_free(src);
    error = "cannot read the archive: " + std::string(zip_error_strerror(&ze));
    zip_error_fini(&ze);
    return std::nullopt;
  }
  zip_error_fini(&ze);

  if (zip_get_num_entries(za.get(), 0) <= 0) {
    error = "the archive has no entry";
    return std::nullopt;
  }
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(za.get(), 0, 0, &st) != 0) {
    error = "cannot read the first entry: " + std::string(zip_strerror(za.get()));
    return std::nullopt;
  }
  Entry entry;
  if (st.valid & ZIP_STAT_NAME) entry.name = st.name;
  if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
    error = "the first entry is encrypted";
    return std::nullopt;
  }
  if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method != ZIP_CM_STORE && st.comp_method != ZIP_CM_DEFLATE) {
    error = "the first entry uses compression method " + std::to_string(st.comp_method) +
            " (only stored and deflate are read)";
    return std::nullopt;
  }
  if ((st.valid & ZIP_STAT_SIZE) && st.size > max_bytes) {
    error = "the first entry is too large (" + std::to_string(st.size) + " bytes, at most " +
            std::to_string(max_bytes) + ")";
    return std::nullopt;
  }
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(za.get(), 0, 0));
  if (!file) {
    error = "cannot open the first entry: " + std::string(zip_strerror(za.get()));
    return std::nullopt;
  }
  // Read to the end: the CRC is checked when the data is exhausted. The size
  // the directory states bounds the buffer: one byte more than it is damage,
  // found without reading further. Only an entry without a stated size grows
  // its buffer, up to the cap.
  const bool stated = (st.valid & ZIP_STAT_SIZE) != 0;
  const std::size_t expected = stated ? static_cast<std::size_t>(st.size) : 0;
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
    const zip_int64_t n = zip_fread(file.get(), entry.bytes.data() + have, entry.bytes.size() - have);
    if (n < 0) {
      error = "the first entry is damaged: " + std::string(zip_file_strerror(file.get()));
      return std::nullopt;
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  if ((st.valid & ZIP_STAT_SIZE) && have != expected) {
    error = "the first entry is damaged: " + std::to_string(have) + " bytes where " + std::to_string(expected) +
            " were stated";
    return std::nullopt;
  }
  entry.bytes.resize(have);
  return entry;
}

}  // namespace law_links::utils::zip_util
