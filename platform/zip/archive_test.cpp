#include "platform/zip/archive.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "test-support/temp-dir/temp_dir.hpp"

namespace platform::zip {
namespace {

std::string packed(const std::vector<NewEntry>& entries) {
  auto bytes = write_archive(entries);
  EXPECT_TRUE(bytes) << bytes.error();
  return bytes ? *bytes : "";
}

// Every byte of the entry, read `chunk` bytes at a time; fails when it is damaged.
Result<std::string> read_all(Archive& archive, std::uint64_t index, std::size_t chunk) {
  auto reader = archive.open_entry(index);
  if (!reader) return Failure(reader.error());
  std::string out;
  std::vector<char> buf(chunk);
  for (;;) {
    const std::int64_t n = reader->read(buf.data(), buf.size());
    if (n < 0) return Failure(reader->error());
    if (n == 0) return out;
    out.append(buf.data(), static_cast<std::size_t>(n));
  }
}

// Offset of the first entry's data: after its 30-byte local header, name and extra field.
std::size_t first_data_offset(std::string_view archive) {
  auto le16 = [&](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(archive[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(archive[at + 1])) << 8;
  };
  return 30 + le16(26) + le16(28);
}

TEST(ZipArchive, WrittenEntriesReadBackInOrder) {
  const std::string text = "日本語の条文 " + std::string(70'000, 'x');
  const std::string bytes = packed({{"word/document.xml", text, kDeflate},
                                    {"d/", "", kStored, true},
                                    {"名前.txt", "stored", kStored},
                                    {"empty", "", kDeflate}});
  auto archive = Archive::open_bytes(bytes);
  ASSERT_TRUE(archive) << archive.error();
  ASSERT_EQ(archive->entry_count(), 4u);
  struct Case {
    std::uint64_t index;
    std::string_view name;
    std::string_view content;
    std::uint16_t method;
  } cases[] = {
      {0, "word/document.xml", text, kDeflate},
      {1, "d/", "", kStored},
      {2, "名前.txt", "stored", kStored},
      {3, "empty", "", kDeflate},
  };
  for (const auto& c : cases) {
    for (Names names : {Names::AsStored, Names::Utf8}) {
      auto info = archive->entry(c.index, names);
      ASSERT_TRUE(info) << c.name;
      EXPECT_EQ(info->name, c.name);
      EXPECT_EQ(info->size, c.content.size()) << c.name;
      EXPECT_FALSE(info->encrypted) << c.name;
      // An empty file is stored whatever was asked.
      if (!c.content.empty()) {
        EXPECT_EQ(info->compression_method, c.method) << c.name;
      }
    }
    auto name = archive->entry_name(c.index);
    ASSERT_TRUE(name) << c.name;
    EXPECT_EQ(*name, c.name);
    for (std::size_t chunk : {std::size_t{1} << 16, std::size_t{7}}) {
      if (chunk == 7 && c.content.size() > 1000) continue;
      auto got = read_all(*archive, c.index, chunk);
      ASSERT_TRUE(got) << c.name << ": " << got.error();
      EXPECT_EQ(*got, c.content) << c.name;
    }
  }
  for (const std::string& error : {archive->entry(4).error(), archive->entry_name(4).error(),
                                   archive->open_entry(4).error()}) {
    EXPECT_EQ(error, "Invalid argument");
  }
}

TEST(ZipArchive, OpenFromFile) {
  const nima_test::TempDir dir("platform_zip_test");
  const auto path = dir.path() / "test.zip";
  const auto written = write_archive_file(path, std::vector<NewEntry>{{"a.txt", "alpha", kDeflate}});
  ASSERT_TRUE(written) << written.error();
  auto archive = Archive::open_file(path);
  ASSERT_TRUE(archive) << archive.error();
  auto got = read_all(*archive, 0, 64);
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(*got, "alpha");
  std::filesystem::remove(path);
  auto missing = Archive::open_file(path);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "No such file");
  const auto refused = write_archive_file(path / "in-a-file", std::vector<NewEntry>{{"a.txt", "alpha"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().rfind("cannot write ", 0), 0u) << refused.error();
}

TEST(ZipArchive, DamageIsReported) {
  const std::string stored = packed({{"a.json", "[1,2,3]", kStored}});
  std::string bad_crc = stored;
  bad_crc[first_data_offset(bad_crc)] ^= 1;
  struct Case {
    std::string_view name;
    std::string bytes;
    std::string_view open_error;  // empty: opens, and reading entry 0 fails
    std::string_view read_error;
  } cases[] = {
      {"not an archive", "hello", "Not a zip archive", ""},
      {"truncated", stored.substr(0, stored.size() - 10), "Not a zip archive", ""},
      {"bad crc", bad_crc, "", "CRC error"},
  };
  for (const auto& c : cases) {
    auto archive = Archive::open_bytes(c.bytes);
    if (!c.open_error.empty()) {
      ASSERT_FALSE(archive) << c.name;
      EXPECT_EQ(archive.error(), c.open_error) << c.name;
      continue;
    }
    ASSERT_TRUE(archive) << c.name << ": " << archive.error();
    auto got = read_all(*archive, 0, 64);
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error(), c.read_error) << c.name;
  }
}

TEST(ZipArchive, OtherMethodsAreStatedAsTheyAre) {
  const std::string bytes = packed({{"a.json", "[1,2,3]", kBzip2}});
  auto archive = Archive::open_bytes(bytes);
  ASSERT_TRUE(archive) << archive.error();
  EXPECT_EQ(archive->entry(0)->compression_method, kBzip2);
  auto unknown = write_archive(std::vector<NewEntry>{{"a", "x", 99}});
  ASSERT_FALSE(unknown);
  EXPECT_FALSE(unknown.error().empty());
}

}  // namespace
}  // namespace platform::zip
