/*
 * Tests decoding of a complete Box item along both roads into the record: from JSON text and from
 * an already parsed value. The long `kFullFile` text has the same form the writer produces, so one
 * constant serves for reading the parts, for the exact round trip and for comparing the two roads.
 * Cases about a single key mostly start from `required_then`, which adds that key to an item that
 * is otherwise complete. Tables of bad bodies then fix which error is reported when several could
 * be, and where.
 */
#include "box-client/item.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::kUser;
using testing::outcome;
using testing::run_cases;

// A plain function from text to "ok" or the error's text, the shape the case tables take.
constexpr auto decode = outcome<BoxItemEntry>;

// The nine required keys, then the keys of a case about one more key.
std::string required_then(std::string_view rest) { return testing::item_with("1", "file", "a", rest); }

// A file item in the exact form the item is written back in: all 43 keys
// in declared order, then the unknown ones; unknown keys at several levels,
// nested objects of kept values with sorted keys.
const std::string kFullFile = std::string(R"({"id":"12345","type":"file","sequence_id":"3","etag":"3",)") +
    R"("name":"契約書 \"final\".docx","sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37",)" +
    R"("file_version":{"id":"900","type":"file_version","sha1":"85136c79cbf9fe36bb9d05d0639c70c265c18d37","note":"v"},)" +
    R"("description":"line1\nline2","size":629644,)" +
    R"("path_collection":{"total_count":2,"entries":[)" +
    R"({"id":"0","type":"folder","etag":null,"sequence_id":null,"name":"All Files","sha1":null,"file_version":null},)" +
    R"({"id":"77","type":"folder","etag":"1","sequence_id":"1","name":"契約","sha1":null,"file_version":null,"size":5}],"depth":2},)" +
    R"("created_at":"2024-01-02T03:04:05-08:00","modified_at":"2024-02-03T04:05:06-08:00",)" +
    R"("trashed_at":null,"purged_at":null,"content_created_at":"2024-01-01T00:00:00-08:00","content_modified_at":null,)" +
    R"("created_by":{"id":"11","type":"user","name":"Ann","login":"ann@example.com"},)" +
    R"("modified_by":{"id":"12","type":"user","name":"Bo","login":"bo@example.com","role":["admin",1.5]},)" +
    R"("owned_by":{"id":"11","type":"user","name":"Ann","login":"ann@example.com"},)" +
    R"("shared_link":{"url":"https://app.box.com/s/abc","effective_access":"open","effective_permission":"can_download",)" +
    R"("is_password_enabled":false,"download_count":18446744073709551615,"preview_count":0,"download_url":null,)" +
    R"("vanity_url":null,"vanity_name":"v","access":"open","unshared_at":"2025-01-01T00:00:00Z",)" +
    R"("permissions":{"can_download":true,"can_preview":null,"can_edit":false,"can_upload":true},"is_expired":false},)" +
    R"("parent":{"id":"77","type":"folder","etag":"1","sequence_id":"1","name":"契約","sha1":null,"file_version":null},)" +
    R"("item_status":"active","version_number":"2","comment_count":0,)" +
    R"("permissions":{"can_delete":true,"can_download":true,"can_invite_collaborator":false,"can_rename":true,)" +
    R"("can_set_share_access":false,"can_share":true,"can_annotate":false,"can_comment":true,"can_preview":true,)" +
    R"("can_upload":false,"can_view_annotations_all":false,"can_view_annotations_self":true,"can_apply_watermark":true},)" +
    R"("tags":["nda","draft"],)" +
    R"("lock":{"id":"5","type":"lock","created_by":{"id":"11","type":"user","name":"Ann","login":"ann@example.com"},)" +
    R"("created_at":"2024-02-01T00:00:00Z","expired_at":"whenever","is_download_prevented":true,"app_type":"gsuite","reason":null},)" +
    R"("extension":"docx","is_package":false,)" +
    R"("expiring_embed_link":{"access_token":"tok","expires_in":3600,"token_type":"bearer","restricted_to":[)" +
    R"({"scope":"item_preview","object":{"id":"12345","type":"file","etag":"3","sequence_id":"3","name":"a","sha1":null,)" +
    R"("file_version":{"id":"900","type":"file_version","sha1":"s"},"kind":"x"},"extra":{}}],)" +
    R"("url":"https://cloud.app.box.com/preview/expiring_embed/x"},)" +
    R"("watermark_info":{"is_watermarked":false,"labels":[1,[2]]},"is_accessible_via_shared_link":true,)" +
    R"("allowed_invitee_roles":["editor","viewer"],"is_externally_owned":false,"has_collaborations":null,)" +
    R"("metadata":{"global":{"properties":{"a":1,"b":{"c":true,"d":null}}},"enterprise_1":{"$id":"x"}},)" +
    R"("expires_at":null,)" +
    R"("representations":{"entries":[{"content":{"url_template":"https://dl.boxcloud.com/{+asset_path}"},)" +
    R"("info":{"url":"https://api.box.com/2.0/internal_files/1/versions/2/representations/png_paged_2048x2048"},)" +
    R"("properties":{"dimensions":"2048x2048","paged":"true","thumb":"false"},"representation":"png",)" +
    R"("status":{"state":"success","extra":1},"hint":"x"}]},)" +
    R"("classification":{"name":"Top Secret","definition":"Content that must not leave","color":"#FF0000"},)" +
    R"("uploader_display_name":"Ann","disposition_at":null,"shared_link_permission_options":[],)" +
    R"("is_associated_with_app_item":false,"extra":{"a":1},"score":2.5,"ratio":1.0,"big":-12,"nothing":null})";

// Each unknown key must land in the `extra` of the object that held it: `note` with the file
// version, `depth` with the path collection, neither with the item.
TEST(BoxItemEntry, FullFileReadsEveryPart) {
  BoxItemEntry item = testing::decoded<BoxItemEntry>(kFullFile);
  EXPECT_EQ(item.id, "12345");
  EXPECT_EQ(item.name, "契約書 \"final\".docx");
  EXPECT_EQ(item.description, "line1\nline2");
  EXPECT_EQ(item.size, 629644u);
  // The ASSERT forms end the test when a part is absent, before the lines after them dereference
  // it.
  ASSERT_TRUE(item.file_version);
  EXPECT_EQ(item.file_version->extra, (JsonFieldMap{{"note", "v"}}));
  ASSERT_TRUE(item.path_collection);
  EXPECT_EQ(item.path_collection->total_count, 2u);
  ASSERT_EQ(item.path_collection->entries.size(), 2u);
  // The full item declares `size`, but the short entry form does not, so here the same key counts
  // as unknown.
  EXPECT_EQ(item.path_collection->entries[1].extra, (JsonFieldMap{{"size", 5}}));
  EXPECT_EQ(item.path_collection->extra, (JsonFieldMap{{"depth", 2}}));
  EXPECT_FALSE(item.trashed_at);
  EXPECT_EQ(item.modified_by.extra, (JsonFieldMap{{"role", nlohmann::json::array({"admin", 1.5})}}));
  ASSERT_TRUE(item.shared_link);
  // 2^64 - 1, the largest unsigned 64-bit value. A detour through a signed integer or a double
  // could not hold it exactly.
  EXPECT_EQ(item.shared_link->download_count, 18446744073709551615u);
  // Three states are told apart: true, null and false. `can_preview` was null, so its optional is
  // empty; `can_edit` is present and false, hence the comparison with false, since testing the
  // optional itself would show presence and not the value.
  EXPECT_EQ(item.shared_link->permissions.can_download, true);
  EXPECT_FALSE(item.shared_link->permissions.can_preview);
  EXPECT_EQ(item.shared_link->permissions.can_edit, false);
  // `can_upload` is a declared flag of the item's own permissions but not of a shared link's,
  // which have a record of their own.
  EXPECT_EQ(item.shared_link->permissions.extra, (JsonFieldMap{{"can_upload", true}}));
  EXPECT_EQ(item.shared_link->extra, (JsonFieldMap{{"is_expired", false}}));
  ASSERT_TRUE(item.parent);
  EXPECT_EQ(item.parent->name, "契約");
  ASSERT_TRUE(item.permissions);
  EXPECT_TRUE(item.permissions->can_view_annotations_self);
  EXPECT_FALSE(item.permissions->can_upload);
  EXPECT_EQ(item.tags, (std::vector<std::string>{"nda", "draft"}));
  ASSERT_TRUE(item.lock);
  // The text is no date and comes through untouched, as the lock's times are plain strings.
  EXPECT_EQ(item.lock->expired_at, "whenever");
  // An unknown key whose value is null is kept as an entry holding null, whereas a declared
  // optional key with null becomes an empty optional.
  EXPECT_EQ(item.lock->extra, (JsonFieldMap{{"reason", nullptr}}));
  ASSERT_TRUE(item.expiring_embed_link);
  ASSERT_EQ(item.expiring_embed_link->restricted_to.size(), 1u);
  const ScopeRestriction& restriction = item.expiring_embed_link->restricted_to[0];
  EXPECT_EQ(restriction.object.extra, (JsonFieldMap{{"kind", "x"}}));
  // The unknown key is itself called `extra`, so the map of that name gets an entry `extra`.
  // `object()` is spelled out because an empty brace pair would make a null in nlohmann::json.
  EXPECT_EQ(restriction.extra, (JsonFieldMap{{"extra", nlohmann::json::object()}}));
  // Compared with nullopt, because a present false would be a different answer.
  EXPECT_EQ(item.has_collaborations, std::nullopt);
  ASSERT_TRUE(item.metadata);
  // Two top-level keys, `global` and `enterprise_1`; what is nested under them does not count.
  EXPECT_EQ(item.metadata->size(), 2u);
  ASSERT_TRUE(item.representations);
  ASSERT_EQ(item.representations->entries.size(), 1u);
  // A quoted string in the text, not a boolean.
  EXPECT_EQ(item.representations->entries[0].properties.paged, "true");
  EXPECT_EQ(item.representations->entries[0].status.extra, (JsonFieldMap{{"extra", 1}}));
  EXPECT_EQ(item.representations->entries[0].extra, (JsonFieldMap{{"hint", "x"}}));
  // The text has `[]`, which is present and empty, unlike a null.
  ASSERT_TRUE(item.shared_link_permission_options);
  EXPECT_TRUE(item.shared_link_permission_options->empty());
  // The five keys after the last declared one. nlohmann::json compares 1 and 1.0 as equal, so it
  // is the exact text in the next test that shows `ratio` keeping its fraction.
  EXPECT_EQ(item.extra, (JsonFieldMap{{"extra", {{"a", 1}}},
                                      {"score", 2.5},
                                      {"ratio", 1.0},
                                      {"big", -12},
                                      {"nothing", nullptr}}));
}

TEST(BoxItemEntry, WritesBackWhatItRead) {
  BoxItemEntry item = testing::decoded<BoxItemEntry>(kFullFile);
  std::string out = testing::written(item);
  // Equal byte for byte: key order, nulls written out, 1.0 with its fraction, and the Japanese
  // names as raw UTF-8 rather than escapes.
  EXPECT_EQ(out, kFullFile);
  // The EXPECT above does not stop the test, so this still tells whether a difference in the text
  // also changes the record.
  EXPECT_EQ(testing::decoded<BoxItemEntry>(out), item);
}

TEST(BoxItemEntry, FolderWithoutFileParts) {
  BoxItemEntry folder = testing::decoded<BoxItemEntry>(required_then(R"("type2":{"b":1,"a":2.50})"));
  std::string out = testing::written(folder);
  // A sample of absent parts from across the record; each must appear as an explicit null.
  for (std::string_view key : {R"("size":null)", R"("sha1":null)", R"("file_version":null)", R"("lock":null)",
                               R"("tags":null)", R"("metadata":null)", R"("is_associated_with_app_item":null)"})
    EXPECT_NE(out.find(key), std::string::npos) << key;
  // Kept values come out compact, their objects with sorted keys.
  EXPECT_TRUE(out.ends_with(R"("is_associated_with_app_item":null,"type2":{"a":2.5,"b":1}})")) << out;

  // Every declared key once, in declared order.
  platform::json::Reader reader(out);
  // Read with the low-level reader, because parsing into nlohmann::json would sort the keys and
  // lose the order under test.
  ASSERT_TRUE(reader.begin_object());
  std::vector<std::string> keys;
  bool first = true;
  // There is no loop condition: `End` breaks out and the ASSERT ends the test on `Fail`, so broken
  // output cannot keep it running.
  for (platform::json::Key key;;) {
    auto step = reader.next_key(first, key);
    ASSERT_NE(step, platform::json::Step::Fail);
    if (step == platform::json::Step::End) break;
    // Copied into a string of its own, as `key` is reused in the next round.
    keys.emplace_back(key.text);
    // Colon and value must be consumed before the next key can be read. Skipping a value also
    // passes over its inner keys, so the `a` and `b` inside `type2` are not collected.
    ASSERT_TRUE(reader.read_colon() && reader.skip_value());
  }
  const auto& spec = platform::json::Decode<BoxItemEntry>::spec;
  // The declared keys plus `type2`: 43 + 1 = 44. Being an ASSERT, it also keeps the indexing below
  // within `keys`.
  ASSERT_EQ(keys.size(), spec.fields.size() + 1);
  // Pins the number of declared fields. A new field needs this number raised and its key added to
  // `kFullFile` at its declared place, or the round trip differs.
  ASSERT_EQ(spec.fields.size(), 43u);
  for (std::size_t k = 0; k < spec.fields.size(); ++k) EXPECT_EQ(keys[k], spec.fields[k].key);
  EXPECT_EQ(keys.back(), "type2");

  // The explicit nulls must read back as the same record the missing keys gave.
  EXPECT_EQ(testing::decoded<BoxItemEntry>(out), folder);
}

TEST(BoxItemEntry, OptionalParts) {
  // Null and missing both give none; an empty array or object is present.
  BoxItemEntry a = testing::decoded<BoxItemEntry>(required_then(
      R"("etag":null,"parent":null,"tags":[],"metadata":{},"shared_link":null,"lock":null,"representations":null,)"
      R"("expiring_embed_link":null,"classification":null,"watermark_info":null,"permissions":null,"size":null)"));
  // The optionals are tested for presence, so a size of 0 would count as present here.
  EXPECT_FALSE(a.etag || a.parent || a.shared_link || a.lock || a.representations || a.expiring_embed_link ||
               a.classification || a.watermark_info || a.permissions || a.size);
  ASSERT_TRUE(a.tags && a.metadata);
  EXPECT_TRUE(a.tags->empty() && a.metadata->empty());
  // Emptiness survives writing: `[]` and `{}` must not turn into null.
  EXPECT_EQ(testing::written(a).find(R"("tags":[])") != std::string::npos, true);
  EXPECT_EQ(testing::written(a).find(R"("metadata":{})") != std::string::npos, true);

  BoxItemEntry b = testing::decoded<BoxItemEntry>(required_then(""));
  EXPECT_FALSE(b.etag || b.tags || b.metadata);
  EXPECT_TRUE(b.extra.empty());

  // Keys spelt with escapes name their field; another letter case, or the
  // key "extra", is an unknown key; a repeated unknown key keeps its last value.
  BoxItemEntry c = testing::decoded<BoxItemEntry>(
      required_then(R"("\u0065tag":"e","ETag":"x","Size":1,"extra":{"a":1},"dup":1,"dup":[2])"));
  EXPECT_EQ(c.etag, "e");
  // In the expected map `{2}` builds the array [2], and `{{"a", 1}}` the object {"a":1}.
  EXPECT_EQ(c.extra, (JsonFieldMap{{"ETag", "x"}, {"Size", 1}, {"extra", {{"a", 1}}}, {"dup", {2}}}));

  // The keys may come in any order.
  BoxItemEntry d = testing::decoded<BoxItemEntry>(
      std::string(R"({"item_status":"s","owned_by":)") + std::string(kUser) + R"(,"modified_by":)" +
      std::string(kUser) + R"(,"created_by":)" + std::string(kUser) +
      R"(,"modified_at":"m","created_at":"c","name":"n","type":"folder","id":"9"})");
  // The nine required keys stand in exactly the reverse of their declared order, so `id` is read
  // last.
  EXPECT_EQ(d.id, "9");
  EXPECT_EQ(d.item_status, "s");
}

// Which error wins follows from when each is noticed. A repeated key is refused before its value
// is read, so the second `created_by` is a duplicate and not a bad null. A null counts as a first
// occurrence, as with `etag`. Missing fields are checked once the object has closed, and the first
// in declared order is named. A nested record is completed on its own: `"lock":{}` misses the
// lock's `id` although the item has one.
TEST(BoxItemEntry, Refuses) {
  // A duplicate is placed at the byte before the colon: in `{"id":"a","id":"b"}` ten bytes precede
  // the second key, which ends at column 14, and two spaces after it give 16. For a wrong
  // top-level kind, a scalar is reported after it is read (`null` at 4), an array before its
  // bracket is consumed (0). The item's object and 127 arrays make 128 levels, one more than may
  // be open.
  run_cases({
      {decode, "{}", "missing field `id` at line 1 column 2"},
      {decode, R"({"id":"a","id":"b"})", "duplicate field `id` at line 1 column 14"},
      {decode, "{\"id\":\"a\",\"id\"  :\"b\"}", "duplicate field `id` at line 1 column 16"},
      {decode, R"({"id":"a"})", "missing field `type`"},
      {decode, R"({"id":"a","type":"file","name":"n","created_at":"c","modified_at":"m"})", "missing field `created_by`"},
      {decode, required_then(R"("etag":null,"etag":"x")"), "duplicate field `etag`"},
      {decode, required_then(R"("metadata":null,"metadata":{})"), "duplicate field `metadata`"},
      {decode, R"({"id":null})", "invalid type: null, expected a string at line 1 column 10"},
      {decode, required_then(R"("created_by":null)"), "duplicate field `created_by`"},
      {decode, R"({"id":"1","created_by":null})", "invalid type: null, expected struct BoxMiniUserSummary"},
      {decode, R"({"id":"1","created_by":{"id":"1","type":"user","name":"n"}})",
       "missing field `login` at line 1 column 58"},
      {decode, required_then(R"("size":-1)"), "invalid value: integer `-1`, expected u64"},
      {decode, required_then(R"("size":1.5)"), "invalid type: floating point `1.5`, expected u64"},
      {decode, required_then(R"("size":"12")"), "invalid type: string \"12\", expected u64"},
      {decode, required_then(R"("comment_count":"3")"), "invalid type: string \"3\", expected u64"},
      {decode, required_then(R"("tags":[1])"), "invalid type: integer `1`, expected a string"},
      {decode, required_then(R"("tags":"a")"), "invalid type: string \"a\", expected a sequence"},
      {decode, required_then(R"("tags":["a",])"), "trailing comma"},
      {decode, required_then(R"("version_number":2)"), "invalid type: integer `2`, expected a string"},
      {decode, required_then(R"("is_package":1)"), "invalid type: integer `1`, expected a boolean"},
      {decode, required_then(R"("etag":nil)"), "expected ident"},
      {decode, required_then(R"("metadata":[])"), "invalid type: sequence, expected a map"},
      {decode, required_then(R"("permissions":[])"), "invalid type: sequence, expected struct BoxPermissions"},
      {decode, required_then(R"("lock":[])"), "invalid type: sequence, expected struct BoxLock"},
      {decode, required_then(R"("lock":{})"), "missing field `id`"},
      {decode, required_then(R"("expiring_embed_link":[])"), "invalid type: sequence, expected struct ExpiringEmbedLink"},
      {decode, required_then(R"("watermark_info":[])"), "invalid type: sequence, expected struct WatermarkInfo"},
      {decode, required_then(R"("representations":[])"), "invalid type: sequence, expected struct Representations"},
      {decode, required_then(R"("classification":[])"), "invalid type: sequence, expected struct Classification"},
      {decode, required_then(R"("shared_link":1)"), "invalid type: integer `1`, expected struct SharedLink"},
      {decode, required_then(R"("parent":"p")"), "invalid type: string \"p\", expected struct BoxMiniItemEntry"},
      {decode, required_then(R"("path_collection":{"total_count":1})"), "missing field `entries`"},
      {decode, required_then(R"("x":)" + std::string(127, '[') + std::string(127, ']')), "recursion limit exceeded"},
      {decode, "[]", "invalid type: sequence, expected struct BoxItemEntry at line 1 column 0"},
      {decode, "\"x\"", "invalid type: string \"x\", expected struct BoxItemEntry at line 1 column 3"},
      {decode, "null", "invalid type: null, expected struct BoxItemEntry at line 1 column 4"},
  });
}

// From a parsed value (the item of an upload reply).
TEST(BoxItemEntry, FromParsedValue) {
  // An item without repeated keys reads the same on both roads.
  EXPECT_EQ(testing::value_decoded<BoxItemEntry>(kFullFile), testing::decoded<BoxItemEntry>(kFullFile));
  // Brings in what a detour through a parsed value might alter: number format, key order, an empty
  // list and an explicit null.
  const std::string folder = required_then(R"("type2":{"b":1,"a":2.50},"tags":[],"size":null)");
  EXPECT_EQ(testing::value_decoded<BoxItemEntry>(folder), testing::decoded<BoxItemEntry>(folder));

  // A key given twice keeps its last value.
  BoxItemEntry twice = testing::value_decoded<BoxItemEntry>(required_then(R"("name":"second")"));
  // `required_then` already gave the name "a". The parse drops it, so the decoder meets one
  // `name`; read straight from text, the same body is refused as a duplicate field.
  EXPECT_EQ(twice.name, "second");

  // Parses the text first and then decodes the value; an error of the first step is marked with
  // `parse: `.
  constexpr auto from_value = testing::value_outcome<BoxItemEntry>;
  // Keys are visited in ascending byte order, so in `{"size":-1,"id":1}` the fault in `id` is met
  // first although `size` is written first. A nested record is finished while the outer one is
  // still being read: the lock lacks its own `id` too, but the missing `login` of its user is what
  // gets reported. Decoding errors carry no position here, while parse errors do, as with the x at
  // column 4 of `{} x`.
  run_cases({
      {from_value, "[]", "invalid type: sequence, expected struct BoxItemEntry"},
      {from_value, "null", "invalid type: null, expected struct BoxItemEntry"},
      {from_value, "5", "invalid type: integer `5`, expected struct BoxItemEntry"},
      {from_value, "1.5", "invalid type: floating point `1.5`, expected struct BoxItemEntry"},
      {from_value, R"("x")", "invalid type: string \"x\", expected struct BoxItemEntry"},
      {from_value, "true", "invalid type: boolean `true`, expected struct BoxItemEntry"},
      {from_value, "{}", "missing field `id`"},
      // A faulty value before any missing field.
      {from_value, R"({"size":-1})", "invalid value: integer `-1`, expected u64"},
      {from_value, R"({"size":-1,"id":1})", "invalid type: integer `1`, expected a string"},
      {from_value, R"({"comment_count":1.5})", "invalid type: floating point `1.5`, expected u64"},
      {from_value, R"({"tags":["a",2]})", "invalid type: integer `2`, expected a string"},
      {from_value, R"({"tags":{}})", "invalid type: map, expected a sequence"},
      {from_value, R"({"metadata":[]})", "invalid type: sequence, expected a map"},
      {from_value, R"({"lock":{"created_by":{"id":"1","type":"user","name":"n"}}})", "missing field `login`"},
      {from_value, R"({"created_by":null})", "invalid type: null, expected struct BoxMiniUserSummary"},
      {from_value, R"({"parent":"p"})", "invalid type: string \"p\", expected struct BoxMiniItemEntry"},
      {from_value, R"({"permissions":{"can_delete":"false"}})", "invalid type: string \"false\", expected a boolean"},
      {from_value, required_then(R"("shared_link":{"url":"u","effective_access":"a","effective_permission":"p",)"
                                 R"("is_password_enabled":true,"download_count":1,"preview_count":2,"access":"a"})"),
       "missing field `permissions`"},
      // The reply's own syntax fails while it is parsed, positioned.
      {from_value, "<html>", "parse: expected value at line 1 column 1"},
      {from_value, "{} x", "parse: trailing characters at line 1 column 4"},
  });
}

}  // namespace
}  // namespace box_client
