#include "box-client/file_version.hpp"

#include <string>

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

constexpr auto version = outcome<FileVersion>;
constexpr auto page = outcome<BoxFileVersionsPage>;

std::string page_with(std::string_view entries, std::string_view rest = "") {
  std::string body = R"({"entries":)" + std::string(entries) + R"(,"total_count":3,"limit":2,"offset":0)";
  if (!rest.empty()) body += "," + std::string(rest);
  return body + "}";
}

TEST(FileVersions, Decode) {
  auto v = testing::decoded<FileVersion>(R"({"id":"1","type":"file_version","sha1":"s"})");
  EXPECT_TRUE(v.extra.empty());

  auto p = testing::decoded<BoxFileVersionsPage>(page_with(
      R"([{"id":"1","type":"file_version"},)"
      R"({"id":"2","type":"anything","sha1":"s","name":"a.docx","size":12,"created_at":"c","modified_at":"m",)"
      R"("modified_by":{"id":"1","type":"user","name":"n","login":"l"},"trashed_at":null,"trashed_by":null,)"
      R"("restored_at":"r","restored_by":null,"purged_at":null,"uploader_display_name":"Ann","version_number":"2",)"
      R"("file_version":{"id":"x"}}])",
      R"("order":{"by":"created_at","direction":"DESC","x":1},"limit2":5)"));
  ASSERT_EQ(p.entries.size(), 2u);
  const BoxFileVersionFull& first = p.entries[0];
  EXPECT_FALSE(first.sha1 || first.name || first.size || first.modified_by || first.version_number);
  EXPECT_EQ(testing::written(first),
            R"({"id":"1","type":"file_version","sha1":null,"name":null,"size":null,"created_at":null,"modified_at":null,)"
            R"("modified_by":null,"trashed_at":null,"trashed_by":null,"restored_at":null,"restored_by":null,)"
            R"("purged_at":null,"uploader_display_name":null,"version_number":null})");
  const BoxFileVersionFull& second = p.entries[1];
  EXPECT_EQ(second.size, 12u);
  EXPECT_EQ(second.modified_by->login, "l");
  EXPECT_FALSE(second.trashed_by);
  EXPECT_EQ(second.version_number, "2");
  EXPECT_EQ(second.extra, (JsonFieldMap{{"file_version", {{"id", "x"}}}}));
  ASSERT_TRUE(p.order);
  EXPECT_EQ(p.order->direction, "DESC");
  EXPECT_EQ(p.extra, (JsonFieldMap{{"limit2", 5}}));
  EXPECT_EQ(testing::decoded<BoxFileVersionsPage>(page_with("[]", R"("order":null)")).order, std::nullopt);

  auto big = testing::decoded<BoxFileVersionsPage>(R"({"entries":[],"total_count":0,"limit":4294967296,"offset":18446744073709551615})");
  EXPECT_EQ(big.limit, 4294967296u);
  EXPECT_EQ(big.offset, 18446744073709551615u);
}

TEST(FileVersions, Refuse) {
  run_cases({
      {version, R"({"id":"1","type":"t"})", "missing field `sha1`"},
      {version, R"({"type":"t"})", "missing field `id`"},
      {version, R"({"id":"1","type":"t","sha1":null})", "invalid type: null, expected a string"},
      {page, page_with(R"([{"id":"1","type":"t","version_number":2}])"), "invalid type: integer `2`, expected a string"},
      {page, page_with(R"([{"id":"1","type":"t","size":-1}])"), "invalid value: integer `-1`, expected u64"},
      {page, page_with(R"([{"id":"1","type":"t","size":1e2}])"), "invalid type: floating point `100.0`, expected u64"},
      {page, page_with(R"([{"id":"1","type":"t","name":null,"name":"a"}])"), "duplicate field `name`"},
      {page, page_with(R"([{"id":"1","type":"t","trashed_by":{"id":"1","type":"user","name":"n"}}])"),
       "missing field `login`"},
      {page, page_with("null"), "invalid type: null, expected a sequence"},
      {page, page_with("[null]"), "invalid type: null, expected struct BoxFileVersionFull"},
      {page, R"({"entries":[],"total_count":0,"offset":0})", "missing field `limit`"},
      {page, R"({"total_count":0,"limit":0})", "missing field `entries`"},
      {page, R"({"entries":[],"total_count":null})", "invalid type: null, expected u64"},
      {page, page_with("[]", R"("order":{"by":"x"})"), "missing field `direction`"},
  });
}

}  // namespace
}  // namespace box_client
