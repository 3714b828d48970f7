/*
 * Pins down how a compact listing item and a folder path are read from JSON, written back, and
 * refused. Decode reads a text, inspects the fields, and writes the value out again. Refuse runs a
 * table of bad texts through the decoder of either type and compares the error message.
 */
#include "box-client/mini_item.hpp"

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

// Short names for the two decoders, so that one case table can mix items and paths.
constexpr auto mini = outcome<BoxMiniItemEntry>;
constexpr auto path = outcome<PathCollection>;

TEST(MiniItems, Decode) {
  auto m = testing::decoded<BoxMiniItemEntry>(R"({"id":"1","type":"file","name":"a"})");
  EXPECT_FALSE(m.etag || m.sequence_id || m.sha1 || m.file_version);
  EXPECT_EQ(testing::written(m),
            R"({"id":"1","type":"file","etag":null,"sequence_id":null,"name":"a","sha1":null,"file_version":null})");

  // A listing entry's further keys are kept and written after the seven.
  auto listed = testing::decoded<BoxMiniItemEntry>(
      R"({"size":3,"id":"1","type":"web_link","name":"a","modified_at":"t","shared_link":{"url":"u"},"file_version":null})");
  EXPECT_EQ(listed.type, "web_link");
  // The explicit null for file_version reads like a missing key, and the extra keys keep their
  // input order although size came before id.
  EXPECT_EQ(testing::written(listed),
            R"({"id":"1","type":"web_link","etag":null,"sequence_id":null,"name":"a","sha1":null,"file_version":null,)"
            R"("size":3,"modified_at":"t","shared_link":{"url":"u"}})");

  auto p = testing::decoded<PathCollection>(R"({"total_count":0,"entries":[]})");
  EXPECT_TRUE(p.entries.empty());
  EXPECT_EQ(testing::written(p), R"({"total_count":0,"entries":[]})");
  auto two = testing::decoded<PathCollection>(R"({"entries":[{"id":"0","type":"folder","name":"All Files"}],"total_count":2})");
  // Keys may come in any order, and a count of 2 beside a single entry is accepted.
  EXPECT_EQ(two.total_count, 2u);
  EXPECT_EQ(two.entries.size(), 1u);
}

TEST(MiniItems, Refuse) {
  run_cases({
      {mini, R"({"id":"1","type":"file"})", "missing field `name`"},
      {mini, R"({"id":"1"})", "missing field `type`"},
      {mini, R"({"etag":null,"etag":"x"})", "duplicate field `etag`"},
      {mini, R"({"sequence_id":1})", "invalid type: integer `1`, expected a string"},
      {mini, R"({"file_version":{"id":"v","type":"file_version"}})", "missing field `sha1`"},
      {mini, R"({"file_version":{"id":"v","type":"file_version","sha1":null}})", "invalid type: null, expected a string"},
      {mini, R"({"file_version":[]})", "invalid type: sequence, expected struct FileVersion"},
      {mini, R"({"id":"1","type":"file","name":null})", "invalid type: null, expected a string"},
      {mini, R"({"\u0069d":"1","id":"2"})", "duplicate field `id`"},
      {path, "{}", "missing field `total_count`"},
      {path, R"({"total_count":1})", "missing field `entries`"},
      {path, R"({"total_count":1,"entries":null})", "invalid type: null, expected a sequence"},
      {path, R"({"total_count":-1,"entries":[]})", "invalid value: integer `-1`, expected u64"},
      {path, R"({"total_count":1.0,"entries":[]})", "invalid type: floating point `1.0`, expected u64"},
      {path, R"({"total_count":1,"entries":[{"id":"1","type":"folder","name":"a"},{"id":"2","type":"folder"}]})",
       "missing field `name` at line 1 column 92"},
  });
}

}  // namespace
}  // namespace box_client
