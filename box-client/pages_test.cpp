/*
 * Checks how folder and search pages are decoded from JSON text, and which message each malformed
 * body gives. The Decodes tests read whole pages and compare fields, including what lands in
 * `extra`. The Refuses tests are tables whose rows hold a decoder, a body and the expected
 * message, all passed to run_cases. Some rows also state line and column, which fixes the point at
 * which the reader gives up.
 */
#include "box-client/pages.hpp"

#include <string>

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

// Picks the type a table row is decoded as; `search` does the same for the other page.
constexpr auto folder = outcome<BoxFolderItemsPage>;
constexpr auto search = outcome<BoxSearchItemsPage>;

TEST(BoxFolderItemsPage, Decodes) {
  // The body mixes known keys, unknown keys and nulls at both levels, so one decode covers the
  // page and its nested entries.
  auto page = testing::decoded<BoxFolderItemsPage>(
      R"({"total_count":3,"entries":[{"id":"1","type":"file","etag":"0","name":"a.docx","sequence_id":"0",)"
      R"("sha1":"s","file_version":{"id":"v","type":"file_version","sha1":"s"},"size":10,"modified_at":"t"},)"
      R"({"id":"2","type":"folder","name":"b","etag":null}],"limit":2,"offset":0,"next_marker":"m1",)"
      R"("prev_marker":null,"order":[{"by":"type","direction":"ASC"}],"Entries":[]})");
  ASSERT_EQ(page.entries.size(), 2u);
  EXPECT_EQ(page.entries[0].file_version->id, "v");
  // `size` and `modified_at` have no field in an entry, so they stay with that entry and don't
  // reach the page's own `extra`.
  EXPECT_EQ(page.entries[0].extra, (JsonFieldMap{{"size", 10}, {"modified_at", "t"}}));
  EXPECT_EQ(page.entries[1].type, "folder");
  EXPECT_FALSE(page.entries[1].etag);
  EXPECT_EQ(page.limit, 2u);
  EXPECT_EQ(page.next_marker, "m1");
  EXPECT_FALSE(page.prev_marker);
  EXPECT_EQ(page.extra.size(), 4u);  // total_count, offset, order, Entries
  // Keys match by exact case: `Entries` is an unknown key and neither fills `entries` nor counts
  // as its duplicate.
  EXPECT_NE(page.extra.find("Entries"), nullptr);

  // The smallest accepted page: an empty list is a valid value for a required field, and both
  // markers may be left out.
  auto empty = testing::decoded<BoxFolderItemsPage>(R"({"entries":[],"limit":1000})");
  EXPECT_TRUE(empty.entries.empty());
  EXPECT_FALSE(empty.next_marker || empty.prev_marker);
  // 4294967295 is the largest value `limit` can hold; the Refuses table has the next one up.
  EXPECT_EQ(testing::decoded<BoxFolderItemsPage>(R"({"entries":[],"limit":4294967295})").limit, 4294967295u);
  // A repeated unknown key is accepted and its last value wins, while a repeated known key is an
  // error.
  EXPECT_EQ(testing::decoded<BoxFolderItemsPage>(R"({"entries":[],"limit":0,"x":1,"x":2})").extra,
            (JsonFieldMap{{"x", 2}}));
}

TEST(BoxFolderItemsPage, Refuses) {
  // Columns count from 1. A duplicate is reported at the end of the second key, before its value:
  // in {"limit":1,"limit":2} the second key closes at column 18. It is also reported before the
  // missing `entries`, and a first value of null still counts as seen. A wrong null is reported
  // after it is consumed (column 15), a wrong map before its brace (column 11). A missing field is
  // reported at the closing brace of its object. Numbers aren't converted: 100.0 and -0 count as
  // floating point and fail.
  run_cases({
      {folder, R"({"limit": 5})", "missing field `entries` at line 1 column 12"},
      {folder, R"({"entries":[]})", "missing field `limit`"},
      {folder, R"({"limit":1,"limit":2})", "duplicate field `limit` at line 1 column 18"},
      {folder, R"({"next_marker":null,"next_marker":"m"})", "duplicate field `next_marker`"},
      {folder, R"({"entries":null,"limit":1})", "invalid type: null, expected a sequence at line 1 column 15"},
      {folder, R"({"entries":{},"limit":1})", "invalid type: map, expected a sequence at line 1 column 11"},
      {folder, R"({"entries":[1],"limit":1})", "invalid type: integer `1`, expected struct BoxMiniItemEntry"},
      {folder, R"({"entries":[null],"limit":1})", "invalid type: null, expected struct BoxMiniItemEntry"},
      {folder, R"({"entries":[{"id":"1","type":"file"}],"limit":1})", "missing field `name` at line 1 column 36"},
      {folder, R"({"entries":[{"id":"1","type":"file","name":"a","file_version":{"id":"v","type":"t"}}],"limit":1})",
       "missing field `sha1`"},
      {folder, R"({"entries":[],"limit":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 32"},
      {folder, R"({"entries":[],"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {folder, R"({"entries":[],"limit":-0})", "invalid type: floating point `-0.0`, expected u32"},
      {folder, R"({"entries":[],"limit":100.0})", "invalid type: floating point `100.0`, expected u32"},
      {folder, R"({"entries":[],"limit":"5"})", "invalid type: string \"5\", expected u32"},
      {folder, R"({"entries":[],"limit":null})", "invalid type: null, expected u32"},
      {folder, R"({"entries":[],"limit":1,"next_marker":1})", "invalid type: integer `1`, expected a string"},
      {folder, R"({"entries":[],"limit":1,})", "trailing comma"},
      {folder, R"({"entries":[{"id":"1","type":"file","name":"a"},],"limit":1})", "trailing comma"},
      {folder, R"({"entries":[{"id":"1","type":"file","name":"a"} {}],"limit":1})", "expected `,` or `]`"},
      {folder, R"({"entries":[)", "EOF while parsing a list"},
      {folder, R"({"entries":[{"id":"1","type":"file","name":"a"},)", "EOF while parsing a value"},
  });
}

TEST(BoxSearchItemsPage, Decodes) {
  // `total_count` and `offset` sit at the top of their 64-bit and 32-bit ranges, so a narrower
  // type or a signed step on the way would show up here.
  auto page = testing::decoded<BoxSearchItemsPage>(
      R"({"total_count":18446744073709551615,"entries":[{"id":"1","type":"web_link","name":"w"}],"limit":30,)"
      R"("offset":4294967295,"type":"search_results_items"})");
  ASSERT_EQ(page.entries.size(), 1u);
  EXPECT_EQ(page.entries[0].type, "web_link");
  EXPECT_EQ(page.total_count, 18446744073709551615u);
  EXPECT_EQ(page.limit, 30u);
  EXPECT_EQ(page.offset, 4294967295u);
  // The page's own `type` has no field and is kept in `extra`, apart from the `type` of each
  // entry.
  EXPECT_EQ(page.extra, (JsonFieldMap{{"type", "search_results_items"}}));
}

TEST(BoxSearchItemsPage, Refuses) {
  // The first row lacks three required fields and names `total_count`, the first of them in record
  // order. An integer one past the 64-bit range becomes floating point, so it fails as a wrong
  // type, whereas 4294967296 for `offset` is still an integer and fails as a wrong value.
  run_cases({
      {search, R"({"entries":[]})", "missing field `total_count`"},
      {search, R"({"entries":[],"total_count":1,"limit":1})", "missing field `offset`"},
      {search, R"({"total_count":1,"limit":1,"offset":0})", "missing field `entries`"},
      {search, R"({"entries":[],"total_count":-1,"limit":1,"offset":0})", "invalid value: integer `-1`, expected u64"},
      {search, R"({"entries":[],"total_count":1e3,"limit":1,"offset":0})",
       "invalid type: floating point `1000.0`, expected u64"},
      {search, R"({"entries":[],"total_count":18446744073709551616,"limit":1,"offset":0})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {search, R"({"entries":[],"total_count":1,"limit":1,"offset":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {search, R"({"entries":[],"total_count":null,"limit":1,"offset":0})", "invalid type: null, expected u64"},
      {search, R"({"offset":1,"offset":1})", "duplicate field `offset`"},
  });
}

}  // namespace
}  // namespace box_client
