// The Box records read from an already parsed value: the same tables as from
// text, the keys taken in ascending byte order, no position in any message.
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box-client/embed_link.hpp"
#include "box-client/file_version.hpp"
#include "box-client/item_state.hpp"
#include "box-client/json_body.hpp"
#include "box-client/mini_item.hpp"
#include "box-client/representations.hpp"
#include "box-client/shared_link.hpp"
#include "box-client/test_support.hpp"
#include "box-client/users.hpp"

namespace box_client {
namespace {

using testing::kUser;
using testing::run_cases;
using testing::value_decoded;
using testing::value_outcome;

// Builds a SharedLink body that decodes as it stands, with `rest` added as further members at the
// end. `rest` may repeat a key already present: the parser keeps the last value, so passing
// `download_count` replaces the 0 given here.
std::string shared_link(std::string_view rest) {
  std::string body = R"({"url":"u","effective_access":"open","effective_permission":"can_download",)"
                     R"("is_password_enabled":false,"download_count":0,"preview_count":0,"access":"open",)"
                     R"("permissions":{})";
  // The comma goes in only when members follow, since a trailing comma would make the body invalid
  // JSON.
  if (!rest.empty()) {
    body += ',';
    body += rest;
  }
  body += '}';
  return body;
}

// Builds an ExpiringEmbedLink body around one raw JSON value for `restricted_to`. The value is
// pasted in unquoted, so callers can pass null or an array, and a string would need its own
// quotes.
std::string embed_link(std::string_view restricted_to) {
  return std::string(R"({"access_token":"t","expires_in":3600,"token_type":"bearer","url":"u","restricted_to":)") +
         std::string(restricted_to) + "}";
}

TEST(ValueRoad, EmptyObjectFailsWithTheFirstRequiredField) {
  // With no keys there is no value to misread, so the message comes from the check for missing
  // fields alone. It names one field even where several are missing. SharedLinkPermissions is the
  // one type in this table that accepts an empty object.
  run_cases({
      {value_outcome<SharedLink>, "{}", "missing field `url`"},
      {value_outcome<BoxPermissions>, "{}", "missing field `can_delete`"},
      {value_outcome<BoxLock>, "{}", "missing field `id`"},
      {value_outcome<BoxMiniUserSummary>, "{}", "missing field `id`"},
      {value_outcome<WatermarkInfo>, "{}", "missing field `is_watermarked`"},
      {value_outcome<Classification>, "{}", "missing field `name`"},
      {value_outcome<ExpiringEmbedLink>, "{}", "missing field `access_token`"},
      {value_outcome<ScopeRestriction>, "{}", "missing field `scope`"},
      {value_outcome<RepresentationInfo>, "{}", "missing field `url`"},
      {value_outcome<RepresentationEntry>, "{}", "missing field `content`"},
      {value_outcome<PathCollection>, "{}", "missing field `total_count`"},
      {value_outcome<BoxMiniItemEntry>, "{}", "missing field `id`"},
      {value_outcome<FileVersion>, "{}", "missing field `id`"},
      {value_outcome<SharedLinkPermissions>, "{}", "ok"},
  });
  // Being accepted isn't enough: the result must also equal a default-constructed value, so absent
  // keys leave the fields as they were initialised.
  EXPECT_EQ(value_decoded<SharedLinkPermissions>("{}"), SharedLinkPermissions{});
}

TEST(ValueRoad, TheFirstFaultInKeyOrderIsReported) {
  // From text the fault met first in the text is reported instead.
  EXPECT_TRUE(testing::matches(testing::outcome<FileVersion>(R"({"type":5,"id":7})"),
                               "invalid type: integer `5`, expected a string"));
  // An nlohmann::json object holds its keys sorted, so the order in which they were written is
  // lost before decoding. Both orders of `id` and `type` therefore report the 7 of `id`, and both
  // SharedLink orders report the 1 of `access`. In the last row the order is `Zz`, `_b`, `id`,
  // `sha1`, `type`; the first two are unknown and pass whatever they hold, so `sha1` is the first
  // to fail.
  run_cases({
      {value_outcome<FileVersion>, R"({"type":5,"id":7})", "invalid type: integer `7`, expected a string"},
      {value_outcome<FileVersion>, R"({"id":7,"type":5})", "invalid type: integer `7`, expected a string"},
      {value_outcome<SharedLink>, R"({"url":2,"access":1})", "invalid type: integer `1`, expected a string"},
      {value_outcome<SharedLink>, R"({"access":1,"url":2})", "invalid type: integer `1`, expected a string"},
      // A faulty value is reported before a missing field.
      {value_outcome<SharedLink>, R"({"url":2,"access":1,"effective_access":"o"})",
       "invalid type: integer `1`, expected a string"},
      {value_outcome<BoxMiniItemEntry>, R"({"type":1,"name":2,"id":"x"})",
       "invalid type: integer `2`, expected a string"},
      // Upper case sorts before "_", "_" before lower case.
      {value_outcome<FileVersion>, R"({"sha1":1,"_b":[],"Zz":{},"id":"i","type":"t"})",
       "invalid type: integer `1`, expected a string"},
  });
}

TEST(ValueRoad, ValuesOfEachKind) {
  // Many bodies hold just the key under test. That works because a bad value is reported before
  // the check for missing fields; a row that expects "ok" needs a complete body, unless the type
  // has no required fields. Null is accepted where the field is optional, as with `can_edit`, and
  // refused where it isn't, as with `can_upload`. Strings such as "3600" or "false" aren't
  // converted. A `total_count` of 5 beside two entries passes, as the count isn't compared with
  // the list.
  run_cases({
      {value_outcome<SharedLink>, shared_link(R"("vanity_url":5)"), "invalid type: integer `5`, expected a string"},
      {value_outcome<SharedLink>, shared_link(R"("download_url":null,"vanity_url":null,"vanity_name":null)"), "ok"},
      {value_outcome<SharedLink>, R"({"url":"u","permissions":null})",
       "invalid type: null, expected struct SharedLinkPermissions"},
      {value_outcome<SharedLink>, shared_link(R"("download_count":18446744073709551615)"), "ok"},
      {value_outcome<SharedLink>, R"({"download_count":-1})", "invalid value: integer `-1`, expected u64"},
      {value_outcome<SharedLink>, R"({"preview_count":2.0})", "invalid type: floating point `2.0`, expected u64"},
      {value_outcome<SharedLink>, R"({"preview_count":null})", "invalid type: null, expected u64"},
      {value_outcome<SharedLink>, R"({"is_password_enabled":"false"})",
       "invalid type: string \"false\", expected a boolean"},
      {value_outcome<SharedLinkPermissions>, R"({"can_edit":null})", "ok"},
      {value_outcome<SharedLinkPermissions>, R"({"can_edit":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {value_outcome<SharedLinkPermissions>, R"({"can_edit":1})", "invalid type: integer `1`, expected a boolean"},
      {value_outcome<BoxPermissions>, R"({"can_delete":"false"})",
       "invalid type: string \"false\", expected a boolean"},
      {value_outcome<BoxPermissions>, R"({"can_upload":null})", "invalid type: null, expected a boolean"},
      {value_outcome<BoxPermissions>,
       R"({"can_delete":true,"can_download":true,"can_invite_collaborator":true,"can_rename":true,)"
       R"("can_set_share_access":true,"can_annotate":true,"can_comment":true,"can_preview":true,"can_upload":true,)"
       R"("can_view_annotations_all":true,"can_view_annotations_self":true})",
       "missing field `can_share`"},
      {value_outcome<BoxLock>, R"({"created_by":null})", "invalid type: null, expected struct BoxMiniUserSummary"},
      {value_outcome<BoxLock>, R"({"created_by":[]})", "invalid type: sequence, expected struct BoxMiniUserSummary"},
      {value_outcome<BoxMiniUserSummary>, "null", "invalid type: null, expected struct BoxMiniUserSummary"},
      {value_outcome<BoxMiniUserSummary>, "[]", "invalid type: sequence, expected struct BoxMiniUserSummary"},
      {value_outcome<BoxMiniUserSummary>, R"({"id":"1","type":"user","name":"n","LOGIN":"l"})",
       "missing field `login`"},
      {value_outcome<ExpiringEmbedLink>, embed_link("[]"), "ok"},
      {value_outcome<ExpiringEmbedLink>, embed_link("null"), "invalid type: null, expected a sequence"},
      {value_outcome<ExpiringEmbedLink>, embed_link("[null]"), "invalid type: null, expected struct ScopeRestriction"},
      {value_outcome<ExpiringEmbedLink>, embed_link(R"([{"scope":"s"}])"), "missing field `object`"},
      {value_outcome<ExpiringEmbedLink>, embed_link(R"([{"scope":"s","object":null}])"),
       "invalid type: null, expected struct BoxMiniItemEntry"},
      {value_outcome<ExpiringEmbedLink>, R"({"expires_in":"3600"})", "invalid type: string \"3600\", expected u64"},
      {value_outcome<Representations>, R"({"entries":null})", "invalid type: null, expected a sequence"},
      {value_outcome<Representations>, R"({"entries":[]})", "ok"},
      {value_outcome<Representations>, R"({"entries":[null]})",
       "invalid type: null, expected struct RepresentationEntry"},
      {value_outcome<Representations>, R"({"entries":[{}]})", "missing field `content`"},
      {value_outcome<RepresentationEntry>, R"({"info":null})", "invalid type: null, expected struct RepresentationInfo"},
      {value_outcome<RepresentationEntry>, R"({"status":5})",
       "invalid type: integer `5`, expected struct RepresentationStatus"},
      {value_outcome<RepresentationProperties>, R"({"paged":true})",
       "invalid type: boolean `true`, expected a string"},
      {value_outcome<PathCollection>, R"({"entries":null})", "invalid type: null, expected a sequence"},
      {value_outcome<PathCollection>, R"({"entries":[null]})", "invalid type: null, expected struct BoxMiniItemEntry"},
      {value_outcome<PathCollection>, R"({"total_count":-1})", "invalid value: integer `-1`, expected u64"},
      {value_outcome<PathCollection>, R"({"total_count":"2"})", "invalid type: string \"2\", expected u64"},
      {value_outcome<PathCollection>,
       R"({"total_count":5,"entries":[{"id":"1","type":"folder","name":"a"},{"id":"2","type":"folder","name":"b"}]})",
       "ok"},
      {value_outcome<BoxMiniItemEntry>, R"({"id":"1","type":"f","name":null})",
       "invalid type: null, expected a string"},
      {value_outcome<BoxMiniItemEntry>, R"({"sequence_id":3})", "invalid type: integer `3`, expected a string"},
      {value_outcome<BoxMiniItemEntry>, R"({"id":"1","type":"f","name":"n","file_version":{}})",
       "missing field `id`"},
      {value_outcome<BoxMiniItemEntry>, R"({"ID":"1","type":"f","name":"n"})", "missing field `id`"},
      // A nested failure comes up bare.
      {value_outcome<PathCollection>,
       R"({"total_count":1,"entries":[{"id":"1","type":"f","name":"n"},{"id":"2","type":"f","name":"m",)"
       R"("file_version":{"id":"v","type":"file_version"}}]})",
       "missing field `sha1`"},
  });
}

TEST(ValueRoad, RepeatedKeysKeepTheirLastValue) {
  // The parser has already merged repeated keys when decoding starts, so there is no duplicate
  // left to refuse. The body repeats a required key and an optional one.
  BoxMiniItemEntry item =
      value_decoded<BoxMiniItemEntry>(R"({"id":"1","type":"folder","name":"a","name":"b","etag":"1","etag":null})");
  EXPECT_EQ(item.name, "b");
  // The later null replaces "1"; the earlier value doesn't survive as a fallback.
  EXPECT_FALSE(item.etag);
  // From text the same body is refused.
  EXPECT_TRUE(testing::matches(testing::outcome<BoxMiniItemEntry>(R"({"id":"1","type":"folder","name":"a","name":"b"})"),
                               "duplicate field `name`"));
}

TEST(ValueRoad, UnknownKeysKeepTheirValuesAndNumberKinds) {
  // The unknown keys cover the empty key, a key that differs from `name` only in case, nested
  // containers and numbers at the edges. 18446744073709551615 still fits an unsigned 64-bit
  // integer, and 18446744073709551616 no longer does and becomes a double.
  BoxMiniItemEntry item = value_decoded<BoxMiniItemEntry>(
      R"({"id":"1","type":"folder","name":"a","":0,"Name":"x","path":{"b":[1,-2,2.5,"s",null,{"z":[]}],"a":true},)"
      R"("big":18446744073709551615,"low":-9223372036854775808,"over":18446744073709551616,"one":1.0})");
  // In nlohmann::json a braced list made up of pairs that start with a string becomes an object,
  // and other lists become arrays. So the value of `b` is an array whose last element is the
  // object {"z":[]}. The empty array is spelled out because empty braces wouldn't give one.
  const nlohmann::json expected_path = {{"a", true},
                                        {"b", {1, -2, 2.5, "s", nullptr, {{"z", nlohmann::json::array()}}}}};
  EXPECT_EQ(item.extra, (JsonFieldMap{{"", 0},
                                      {"Name", "x"},
                                      {"path", expected_path},
                                      {"big", 18446744073709551615u},
                                      {"low", std::numeric_limits<std::int64_t>::min()},
                                      {"over", 18446744073709551616.0},
                                      {"one", 1.0}}));
  // nlohmann::json compares numbers by value across kinds, so 1 equals 1.0. The comparison above
  // can't show that a kind was kept, and these four checks do.
  EXPECT_TRUE(item.extra.find("big")->is_number_unsigned());
  // is_number_integer() is also true for unsigned numbers, so the second half is needed to show
  // that the value is stored as signed.
  EXPECT_TRUE(item.extra.find("low")->is_number_integer() && !item.extra.find("low")->is_number_unsigned());
  EXPECT_TRUE(item.extra.find("over")->is_number_float());
  EXPECT_TRUE(item.extra.find("one")->is_number_float());
  // Known fields come first in record order, with null for each empty optional. The unknown keys
  // follow in ascending byte order, not in the order of the input: `path` was read before `big`
  // but is written last. Inside `path`, `a` likewise moves ahead of `b`. 1.0 keeps its fraction,
  // so reading the text again gives a floating point number once more.
  EXPECT_EQ(testing::written(item),
            R"({"id":"1","type":"folder","etag":null,"sequence_id":null,"name":"a","sha1":null,"file_version":null,)"
            R"("":0,"Name":"x","big":18446744073709551615,"low":-9223372036854775808,"one":1.0,)"
            R"("over":1.8446744073709552e19,"path":{"a":true,"b":[1,-2,2.5,"s",null,{"z":[]}]}})");
}

TEST(ValueRoad, OptionalReaders) {
  // A null is a successful read of an empty optional. The result and the optional inside it are
  // separate layers: ok() speaks for the first, and `*none` reaches the second.
  auto none = platform::json::from_value<std::optional<BoxLock>>(nullptr);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);

  // kUser is JSON text, so it is spliced in before parsing and becomes a nested object rather than
  // a string.
  auto lock = platform::json::from_value<std::optional<BoxLock>>(nlohmann::json::parse(
      std::string(R"({"id":"5","type":"lock","created_by":)") + std::string(kUser) +
      R"(,"created_at":"c","expired_at":"e","is_download_prevented":false,"app_type":"a"})"));
  ASSERT_TRUE(lock.ok());
  // Both layers must be checked before the access below, because ok() is also true for an empty
  // optional.
  ASSERT_TRUE(*lock);
  EXPECT_EQ((*lock)->created_by.login, "ann@example.com");

  // Anything but null is read as the inner type, so the message names WatermarkInfo and says
  // nothing of null being allowed.
  auto wrong = platform::json::from_value<std::optional<WatermarkInfo>>(5);
  ASSERT_FALSE(wrong.ok());
  // positioned() adds no line or column here, since a parsed value no longer knows where it stood
  // in the text.
  EXPECT_EQ(wrong.error().positioned(), "invalid type: integer `5`, expected struct WatermarkInfo");

  // An empty array isn't taken for an empty map, nor for an absent one.
  auto map = platform::json::from_value<std::optional<JsonFieldMap>>(nlohmann::json::array());
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error().positioned(), "invalid type: sequence, expected a map");

  struct ListCase {
    nlohmann::json value;
    std::string expected;
  };
  // The braces follow the same pair rule: {"a", "b"} is an array of two strings, while {{"a",
  // "b"}} is the object {"a":"b"}, hence the "map" in its message. Null gives "none" and an empty
  // array gives "[]", so an absent list and an empty one stay distinct.
  const ListCase lists[] = {
      {nullptr, "none"},
      {nlohmann::json::array(), "[]"},
      {{"a", "b"}, "[a,b,]"},
      {{"a", 1}, "invalid type: integer `1`, expected a string"},
      {"a", "invalid type: string \"a\", expected a sequence"},
      {{{"a", "b"}}, "invalid type: map, expected a sequence"},
  };
  for (const ListCase& c : lists) {
    // The three possible outcomes are turned into one string, so that a single comparison serves
    // errors, absent lists and real lists alike.
    auto result = json_value::decode_optional_string_list(c.value);
    std::string actual;
    if (!result) {
      actual = result.error().positioned();
    } else if (!*result) {
      actual = "none";
    } else {
      actual = "[";
      // The first star opens the result and the second the optional; the branches above have ruled
      // out failure and absence. A comma follows each element, so ["a","b"] gives "[a,b,]".
      for (const std::string& s : **result) actual += s + ",";
      actual += "]";
    }
    // The loop goes on after a mismatch, so the input is printed to tell which case failed.
    EXPECT_EQ(actual, c.expected) << c.value.dump();
  }
}

}  // namespace
}  // namespace box_client
