/*
 * Compares the JSON text of the reply bodies with complete expected strings, so key order, nulls
 * and escapes are all pinned. One test runs a table of hand-built bodies through `to_json`. The
 * other decodes Box records from JSON, puts them into bodies and checks that they come out whole.
 * The helpers `mini` and `mini_json` are a pair: one builds an item, the other its expected text,
 * and they must change together.
 */
#include "nima-server/records/box_replies.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "box-client/json_body.hpp"

namespace nima_server::records::box_integration {
namespace {

using box_client::BoxMiniItemEntry;

// Reads a Box record from JSON text so a test can start from wire data. A decoding error marks the
// test as failed and yields a default record, so the comparison that follows still runs.
template <class T>
T decoded(std::string_view body) {
  auto result = platform::json::from_text<T>(body);
  if (!result) {
    ADD_FAILURE() << body << ": " << result.error().positioned();
    return T{};
  }
  return std::move(result).value();
}

// Sets just the id, type and name; the remaining members stay empty and must show up as null in
// the output.
BoxMiniItemEntry mini(std::string id) {
  BoxMiniItemEntry item;
  item.id = std::move(id);
  item.type = "file";
  item.name = "a.docx";
  return item;
}

constexpr std::string_view kMiniNulls = R"("etag":null,"sequence_id":null)";

// The id is pasted in without escaping, so it must not contain quotes, backslashes or control
// characters.
std::string mini_json(std::string_view id) {
  return std::string(R"({"id":")") + std::string(id) + R"(","type":"file",)" + std::string(kMiniNulls) +
         R"(,"name":"a.docx","sha1":null,"file_version":null})";
}

// Holds a real line break and real quotes, to prove that a message spanning two lines stays one
// valid JSON string.
constexpr std::string_view kTwoLines = "Failed to delete file: api error: status=404, code=Some(\"not\nfound\")";
// The same text as JSON. In a raw literal `\n` is a backslash and an `n`, just what the writer
// must produce. The delimiter `x` is needed because the text itself contains `)"`, which would end
// a plain raw literal early.
constexpr std::string_view kTwoLinesJson = R"x("Failed to delete file: api error: status=404, code=Some(\"not\nfound\")")x";

TEST(BoxReplyBodiesTest, StatusNamesAndEscapes) {
  EXPECT_EQ(to_text(BoxReplyStatus::Success), "success");
  EXPECT_EQ(to_text(BoxReplyStatus::Error), "error");
  EXPECT_EQ(to_text(BoxReplyStatus::Conflict), "conflict");

  struct Case {
    std::string name;
    std::string actual;
    std::string expected;
  };
  const auto error = BoxReplyStatus::Error;
  const auto success = BoxReplyStatus::Success;
  const Case cases[] = {
      {"status, failure: two members", to_json(BoxStatusResponse{error, std::string(kTwoLines)}),
       R"({"status":"error","message":)" + std::string(kTwoLinesJson) + "}"},
      {"status, success", to_json(BoxStatusResponse{success, std::nullopt}), R"({"status":"success","message":null})"},
      {"message escapes: quote, backslash, controls, UTF-8",
       to_json(BoxStatusResponse{error, std::string("q\"b\\\b\t\n\f\r\x01\x1f\xE6\x97\xA5")}),
       R"({"status":"error","message":"q\"b\\\b\t\n\f\r\u0001\u001f)" "\xE6\x97\xA5" R"("})"},
      {"items, success ends with message null",
       to_json(BoxItemsResponse{success, {mini("1"), mini("2")}, std::nullopt}),
       R"({"status":"success","items":[)" + mini_json("1") + "," + mini_json("2") + R"(],"message":null})"},
      {"items, failure: empty array", to_json(BoxItemsResponse{error, {}, "Failed to list root items: x"}),
       R"({"status":"error","items":[],"message":"Failed to list root items: x"})"},
      {"search, total_count null when absent", to_json(BoxSearchResponse{error, {}, std::nullopt, "m"}),
       R"({"status":"error","items":[],"total_count":null,"message":"m"})"},
      {"search, total_count", to_json(BoxSearchResponse{success, {mini("9")}, 18446744073709551615u, std::nullopt}),
       R"({"status":"success","items":[)" + mini_json("9") +
           R"(],"total_count":18446744073709551615,"message":null})"},
      {"token, success with every field", to_json(BoxTokenResponse{success, "a", "r", 3600, std::nullopt}),
       R"({"status":"success","access_token":"a","refresh_token":"r","expires_in_seconds":3600,"message":null})"},
      {"token, failure: empty access token, not null",
       to_json(BoxTokenResponse{error, "", std::nullopt, std::nullopt, "refresh_token is empty"}),
       R"({"status":"error","access_token":"","refresh_token":null,"expires_in_seconds":null,)"
       R"("message":"refresh_token is empty"})"},
      {"entry, null when absent", to_json(BoxEntryResponse{error, std::nullopt, "m"}),
       R"({"status":"error","entry":null,"message":"m"})"},
      {"upload without conflict ends with conflict null",
       to_json(BoxUploadResponse{success, "5", "a.txt", std::nullopt, std::nullopt}),
       R"({"status":"success","file_id":"5","file_name":"a.txt","message":null,"conflict":null})"},
      {"upload failure with conflict",
       to_json(BoxUploadResponse{error, std::nullopt, std::nullopt, "m", BoxUploadConflict{"7", "ab", "item_name_in_use"}}),
       R"({"status":"error","file_id":null,"file_name":null,"message":"m",)"
       R"("conflict":{"existing_file_id":"7","sha1":"ab","error_code":"item_name_in_use"}})"},
      {"user, null when absent", to_json(BoxUserResponse{error, std::nullopt, "m"}),
       R"({"status":"error","user":null,"message":"m"})"},
      {"preflight without conflict leaves it out", to_json(BoxPreflightResponse{success, std::nullopt, std::nullopt}),
       R"({"status":"success","message":null})"},
      {"preflight conflict",
       to_json(BoxPreflightResponse{BoxReplyStatus::Conflict, "m", BoxUploadConflict{"7", std::nullopt, "c"}}),
       R"({"status":"conflict","message":"m","conflict":{"existing_file_id":"7","sha1":null,"error_code":"c"}})"},
      {"versions, failure: total_count is a number", to_json(BoxVersionsResponse{error, {}, 0, "m"}),
       R"({"status":"error","versions":[],"total_count":0,"message":"m"})"},
      {"conflict without sha1: null between id and code", to_json(BoxUploadConflict{"7", std::nullopt, "c"}),
       R"({"existing_file_id":"7","sha1":null,"error_code":"c"})"},
      {"conflict escapes", to_json(BoxUploadConflict{"a\"b", "\\", "\n"}),
       R"({"existing_file_id":"a\"b","sha1":"\\","error_code":"\n"})"},
  };
  // The texts were all built with the table, so this loop only compares. `EXPECT_EQ` lets it
  // continue after a mismatch, and the row's name tells which one failed.
  for (const Case& c : cases) EXPECT_EQ(c.actual, c.expected) << c.name;
}

TEST(BoxReplyBodiesTest, NestedRecordsAreWrittenWhole) {
  // Every key of the record, absent values as null, then its extra entries.
  auto item = decoded<BoxMiniItemEntry>(
      R"({"type":"folder","id":"3","name":"x","etag":"1","zz":{"b":1,"a":[true]},"file_version":null})");
  // Output follows the record's key order, not the input's: `type` came first but `id` is written
  // first. The missing `sequence_id` and the explicit null `file_version` end up alike. The
  // unknown key `zz` moves to the end, and its own keys come out sorted, `a` before `b`.
  EXPECT_EQ(to_json(BoxItemsResponse{BoxReplyStatus::Success, {item}, std::nullopt}),
            R"({"status":"success","items":[{"id":"3","type":"folder","etag":"1","sequence_id":null,"name":"x",)"
            R"("sha1":null,"file_version":null,"zz":{"a":[true],"b":1}}],"message":null})");

  // `name` and `avatar_url` weren't in the input, yet both are written as null.
  auto user = decoded<box_client::BoxUser>(R"({"id":"u","type":"user","login":"a@b"})");
  EXPECT_EQ(to_json(BoxUserResponse{BoxReplyStatus::Success, user, std::nullopt}),
            R"({"status":"success","user":{"id":"u","type":"user","name":null,"login":"a@b","avatar_url":null},)"
            R"("message":null})");

  // Just three keys are given, and the rest of the version record must still appear. `size` stays
  // a number, and `total_count` is what the body was given, not something counted by the writer.
  auto version = decoded<box_client::BoxFileVersionFull>(R"({"id":"v1","type":"file_version","size":12})");
  EXPECT_EQ(to_json(BoxVersionsResponse{BoxReplyStatus::Success, {version}, 1, std::nullopt}),
            R"({"status":"success","versions":[{"id":"v1","type":"file_version","sha1":null,"name":null,"size":12,)"
            R"("created_at":null,"modified_at":null,"modified_by":null,"trashed_at":null,"trashed_by":null,)"
            R"("restored_at":null,"restored_by":null,"purged_at":null,"uploader_display_name":null,)"
            R"("version_number":null}],"total_count":1,"message":null})");

  // The entry body carries the item record's own writer output.
  box_client::BoxItemEntry entry;
  // The expected text comes from the item's own writer, so this checks only that the entry is
  // embedded unchanged. New keys in the item record won't break it.
  entry.id = "f";
  std::string entry_json;
  box_client::write_json(entry_json, entry);
  EXPECT_EQ(to_json(BoxEntryResponse{BoxReplyStatus::Success, entry, std::nullopt}),
            R"({"status":"success","entry":)" + entry_json + R"(,"message":null})");
}

}  // namespace
}  // namespace nima_server::records::box_integration
