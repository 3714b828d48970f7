/*
 * Tests how four small parts of an item (permissions, lock, watermark, classification) are decoded
 * from JSON text, written back and refused. Two builders compose the text of the larger records,
 * so that a case spells out just the key it is about. `Decodes` follows text into a record and out
 * again through `testing::written`; `Refuses` runs a table of bodies through the `outcome`
 * functions and compares the text they give.
 */
#include "box-client/item_state.hpp"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

constexpr auto permissions = outcome<BoxPermissions>;
constexpr auto lock = outcome<BoxLock>;
constexpr auto watermark = outcome<WatermarkInfo>;
constexpr auto classification = outcome<Classification>;

// Kept in the order the record writes its keys, which the exact text comparisons in `Decodes` rely
// on.
constexpr std::string_view kFlags[] = {
    "can_delete", "can_download", "can_invite_collaborator", "can_rename", "can_set_share_access", "can_share",
    "can_annotate", "can_comment", "can_preview", "can_upload", "can_view_annotations_all", "can_view_annotations_self"};

// All twelve flags but those named in `skip`, alternating true and false.
std::string flags_without(std::initializer_list<std::string_view> skip, std::string_view rest = "") {
  std::string body = "{";
  bool value = true;
  for (std::string_view f : kFlags) {
    // Flipped before the skip test, so leaving a flag out does not shift the others: can_download
    // is true whether or not can_delete is skipped.
    value = !value;
    if (std::find(skip.begin(), skip.end(), f) != skip.end()) continue;
    // The opening brace makes the size 1, so a comma goes in from the second kept flag on.
    if (body.size() > 1) body += ',';
    body += '"' + std::string(f) + "\":" + (value ? "true" : "false");
  }
  // Joined with a plain comma, so at least one flag must have been kept.
  if (!rest.empty()) body += "," + std::string(rest);
  return body + "}";
}

std::string lock_with(std::string_view created_by, std::string_view rest = "") {
  // `created_by` goes in as raw JSON, braces included. The two times hold text that is no date,
  // since the record keeps them as strings.
  std::string body = R"({"id":"5","type":"lock","created_by":)" + std::string(created_by) +
                     R"(,"created_at":"yesterday","expired_at":"not a date","is_download_prevented":false,"app_type":"x")";
  if (!rest.empty()) body += "," + std::string(rest);
  return body + "}";
}

constexpr std::string_view kUser = R"({"id":"1","type":"user","name":"n","login":"l"})";

TEST(ItemState, Decodes) {
  BoxPermissions p = testing::decoded<BoxPermissions>(flags_without({}));
  EXPECT_FALSE(p.can_delete);
  EXPECT_TRUE(p.can_download);
  EXPECT_TRUE(p.can_view_annotations_self);
  EXPECT_TRUE(p.extra.empty());
  EXPECT_EQ(testing::written(p), flags_without({}));
  BoxPermissions q = testing::decoded<BoxPermissions>(flags_without({}, R"("can_apply_watermark":false)"));
  EXPECT_EQ(testing::written(q), flags_without({}, R"("can_apply_watermark":false)"));

  BoxLock l = testing::decoded<BoxLock>(lock_with(kUser, R"("note":[1,"a"])"));
  EXPECT_EQ(l.created_at, "yesterday");
  EXPECT_EQ(l.expired_at, "not a date");
  EXPECT_EQ(l.created_by.login, "l");
  EXPECT_EQ(testing::written(l), lock_with(kUser, R"("note":[1,"a"])"));

  // `labels` is unknown to the record and its value is kept whole; the inner object returns with
  // its keys sorted, b and a becoming a and b.
  WatermarkInfo w = testing::decoded<WatermarkInfo>(R"({"is_watermarked":false,"labels":[1,[2,{"b":1,"a":2}]]})");
  EXPECT_FALSE(w.is_watermarked);
  EXPECT_EQ(testing::written(w), R"({"is_watermarked":false,"labels":[1,[2,{"a":2,"b":1}]]})");

  Classification c = testing::decoded<Classification>(R"({"color":"#f00","name":"n","definition":"d"})");
  EXPECT_EQ(testing::written(c), R"({"name":"n","definition":"d","color":"#f00"})");
}

TEST(ItemState, Refuses) {
  // With can_share and can_upload both gone, the first in declared order is named. A bad value is
  // refused as soon as it is read, so `{"expired_at":null}` complains of the null and not of the
  // missing id. The column is that of the last byte read: 37 bytes precede the null of
  // `created_by`, which ends at 41. Escapes in a key are resolved before it is matched, while
  // `Name` is simply another key.
  run_cases({
      {permissions, flags_without({"can_share", "can_upload"}), "missing field `can_share`"},
      {permissions, flags_without({"can_view_annotations_self"}), "missing field `can_view_annotations_self`"},
      {permissions, flags_without({"can_delete"}, R"("can_delete":"true")"), "invalid type: string \"true\", expected a boolean"},
      {permissions, flags_without({"can_delete"}, R"("can_delete":1)"), "invalid type: integer `1`, expected a boolean"},
      {permissions, flags_without({"can_delete"}, R"("can_delete":null)"), "invalid type: null, expected a boolean"},
      {permissions, flags_without({}, R"("can_delete":true)"), "duplicate field `can_delete`"},
      {lock, lock_with(kUser, R"("expired_at":"x")"), "duplicate field `expired_at`"},
      {lock, R"({"expired_at":null})", "invalid type: null, expected a string"},
      {lock, R"({"app_type":null})", "invalid type: null, expected a string"},
      {lock, R"({"id":"5","type":"lock","created_by":null})", "invalid type: null, expected struct BoxMiniUserSummary at line 1 column 41"},
      {lock, R"({"created_by":{"id":"1","type":"user","name":"n"}})", "missing field `login` at line 1 column 49"},
      {lock, R"({"id":"5","type":"lock","created_by":{"id":"1","type":"user","name":"n","login":"l"},"created_at":"c"})",
       "missing field `expired_at`"},
      {lock, "{}", "missing field `id`"},
      {watermark, "{}", "missing field `is_watermarked`"},
      {watermark, R"({"is_watermarked":null})", "invalid type: null, expected a boolean"},
      {classification, R"({"name":"n","color":"c","color":"c"})", "duplicate field `color`"},
      {classification, R"({"name":"n","color":"c"})", "missing field `definition`"},
      {classification, R"({"Name":"n","definition":"d","color":"c"})", "missing field `name`"},
      {classification, R"({"n\u0061me":"n","definition":"d","color":"c"})", "ok"},
  });
}

}  // namespace
}  // namespace box_client
