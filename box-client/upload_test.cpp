// Uploads and preflight checks against the loopback fake Box: the form and
// bodies sent, and what each makes of Box's replies.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "box-client/client.hpp"
#include "box-client/client_fixture_test.hpp"
#include "test-support/fake-box/multipart.hpp"

namespace box_client {
namespace {

using fake_box::Reply;
using testing::BoxClientTest;
using testing::item;

// Uploads take their content as a shared pointer to a constant string, so the text is moved into
// one here and not copied again.
std::shared_ptr<const std::string> bytes(std::string text) {
  return std::make_shared<const std::string>(std::move(text));
}

// Wraps ready JSON text without checking it. total_count stays 1 whatever goes in, also for the
// two-item reply below, which still reads as its first item.
std::string entries(std::string_view inside) { return "{\"total_count\":1,\"entries\":[" + std::string(inside) + "]}"; }

// `conflicts` is raw JSON placed under context_info, so a case can pass an object, an array or a
// value of the wrong type. The code and message are fixed, and they are what the expected error
// texts below repeat.
std::string conflict_body(std::string_view conflicts) {
  return R"({"type":"error","status":409,"code":"item_name_in_use","message":"Item with the same name already exists",)"
         R"("context_info":{"conflicts":)" +
         std::string(conflicts) + "}}";
}

// Runs the rows against one upload handle and compares the request the fake server recorded with
// what the row expects, down to the exact bytes of both parts.
TEST_F(BoxClientTest, UploadsSendTwoPlainParts) {
  struct Case {
    std::string name;
    // Picks upload_file_version on file 7 instead of upload_file into folder 0. The attributes of
    // a new version name no parent.
    bool version;
    std::string file_name;
    std::string content;
    std::string target;
    std::string attributes;
    std::string filename;  // as the part header carries it
  };
  // The empty content must still produce a "file" part, since two parts are asserted for it as for
  // the others. A name with quotes and line breaks is escaped in two ways: as JSON in the
  // attributes and as percent codes in the part header.
  const Case cases[] = {
      {"new file", false, "a.txt", "ABC", "/api/2.0/files/content", R"({"name":"a.txt","parent":{"id":"0"}})", "a.txt"},
      {"new version", true, "a.txt", "ABC", "/api/2.0/files/7/content", R"({"name":"a.txt"})", "a.txt"},
      {"empty content", false, "e", "", "/api/2.0/files/content", R"({"name":"e","parent":{"id":"0"}})", "e"},
      {"japanese name", false, "契約書.docx", "x", "/api/2.0/files/content",
       R"({"name":"契約書.docx","parent":{"id":"0"}})", "契約書.docx"},
      {"quote and line break", true, "a\"b\r\nc.txt", "x", "/api/2.0/files/7/content", R"({"name":"a\"b\r\nc.txt"})",
       "a%22b%0D%0Ac.txt"},
      // Bytes that look like a part boundary stay content.
      {"boundary-like content", false, "b", "\r\n--x\r\n\r\n--", "/api/2.0/files/content",
       R"({"name":"b","parent":{"id":"0"}})", "b"},
  };
  // Both replies stay in place for the whole loop. Their ids differ (F1 and 7), so the id that
  // comes back also shows which of the two endpoints answered.
  box.script_always("POST", "/api/2.0/files/content", Reply::json(201, entries(item("F1", "file"))));
  box.script_always("POST", "/api/2.0/files/7/content", Reply::json(201, entries(item("7", "file"))));
  const BoxUpload upload = client().upload();
  for (const Case& c : cases) {
    // The journal grows from case to case, so the check is on the difference: one upload must add
    // exactly one request, with no retry or preflight beside it.
    const std::size_t before = box.journal().size();
    auto got = c.version ? run(upload.upload_file_version("7", c.file_name, bytes(c.content)))
                         : run(upload.upload_file("0", c.file_name, bytes(c.content)));
    ASSERT_TRUE(got) << c.name << ": " << got.error().display();
    EXPECT_EQ(got->id, c.version ? "7" : "F1") << c.name;
    const auto seen = box.journal();
    ASSERT_EQ(seen.size(), before + 1) << c.name;
    const fake_box::Seen& s = seen.back();
    EXPECT_EQ(s.method, "POST") << c.name;
    EXPECT_EQ(s.target, c.target) << c.name;
    EXPECT_EQ(s.header("Authorization"), "Bearer tok") << c.name;
    // An Expect header would let the client hold its body back until the server answers 100
    // Continue, so none may be sent.
    EXPECT_EQ(s.header("Expect"), std::nullopt) << c.name;
    // These are ASSERTs because the lines after them dereference the result and index two parts.
    auto parts = fake_box::multipart_parts(s);
    ASSERT_TRUE(parts) << c.name << ": " << s.body;
    ASSERT_EQ(parts->size(), 2u) << c.name;
    // Parts are taken by position and not looked up by name, so the attributes must come before
    // the content.
    const fake_box::Part& attributes = (*parts)[0];
    const fake_box::Part& file = (*parts)[1];
    EXPECT_EQ(attributes.name, "attributes") << c.name;
    EXPECT_EQ(attributes.filename, std::nullopt) << c.name;
    // Compared as text, not as parsed JSON: the key order (name, then parent) and the unescaped
    // Japanese characters count too.
    EXPECT_EQ(attributes.body, c.attributes) << c.name;
    EXPECT_EQ(file.name, "file") << c.name;
    // The header value is compared still encoded, so the name a"b, CR, LF, c.txt is expected as
    // a%22b%0D%0Ac.txt.
    EXPECT_EQ(file.filename, c.filename) << c.name;
    EXPECT_EQ(file.body, c.content) << c.name;
    for (const fake_box::Part& part : *parts) {
      EXPECT_EQ(part.headers.size(), 1u) << c.name;  // the disposition only, no Content-Type
      EXPECT_EQ(part.header("Content-Type"), std::nullopt) << c.name;
    }
  }
}

// Covers how a reply becomes an item or an error. A 409 stays an API error here even when its body
// names the conflicting file; only the preflight check turns that into a result.
TEST_F(BoxClientTest, UploadReplies) {
  struct Case {
    Reply reply;
    std::string outcome;  // the item's id, or the error's display text
  };
  const std::string two = entries(item("A", "file") + "," + item("B", "file"));
  // An empty list, a body that is no object, an absent key, an object in place of the list and a
  // key in another case share one message. Once there is a first entry, a wrong shape inside it is
  // reported as a JSON error instead.
  const Case cases[] = {
      {Reply::json(201, entries(item("F1", "file"))), "F1"},
      {Reply::json(200, two), "A"},
      {Reply::json(200, R"({"entries":[]})"), "invalid response: upload response missing entries"},
      {Reply::json(200, "[]"), "invalid response: upload response missing entries"},
      {Reply::json(200, R"({"total_count":0})"), "invalid response: upload response missing entries"},
      {Reply::json(200, R"({"entries":{}})"), "invalid response: upload response missing entries"},
      {Reply::json(200, R"({"Entries":[{}]})"), "invalid response: upload response missing entries"},
      {Reply::text(200, "<html>", "text/html"), "json parse error: expected value at line 1 column 1"},
      {Reply::json(200, R"({"entries":[5]})"), "json parse error: invalid type: integer `5`, expected struct BoxItemEntry"},
      {Reply::json(200, R"({"entries":[{"id":7}]})"), "json parse error: invalid type: integer `7`, expected a string"},
      {Reply::json(409, conflict_body(R"({"id":"123","sha1":"abc"})")),
       R"(api error: status=409, code=Some("item_name_in_use"), message=Some("Item with the same name already exists"))"},
  };
  const BoxUpload upload = client().upload();
  for (const Case& c : cases) {
    // Scripted right before its upload, so that case and reply stay paired.
    box.script("POST", "/api/2.0/files/content", c.reply);
    auto got = run(upload.upload_file("0", "a.txt", bytes("ABC")));
    EXPECT_EQ(got ? got->id : got.error().display(), c.outcome) << c.reply.body;
  }
  box.script("POST", "/api/2.0/files/content", Reply::json(200, R"({"entries":[],"x":"\u00e9"})"));
  auto missing = run(upload.upload_file("0", "a.txt", bytes("")));
  ASSERT_FALSE(missing);
  // The accessor gives a null pointer when the error is of another kind, so the test stops here
  // before reading through it.
  ASSERT_NE(missing.error().invalid_response(), nullptr);
  EXPECT_EQ(missing.error().invalid_response()->raw_body, R"({"entries":[],"x":"\u00e9"})");
  box.script("POST", "/api/2.0/files/content", Reply::json(409, conflict_body("[]")));
  auto conflict = run(upload.upload_file("0", "a.txt", bytes("")));
  ASSERT_FALSE(conflict);
  ASSERT_NE(conflict.error().api(), nullptr);
  EXPECT_EQ(conflict.error().api()->status, 409);
}

// The result has two layers: the outer one is success or error, the inner one an optional
// conflict. A 409 that names a file is therefore a success holding a conflict, while a 409 without
// a usable one remains an error.
TEST_F(BoxClientTest, PreflightChecks) {
  struct Case {
    Reply reply;
    std::string outcome;  // "none", the conflict as "id/sha1", or the error's display
  };
  // The display of conflict_body's error, expected wherever its conflicts yield no text id, and
  // for new versions even when they do.
  const std::string refused =
      R"(api error: status=409, code=Some("item_name_in_use"), message=Some("Item with the same name already exists"))";
  // A 200 means "none" whatever its body holds, JSON or not. The two fields of a conflict differ
  // in weight: a sha1 that is absent, null or a number is dropped and the id kept, while an id
  // that is a number discards the conflict.
  const Case cases[] = {
      {Reply::json(200, "{}"), "none"},
      {Reply::text(200, "not json"), "none"},
      {Reply::json(409, conflict_body(R"({"id":"123","sha1":"abc"})")), "123/abc"},
      {Reply::json(409, conflict_body(R"([{"id":"1","sha1":"s1"},{"id":"2","sha1":"s2"}])")), "1/s1"},
      {Reply::json(409, conflict_body(R"({"id":"123"})")), "123/-"},
      {Reply::json(409, conflict_body(R"({"id":"123","sha1":null})")), "123/-"},
      {Reply::json(409, conflict_body(R"({"id":"123","sha1":5})")), "123/-"},
      {Reply::json(409, conflict_body(R"({"id":123,"sha1":"abc"})")), refused},
      {Reply::json(409, conflict_body("[]")), refused},
      {Reply::json(409, conflict_body("[5]")), refused},
      {Reply::json(409, R"({"type":"error","status":409,"code":"item_name_in_use","message":"m"})"),
       R"(api error: status=409, code=Some("item_name_in_use"), message=Some("m"))"},
      {Reply::text(409, "conflict"), "api error: status=409, code=None, message=Some(\"conflict\")"},
      {Reply::json(403, R"({"type":"error","status":403,"code":"forbidden","message":"no"})"),
       R"(api error: status=403, code=Some("forbidden"), message=Some("no"))"},
  };
  const BoxUpload upload = client().upload();
  for (const Case& c : cases) {
    box.script("OPTIONS", "/2.0/files/content", c.reply);
    auto got = run(upload.preflight_check("0", "a.txt", 0));
    std::string outcome;
    // The order matters: the error is ruled out before the optional is looked at, and the empty
    // optional before its fields are read.
    if (!got) {
      outcome = got.error().display();
    } else if (!*got) {
      outcome = "none";
    } else {
      outcome = (*got)->id + "/" + (*got)->sha1.value_or("-");
    }
    EXPECT_EQ(outcome, c.outcome) << c.reply.body;
    const auto seen = box.journal();
    EXPECT_EQ(seen.back().method, "OPTIONS");
    // A size of 0 is sent like any other and not left out.
    EXPECT_EQ(seen.back().body, R"({"name":"a.txt","parent":{"id":"0"},"size":0})");
    EXPECT_EQ(seen.back().header("Content-Type"), "application/json");
  }

  // A new version has no conflict result: a 409 naming a file is refused.
  const Case versions[] = {
      {Reply::text(200, "not json"), "ok"},
      {Reply::json(409, conflict_body(R"({"id":"123","sha1":"abc"})")), refused},
      {Reply::json(400, R"({"type":"error","status":400,"code":"bad_request","message":"b"})"),
       R"(api error: status=400, code=Some("bad_request"), message=Some("b"))"},
  };
  for (const Case& c : versions) {
    box.script("OPTIONS", "/2.0/files/7/content", c.reply);
    // This is 2^64 - 1, the largest value of the parameter. Its digits must arrive unchanged,
    // which a detour through a signed 64-bit integer or a double would not allow.
    auto got = run(upload.preflight_check_file_version("7", 18446744073709551615u));
    EXPECT_EQ(got ? "ok" : got.error().display(), c.outcome) << c.reply.body;
    const auto seen = box.journal();
    EXPECT_EQ(seen.back().target, "/2.0/files/7/content");
    // Only the size is sent: a version check names neither a file name nor a parent.
    EXPECT_EQ(seen.back().body, R"({"size":18446744073709551615})");
  }
}

// Checks the form byte for byte, including the closing boundary with its two extra dashes. The
// quote, CR and LF become %22, %0D and %0A, while the semicolon stays as it is because it ends
// nothing inside quotes.
TEST(MultipartForm, FileNamesCannotLeaveTheirHeader) {
  EXPECT_EQ(multipart_form("B", "{}", "a\"\r\n;b", "x"),
            "--B\r\nContent-Disposition: form-data; name=\"attributes\"\r\n\r\n{}\r\n"
            "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a%22%0D%0A;b\"\r\n\r\nx\r\n--B--\r\n");
}

}  // namespace
}  // namespace box_client
