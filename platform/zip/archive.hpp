// ZIP archives through libzip, read and written in one place: an archive
// opened from a file or from bytes in memory, its entries listed and streamed
// out, and new archives assembled in memory (tests and tools that need a
// Word document or a packed configuration).
//
//   auto archive = platform::zip::Archive::open_file(path);
//   if (!archive) return archive.error();             // "Not a zip archive"
//   for (std::uint64_t i = 0; i < archive->entry_count(); ++i) {
//     auto reader = archive->open_entry(i);
//     ...reader->read(buf, sizeof buf)...
//   }
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/result/result.hpp"

struct zip;
struct zip_file;

namespace platform::zip {

// Every failure is libzip's wording, or ours where libzip has none.
template <class T>
using Result = platform::Result<T, std::string>;

// How an entry's name is given: its bytes as stored, or as UTF-8 (a name the
// archive does not mark as UTF-8 and that is not valid UTF-8 is read as
// code page 437 and converted).
enum class Names { AsStored, Utf8 };

// The compression methods by their numbers in the archive format.
inline constexpr std::uint16_t kStored = 0;
inline constexpr std::uint16_t kDeflate = 8;
inline constexpr std::uint16_t kBzip2 = 12;

// What the central directory states about one entry. `name` views the
// archive's own copy: valid while the archive is open.
struct EntryInfo {
  std::optional<std::string_view> name;
  std::optional<std::uint64_t> size;                // uncompressed
  std::optional<std::uint16_t> compression_method;
  bool encrypted = false;
};

// One entry being unpacked. Reading to the end checks its CRC-32.
class EntryReader {
 public:
  // Unpacks up to `n` bytes into `out`: how many came, 0 at the end of the
  // entry, -1 when the entry is damaged (error() says how).
  std::int64_t read(char* out, std::size_t n);
  std::string error() const;

 private:
  friend class Archive;
  struct Close {
    void operator()(zip_file* f) const;
  };
  explicit EntryReader(zip_file* f) : file_(f) {}
  std::unique_ptr<zip_file, Close> file_;
};

// An archive open for reading. Its entries are numbered from 0 in central
// directory order.
class Archive {
 public:
  // Fails when the file cannot be opened or holds no readable archive.
  static Result<Archive> open_file(const std::filesystem::path& path);
  // The same over bytes in memory; the archive views them, so they must
  // outlive it.
  static Result<Archive> open_bytes(std::string_view bytes);

  std::uint64_t entry_count() const;
  // What the directory states about an entry; fails when its record cannot
  // be read (an index past the end).
  Result<EntryInfo> entry(std::uint64_t index, Names names = Names::AsStored) const;
  // The entry's name as stored.
  Result<std::string_view> entry_name(std::uint64_t index) const;
  Result<EntryReader> open_entry(std::uint64_t index);

 private:
  struct Close {
    void operator()(struct ::zip* z) const;
  };
  explicit Archive(struct ::zip* z) : archive_(z) {}
  // The archive's last failure, as libzip words it.
  std::string error() const;
  std::unique_ptr<struct ::zip, Close> archive_;
};

// One entry of an archive to write.
struct NewEntry {
  std::string name;
  std::string_view bytes;
  std::uint16_t compression_method = kDeflate;
  bool directory = false;
};

// The bytes of an archive holding `entries` in order, names marked UTF-8;
// fails when libzip refuses (an unknown method).
Result<std::string> write_archive(std::span<const NewEntry> entries);
// The same archive written to the file `path` (replaced if it exists).
Result<void> write_archive_file(const std::filesystem::path& path, std::span<const NewEntry> entries);

}  // namespace platform::zip
