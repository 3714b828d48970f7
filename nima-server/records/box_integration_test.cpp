/*
 * Checks how the Box request bodies and query strings are read, both what is accepted and the
 * exact text of a refusal. Body tests go through `read_body` by way of two helpers: `accept` hands
 * back the record, `refusal` hands back the error. Query tests call the two query readers directly
 * with a whole request target. Refusal texts are compared in full, with line and column, so a
 * change in wording or in the point where reading stops fails here.
 */
#include "nima-server/records/box_integration.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace b = nima_server::records::box_integration;
using platform::json::read_body;
using platform::json::Refusal;

// `T` can't be deduced from the body, so callers name it. An accepted body gives an empty
// optional, which is why callers assert `has_value()` before they look at the status or text.
template <class T>
std::optional<Refusal> refusal(std::string_view body) {
  auto result = read_body<T>("application/json", body);
  if (!result) return result.error();
  return std::nullopt;
}

// Uses `ADD_FAILURE` because the `ASSERT_` macros return without a value and so can't be used in a
// function that returns `T`. After a refusal the test is marked failed but carries on with a
// default record.
template <class T>
T accept(std::string_view body) {
  auto result = read_body<T>("application/json", body);
  if (!result) {
    ADD_FAILURE() << "refused: " << body << " -> " << result.error().body;
    return T{};
  }
  return std::move(result).value();
}

// The prefix that the 422 refusals below share. Text that fails as JSON gets status 400 and a
// different prefix, so that case spells out its whole message.
std::string data(const std::string& text) { return "Failed to deserialize the JSON body into the target type: " + text; }

// A record can be read from an object by key, or from an array by position. Unknown keys such as
// `extra` are skipped, whatever their value.
TEST(BoxRecords, CreateFolderRequest) {
  auto object = accept<b::CreateFolderRequest>(R"({"name":"n","parent_id":"0","extra":[{}]})");
  EXPECT_EQ(object.name, "n");
  EXPECT_EQ(object.parent_id, "0");
  auto array = accept<b::CreateFolderRequest>(R"(["n","0"])");
  EXPECT_EQ(array.name, "n");
  EXPECT_EQ(array.parent_id, "0");

  struct Case {
    std::string body;
    unsigned status;
    std::string text;
  };
  // Columns count from 1 and mark where reading stopped. In `{"name":"a","name":"b",...}` the
  // second key ends at column 18, so the duplicate is refused before its value is read. A missing
  // field shows only at the closing brace: column 28 for the body with `Name`, which doesn't match
  // `name` because case counts. A third array element is a parse error at column 10, where `"x"`
  // begins.
  for (const auto& c : std::vector<Case>{
           {R"(["n"])", 422, data("invalid length 1, expected struct CreateFolderRequest with 2 elements at line 1 column 5")},
           {"{}", 422, data("missing field `name` at line 1 column 2")},
           {R"({"parent_id":"0","Name":"n"})", 422, data("missing field `name` at line 1 column 28")},
           {R"({"name":null,"parent_id":"0"})", 422, data("name: invalid type: null, expected a string at line 1 column 12")},
           {R"({"name":"a","name":"b","parent_id":"0"})", 422, data("duplicate field `name` at line 1 column 18")},
           {R"(["n","0","x"])", 400, "Failed to parse the request body as JSON: trailing characters at line 1 column 10"},
           {"7", 422, data("invalid type: integer `7`, expected struct CreateFolderRequest at line 1 column 1")},
       }) {
    auto r = refusal<b::CreateFolderRequest>(c.body);
    // Stops the test on an accepted body, since `r->` on an empty optional would be undefined.
    ASSERT_TRUE(r.has_value()) << c.body;
    EXPECT_EQ(r->status, c.status) << c.body;
    EXPECT_EQ(r->body, c.text);
  }
  // Duplicates are refused for known keys only; the repeated `x` is skipped both times.
  EXPECT_EQ(accept<b::CreateFolderRequest>(R"({"x":1,"x":2,"name":"n","parent_id":"0"})").name, "n");
}

// A missing key and an explicit null both leave an optional member empty. The array form is
// stricter: each position must be there, even if it holds null.
TEST(BoxRecords, AllOptionalRecords) {
  EXPECT_FALSE(accept<b::UpdateFileRequest>("{}").name.has_value());
  EXPECT_FALSE(accept<b::UpdateFolderRequest>(R"({"name":null})").name.has_value());
  auto link = accept<b::SetSharedLinkRequest>("{}");
  // An optional converts to true when it holds a value, so this also catches a member that is set
  // to false.
  EXPECT_FALSE(link.access || link.unshared_at || link.password || link.can_download);
  auto lock = accept<b::LockFileRequest>("[null,null]");
  EXPECT_FALSE(lock.expires_at || lock.is_download_prevented);
  // Comparing the optional itself with `true` fails for an empty one too, so no separate presence
  // check is needed.
  EXPECT_EQ(accept<b::LockFileRequest>(R"({"is_download_prevented":true})").is_download_prevented, true);

  auto r = refusal<b::LockFileRequest>("[null]");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, data("invalid length 1, expected struct LockFileRequest with 2 elements at line 1 column 6"));
  r = refusal<b::SetSharedLinkRequest>(R"(["open",null,null])");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, data("invalid length 3, expected struct SetSharedLinkRequest with 4 elements at line 1 column 18"));
  // The second `name` is refused although its value is null, so duplicates are judged by key and
  // not by value.
  r = refusal<b::UpdateFolderRequest>(R"({"name":"a","name":null})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, data("duplicate field `name` at line 1 column 18"));
}

// Covers both ends of the ranges: 18446744073709551615 is the largest u64 and 4294967295 the
// largest u32. One more than the latter, 4294967296, is refused and not wrapped to 0.
TEST(BoxRecords, IntegerFields) {
  EXPECT_EQ(accept<b::PreflightCheckRequest>(R"({"folder_id":"0","file_name":"a","file_size":18446744073709551615})").file_size,
            18446744073709551615u);
  EXPECT_EQ(accept<b::PreflightCheckVersionRequest>("[0]").file_size, 0u);
  EXPECT_EQ(accept<b::SearchRequest>(R"({"query":"q","limit":4294967295})").limit, 4294967295u);
  EXPECT_FALSE(accept<b::SearchRequest>(R"(["q",null,null])").offset.has_value());

  struct Case {
    std::string body;
    std::string text;
  };
  // A number of the wrong sign is an invalid value, while a fraction or a quoted number is an
  // invalid type. The column is that of the value's last character: `{"file_size":-1` is 15
  // characters long.
  for (const auto& c : std::vector<Case>{
           {R"({"file_size":-1})", "file_size: invalid value: integer `-1`, expected u64 at line 1 column 15"},
           {R"({"file_size":1.5})", "file_size: invalid type: floating point `1.5`, expected u64 at line 1 column 16"},
           {R"({"file_size":"1"})", "file_size: invalid type: string \"1\", expected u64 at line 1 column 16"},
           {"[]", "invalid length 0, expected struct PreflightCheckVersionRequest with 1 element at line 1 column 2"},
       }) {
    auto r = refusal<b::PreflightCheckVersionRequest>(c.body);
    ASSERT_TRUE(r.has_value()) << c.body;
    EXPECT_EQ(r->body, data(c.text));
  }
  auto r = refusal<b::SearchRequest>(R"({"query":"q","limit":4294967296})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, data("limit: invalid value: integer `4294967296`, expected u32 at line 1 column 31"));
  r = refusal<b::SearchRequest>(R"(["q"])");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, data("invalid length 1, expected struct SearchRequest with 3 elements at line 1 column 5"));
}

// Empty strings count as present, so only a missing key is refused. `content` stays the text that
// was sent: `aGk=` comes back unchanged, with no base64 decoding at this stage.
TEST(BoxRecords, TextRecords) {
  EXPECT_EQ(accept<b::RefreshAccessTokenRequest>(R"({"refresh_token":""})").refresh_token, "");
  auto up = accept<b::UploadFileRequest>(R"(["0","a.txt","aGk="])");
  EXPECT_EQ(up.file_name, "a.txt");
  EXPECT_EQ(up.content, "aGk=");
  EXPECT_EQ(accept<b::UploadFileVersionRequest>(R"({"content":"","file_name":"b"})").file_name, "b");
  auto r = refusal<b::UploadFileRequest>(R"({"folder_id":"0","file_name":"a"})");
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->body, data("missing field `content` at line 1 column 33"));
}

TEST(BoxQueries, DeleteFolderRecursive) {
  struct Case {
    std::string target;
    std::optional<bool> recursive;  // none: refused
    std::string error;
  };
  // Empty pairs (`&&`) and unknown keys are skipped. Values are percent-decoded before the
  // comparison, so `tru%65` reads as `true`, but case matters and a bare `recursive` counts as
  // empty text. A repeated key is refused even when both values agree.
  for (const auto& c : std::vector<Case>{
           {"/box/folders/1", false, ""},
           {"/box/folders/1?", false, ""},
           {"/box/folders/1?recursive=true", true, ""},
           {"/box/folders/1?a=b&&recursive=false&c", false, ""},
           {"/box/folders/1?recursive=tru%65", true, ""},
           {"/box/folders/1?recursive=1", std::nullopt, "provided string was not `true` or `false`"},
           {"/box/folders/1?recursive=TRUE", std::nullopt, "provided string was not `true` or `false`"},
           {"/box/folders/1?recursive", std::nullopt, "provided string was not `true` or `false`"},
           {"/box/folders/1?recursive=true&recursive=true", std::nullopt, "duplicate field `recursive`"},
       }) {
    auto result = b::read_delete_folder_query(c.target);
    // Tests whether a result is expected, not whether it is true; rows that expect `false` take
    // this branch as well.
    if (c.recursive) {
      ASSERT_TRUE(result.ok()) << c.target;
      EXPECT_EQ(result.value().recursive, *c.recursive) << c.target;
    } else {
      ASSERT_FALSE(result.ok()) << c.target;
      EXPECT_EQ(result.error().status, 400u);
      EXPECT_EQ(result.error().body, "Failed to deserialize query string: " + c.error);
    }
  }
}

TEST(BoxQueries, DownloadVersion) {
  struct Case {
    std::string target;
    // Empty optional: the key isn't in the query. Empty string: the key is there without text.
    std::optional<std::string> version;
  };
  // `+` becomes a space, while `%2B` gives a literal plus. Broken escapes such as `%zz` and `%4`
  // stay as typed. Bytes that aren't valid UTF-8 become U+FFFD: `%FF` gives one and the cut-off
  // `%E3%81` a second. Only the first `?` starts the query, so in `?x=1?version=2` the value of
  // `x` is `1?version=2`.
  for (const auto& c : std::vector<Case>{
           {"/box/download-file/1", std::nullopt},
           {"/box/download-file/1?other=2", std::nullopt},
           {"/box/download-file/1?version=", ""},
           {"/box/download-file/1?version", ""},
           {"/box/download-file/1?version=a%20b+c%2B", "a b c+"},
           {"/box/download-file/1?version=%E3%81%82%zz%4", "\xE3\x81\x82%zz%4"},
           {"/box/download-file/1?version=%FF%E3%81x", "\xEF\xBF\xBD\xEF\xBF\xBDx"},
           {"/box/download-file/1?x=1?version=2", std::nullopt},
       }) {
    auto result = b::read_download_file_query(c.target);
    ASSERT_TRUE(result.ok()) << c.target;
    EXPECT_EQ(result.value().version, c.version) << c.target;
  }
  auto dup = b::read_download_file_query("/x?version=1&version=2");
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().body, "Failed to deserialize query string: duplicate field `version`");
}

}  // namespace
