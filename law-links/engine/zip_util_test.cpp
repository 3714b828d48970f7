/*
 * Tests reading the first entry of an in-memory ZIP archive and, built on that, unpacking base64
 * text that wraps such an archive. Helpers build the archives, so a case can choose the
 * compression method or spoil one byte. ZIP refusals are compared by how the error text begins,
 * since the ZIP library's own message may follow the prefix.
 */
#include "law-links/engine/zip_util.hpp"

#include <gtest/gtest.h>

#include "law-links/engine/packed_value.hpp"
#include "law-links/test-support/config_builder.hpp"

namespace law_links::utils {
namespace {

using law_links::test_config::Method;
using law_links::test_config::ZipEntry;

TEST(ZipUtil, FirstEntryInDirectoryOrder) {
  const std::string json = R"({"a":"日本語"})";
  for (Method m : {Method::Store, Method::Deflate}) {
    std::string error;
    auto e = zip_util::read_first_entry(law_links::test_config::zip({{"x/first.bin", json, m}, {"second.json", "[]", m}}), error);
    ASSERT_TRUE(e.has_value()) << error;
    EXPECT_EQ(e->name, "x/first.bin");
    EXPECT_EQ(e->bytes, json);
  }
  std::string error;
  // An entry named like a directory still counts as the first one: its empty body is the result,
  // and the JSON entry behind it is not sought.
  auto dir = zip_util::read_first_entry(law_links::test_config::zip({{"d/", "", Method::Store, true}, {"a.json", json}}), error);
  ASSERT_TRUE(dir.has_value()) << error;
  EXPECT_EQ(dir->name, "d/");
  EXPECT_TRUE(dir->bytes.empty());
  const std::string big(100'000, 'x');
  auto large = zip_util::read_first_entry(law_links::test_config::zip({{"big", big}}), error);
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->bytes, big);
}

TEST(ZipUtil, Refusals) {
  const std::string stored = law_links::test_config::zip({{"a.json", "[1,2,3]", Method::Store}});
  std::string bad_crc = stored;
  // Stored data has no structure of its own that could show the change, so this refusal has to
  // come from the CRC check.
  bad_crc[law_links::test_config::first_data_offset(bad_crc)] ^= 1;
  const std::string bad_method = law_links::test_config::zip({{"a.json", "[1,2,3]", Method::Bzip2}});
  // An end-of-central-directory record alone, 22 bytes long, is a readable archive with no
  // entries.
  const std::string empty_archive = std::string("PK\x05\x06", 4) + std::string(18, '\0');
  struct Case {
    std::string name;
    std::string archive;
    std::size_t limit;
    std::string error_start;
  } cases[] = {
      {"not an archive", "hello", zip_util::kMaxEntryBytes, "cannot read the archive: "},
      {"truncated", stored.substr(0, stored.size() - 10), zip_util::kMaxEntryBytes, "cannot read the archive: "},
      {"empty", empty_archive, zip_util::kMaxEntryBytes, "the archive has no entry"},
      {"bad crc", bad_crc, zip_util::kMaxEntryBytes, "the first entry is damaged: "},
      {"unknown method", bad_method, zip_util::kMaxEntryBytes, "the first entry uses compression method 12"},
      {"too large", stored, 6, "the first entry is too large (7 bytes, at most 6)"},
  };
  for (const auto& c : cases) {
    std::string error;
    // Under the default cap the "too large" archive is read successfully, and the && lets that
    // pass; the call below with limit 6 then sets the error that is compared.
    EXPECT_FALSE(zip_util::read_first_entry(c.archive, error).has_value() && c.limit == zip_util::kMaxEntryBytes)
        << c.name;
    if (c.limit != zip_util::kMaxEntryBytes) {
      EXPECT_FALSE(zip_util::read_first_entry(c.archive, error, c.limit).has_value()) << c.name;
    }
    EXPECT_EQ(error.rfind(c.error_start, 0), 0u) << c.name << ": " << error;
  }
}

TEST(PackedValue, UnpackChecksEachLayer) {
  std::string error;
  auto ok = packed_value::unpack(law_links::test_config::pack("[]"), error);
  ASSERT_TRUE(ok.has_value()) << error;
  EXPECT_EQ(*ok, "[]");
  std::string packed = law_links::test_config::pack("[]");
  while (!packed.empty() && packed.back() == '=') packed.pop_back();
  // Padding is optional: the text unpacks without its trailing = signs.
  EXPECT_TRUE(packed_value::unpack(packed, error).has_value());
  const std::string broken = packed.substr(0, 10) + "\n" + packed.substr(10);
  EXPECT_FALSE(packed_value::unpack(broken, error).has_value());
  EXPECT_EQ(error, "invalid base64: invalid byte 0x0a at offset 10");
  // This text passes the base64 layer, so the refusal comes from the archive layer.
  EXPECT_FALSE(packed_value::unpack("aGVsbG8=", error).has_value());
  EXPECT_EQ(error.rfind("cannot read the archive: ", 0), 0u) << error;
}

}  // namespace
}  // namespace law_links::utils
