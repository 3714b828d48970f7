#include "platform/zip/archive.hpp"

#include <zip.h>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace platform::zip {

namespace {

// libzip's wording of an error record, which is released afterwards.
std::string error_text(zip_error_t& e) {
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

}  // namespace

void EntryReader::Close::operator()(zip_file_t* f) const { zip_fclose(f); }

std::int64_t EntryReader::read(char* out, std::size_t n) { return zip_fread(file_.get(), out, n); }

std::string EntryReader::error() const { return zip_file_strerror(file_.get()); }

void Archive::Close::operator()(zip_t* z) const { zip_discard(z); }

Result<Archive> Archive::open_file(const std::filesystem::path& path) {
  int code = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
  if (z == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    return Failure(error_text(e));
  }
  return Archive(z);
}

Result<Archive> Archive::open_bytes(std::string_view bytes) {
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &e);
  if (src == nullptr) return Failure(error_text(e));
  zip_t* z = zip_open_from_source(src, ZIP_RDONLY, &e);
  if (z == nullptr) {
    zip_source_free(src);
    return Failure(error_text(e));
  }
  zip_error_fini(&e);
  return Archive(z);
}

std::uint64_t Archive::entry_count() const {
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  return n < 0 ? 0 : static_cast<std::uint64_t>(n);
}

Result<EntryInfo> Archive::entry(std::uint64_t index, Names names) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_.get(), index, names == Names::AsStored ? ZIP_FL_ENC_RAW : ZIP_FL_ENC_GUESS, &st) != 0) {
    return Failure(error());
  }
  EntryInfo info;
  if ((st.valid & ZIP_STAT_NAME) && st.name != nullptr) info.name = st.name;
  if (st.valid & ZIP_STAT_SIZE) info.size = st.size;
  if (st.valid & ZIP_STAT_COMP_METHOD) info.compression_method = st.comp_method;
  info.encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE;
  return info;
}

Result<std::string_view> Archive::entry_name(std::uint64_t index) const {
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  if (name == nullptr) return Failure(error());
  return std::string_view(name);
}

Result<EntryReader> Archive::open_entry(std::uint64_t index) {
  zip_file_t* f = zip_fopen_index(archive_.get(), index, 0);
  if (f == nullptr) return Failure(error());
  return EntryReader(f);
}

std::string Archive::error() const { return zip_strerror(archive_.get()); }

Result<std::string> write_archive(std::span<const NewEntry> entries) {
  zip_error_t e;
  zip_error_init(&e);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &e);
  if (buffer == nullptr) return Failure(error_text(e));
  // The buffer outlives the archive written into it.
  zip_source_keep(buffer);
  struct Free {
    zip_source_t* s;
    ~Free() { zip_source_free(s); }
  } free_buffer{buffer};
  zip_t* z = zip_open_from_source(buffer, ZIP_TRUNCATE, &e);
  if (z == nullptr) return Failure(error_text(e));
  zip_error_fini(&e);
  auto fail = [&] {
    std::string why = zip_strerror(z);
    zip_discard(z);
    return Failure(std::move(why));
  };
  for (const NewEntry& entry : entries) {
    if (entry.directory) {
      if (zip_dir_add(z, entry.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) return fail();
      continue;
    }
    zip_source_t* data = zip_source_buffer(z, entry.bytes.data(), entry.bytes.size(), 0);
    if (data == nullptr) return fail();
    const zip_int64_t index = zip_file_add(z, entry.name.c_str(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      zip_source_free(data);
      return fail();
    }
    if (zip_set_file_compression(z, static_cast<zip_uint64_t>(index), entry.compression_method, 0) != 0) return fail();
  }
  if (zip_close(z) != 0) return fail();
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(buffer, &st) != 0 || zip_source_open(buffer) != 0) {
    return Failure(std::string(zip_error_strerror(zip_source_error(buffer))));
  }
  std::string out(static_cast<std::size_t>(st.size), '\0');
  const zip_int64_t n = zip_source_read(buffer, out.data(), out.size());
  zip_source_close(buffer);
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) {
    return Failure(std::string("the written archive could not be read back"));
  }
  return out;
}

Result<void> write_archive_file(const std::filesystem::path& path, std::span<const NewEntry> entries) {
  const auto bytes = write_archive(entries);
  if (!bytes) return Failure(bytes.error());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (file) file.write(bytes->data(), static_cast<std::streamsize>(bytes->size()));
  file.close();
  if (!file) return Failure("cannot write " + path.string() + ": " + std::strerror(errno));
  return {};
}

}  // namespace platform::zip
