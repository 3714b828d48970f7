/*
 * Checks embed links both ways: bodies that must decode, one of them also written back unchanged,
 * and bodies that must be refused with an exact message. link_with builds a complete body around
 * two spliced-in values, so a test varies just the part it is about. The refusals form a table of
 * decoder, body and expected error, where rows on missing or repeated top-level keys spell out the
 * body by hand.
 */
#include "box-client/embed_link.hpp"

#include <string>

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

constexpr auto link = outcome<ExpiringEmbedLink>;

// Both arguments go in as raw JSON, unquoted and unchecked, so "\"5\"" makes expires_in a string
// and "-1" a negative number.
std::string link_with(std::string_view restricted_to, std::string_view expires_in = "3600") {
  return R"({"access_token":"t","expires_in":)" + std::string(expires_in) + R"(,"token_type":"bearer","restricted_to":)" +
         std::string(restricted_to) + R"(,"url":"https://x/embed"})";
}

TEST(EmbedLinks, Decode) {
  auto empty = testing::decoded<ExpiringEmbedLink>(link_with("[]"));
  EXPECT_TRUE(empty.restricted_to.empty() && empty.extra.empty());
  EXPECT_EQ(testing::decoded<ExpiringEmbedLink>(link_with("[]", "0")).expires_in, 0u);
  EXPECT_EQ(testing::decoded<ExpiringEmbedLink>(link_with("[]", "18446744073709551615")).expires_in,
            18446744073709551615u);

  // The unknown keys `o` and `s` come last in their objects because the final check compares exact
  // text, key order and nulls included.
  const std::string body = link_with(
      R"([{"scope":"item_preview","object":{"id":"1","type":"file","etag":null,"sequence_id":null,"name":"a",)"
      R"("sha1":null,"file_version":null,"o":1},"s":2}])");
  auto l = testing::decoded<ExpiringEmbedLink>(body);
  ASSERT_EQ(l.restricted_to.size(), 1u);
  EXPECT_EQ(l.restricted_to[0].scope, "item_preview");
  EXPECT_EQ(l.restricted_to[0].object.extra, (JsonFieldMap{{"o", 1}}));
  EXPECT_EQ(l.restricted_to[0].extra, (JsonFieldMap{{"s", 2}}));
  EXPECT_EQ(testing::written(l), body);
}

TEST(EmbedLinks, Refuse) {
  // 18446744073709551616 is one above the u64 limit, so it is read as a floating point and refused
  // as one, just like 1e1 despite its whole value. Key case matters: `Scope` does not fill
  // `scope`. The repeated `url` is reported ahead of the missing access_token.
  run_cases({
      {link, "{}", "missing field `access_token`"},
      {link, R"({"access_token":"t","token_type":"b","restricted_to":[]})", "missing field `expires_in`"},
      {link, R"({"access_token":"t","expires_in":1,"token_type":"b","restricted_to":[]})", "missing field `url`"},
      {link, link_with("[]", "-1"), "invalid value: integer `-1`, expected u64"},
      {link, link_with("[]", "1.0"), "invalid type: floating point `1.0`, expected u64"},
      {link, link_with("[]", "1e1"), "invalid type: floating point `10.0`, expected u64"},
      {link, link_with("[]", "18446744073709551616"), "invalid type: floating point `1.8446744073709552e19`, expected u64"},
      {link, link_with("[]", "\"5\""), "invalid type: string \"5\", expected u64"},
      {link, link_with("null"), "invalid type: null, expected a sequence"},
      {link, link_with(R"({"scope":"s"})"), "invalid type: map, expected a sequence"},
      {link, link_with(R"([{"scope":"s","object":null}])"), "invalid type: null, expected struct BoxMiniItemEntry"},
      {link, link_with(R"([{"scope":"s","object":{"id":"1","type":"file"}}])"), "missing field `name`"},
      {link, link_with(R"([{"Scope":"s","object":{"id":"1","type":"file","name":"n"}}])"), "missing field `scope`"},
      {link, R"({"url":"a","url":"b"})", "duplicate field `url`"},
  });
}

}  // namespace
}  // namespace box_client
