// The upload and preflight routes end to end: the real server with the Box
// routes, pointed at the fake Box.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/box/box_support.hpp"
#include "test-support/fake-box/fake_box.hpp"
#include "test-support/fake-box/multipart.hpp"
#include "tests/harness/harness.hpp"

namespace {

using fake_box::Reply;
using nima_test::Response;

// The start of the frame's missing-credentials text.
constexpr std::string_view kMissingCredentials = "Missing required headers: ";
constexpr std::string_view kUser = R"({"id":"11","type":"user","name":"Ann","login":"ann@example.com"})";
constexpr std::string_view kConflictFailure =
    R"(Failed to upload file: api error: status=409, code=Some(\"item_name_in_use\"), message=Some(\"Item with the same name already exists\"))";

// An upload reply whose one entry is the file `id` named `name`.
std::string upload_reply(std::string_view id, std::string_view name) {
  std::string item = "{\"id\":\"" + std::string(id) + R"(","type":"file","name":")" + std::string(name) +
                     R"(","created_at":"t","modified_at":"t","created_by":)" + std::string(kUser) +
                     ",\"modified_by\":" + std::string(kUser) + ",\"owned_by\":" + std::string(kUser) +
                     R"(,"item_status":"active"})";
  return R"({"total_count":1,"entries":[)" + item + "]}";
}

// A 409 error body; `code` is left out when empty.
std::string conflict_body(std::string_view conflicts, std::string_view code = "item_name_in_use") {
  std::string body = R"({"type":"error","status":409,)";
  if (!code.empty()) body += "\"code\":\"" + std::string(code) + "\",";
  body += R"("message":"Item with the same name already exists","context_info":{"conflicts":)" + std::string(conflicts) +
          "}}";
  return body;
}

class UploadRoutesTest : public box_test::SuiteWithServer<UploadRoutesTest> {
 protected:


  Response post_json(const std::string& path, std::string body,
                     std::vector<std::string> headers = box_test::credentials()) {
    headers.push_back("Content-Type: application/json");
    return box_test::send(*server_, "POST", path, std::move(headers), std::move(body));
  }

};


TEST_F(UploadRoutesTest, UploadsSendTheDecodedBytesAsTwoParts) {
  struct Case {
    std::string name;
    std::string path;
    std::string body;
    std::string target;      // on the fake
    std::string attributes;  // the "attributes" part
    std::string file;        // the "file" part's bytes
    std::string filename;    // its file name as the part header carries it
    std::string reply;
  };
  const Case cases[] = {
      {"new file", "/box/upload", R"({"folder_id":"0","file_name":"a.txt","content":"QUJD"})",
       "/upload/files/content", R"({"name":"a.txt","parent":{"id":"0"}})", "ABC", "a.txt",
       R"({"status":"success","file_id":"F1","file_name":"stored.txt","message":null,"conflict":null})"},
      {"new version", "/box/upload/77", R"({"file_name":"a.txt","content":"QUJD"})", "/upload/files/77/content",
       R"({"name":"a.txt"})", "ABC", "a.txt",
       R"({"status":"success","file_id":"F1","file_name":"stored.txt","message":null,"conflict":null})"},
      {"empty content", "/box/upload", R"({"folder_id":"5","file_name":"e","content":""})", "/upload/files/content",
       R"({"name":"e","parent":{"id":"5"}})", "", "e",
       R"({"status":"success","file_id":"F1","file_name":"stored.txt","message":null,"conflict":null})"},
      {"japanese name", "/box/upload", R"({"folder_id":"0","file_name":"契約書.docx","content":"QQ=="})",
       "/upload/files/content", R"({"name":"契約書.docx","parent":{"id":"0"}})", "A", "契約書.docx",
       R"({"status":"success","file_id":"F1","file_name":"stored.txt","message":null,"conflict":null})"},
      {"quote and CRLF in the name", "/box/upload", R"({"folder_id":"0","file_name":"a\"b\r\nc","content":"QUI="})",
       "/upload/files/content", R"({"name":"a\"b\r\nc","parent":{"id":"0"}})", "AB", "a%22b%0D%0Ac",
       R"({"status":"success","file_id":"F1","file_name":"stored.txt","message":null,"conflict":null})"},
  };
  for (const Case& c : cases) {
    box().clear();
    box().script_always("POST", c.target, Reply::json(201, upload_reply("F1", "stored.txt")));
    Response r = post_json(c.path, c.body);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, c.reply) << c.name;
    const auto seen = box().journal();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].method, "POST") << c.name;
    EXPECT_EQ(seen[0].target, c.target) << c.name;
    EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok") << c.name;
    auto parts = fake_box::multipart_parts(seen[0]);
    ASSERT_TRUE(parts) << c.name << ": " << seen[0].body;
    ASSERT_EQ(parts->size(), 2u) << c.name;
    EXPECT_EQ((*parts)[0].name, "attributes") << c.name;
    EXPECT_EQ((*parts)[0].body, c.attributes) << c.name;
    EXPECT_EQ((*parts)[1].name, "file") << c.name;
    EXPECT_EQ((*parts)[1].filename, c.filename) << c.name;
    EXPECT_EQ((*parts)[1].body, c.file) << c.name;
    for (const auto& part : *parts) EXPECT_EQ(part.header("Content-Type"), std::nullopt) << c.name;
    box_test::expect_no_nonce(box(), *server_);
  }
}

TEST_F(UploadRoutesTest, ContentThatIsNotBase64IsRefusedBeforeBox) {
  struct Case {
    std::string content;  // as JSON text
    std::string message;
  };
  const Case cases[] = {
      {R"("QUJD\n")", "Invalid symbol 10, offset 4."},
      {R"("QUI")", "Invalid padding"},
      {R"("QUJD====")", "Invalid symbol 61, offset 4."},
      {R"("QR==")", "Invalid last symbol 82, offset 1."},
      {R"("QUJ-")", "Invalid symbol 45, offset 3."},
      {R"("QUJ_")", "Invalid symbol 95, offset 3."},
      {R"("Q")", "Invalid input length: 1"},
  };
  for (const Case& c : cases) {
    for (std::string path : {"/box/upload", "/box/upload/77"}) {
      Response r = post_json(path, R"({"folder_id":"0","file_name":"a.txt","content":)" + c.content + "}");
      EXPECT_EQ(r.status, 400) << c.content;
      EXPECT_EQ(r.content_type, "text/plain; charset=utf-8") << c.content;
      EXPECT_EQ(r.body, "Invalid base64 content: " + c.message) << c.content;
    }
  }
  // Missing credentials come first.
  Response r = post_json("/box/upload", R"({"folder_id":"0","file_name":"a.txt","content":"Q"})", {});
  EXPECT_EQ(r.status, 401);
  EXPECT_TRUE(r.body.starts_with(kMissingCredentials)) << r.body;
  EXPECT_TRUE(box().journal().empty());
}

TEST_F(UploadRoutesTest, FailuresReportTheConflictingFile) {
  struct Case {
    std::string name;
    Reply reply;
    std::string conflict;  // the reply's "conflict" value
    std::string message = std::string(kConflictFailure);
  };
  const Case cases[] = {
      {"object", Reply::json(409, conflict_body(R"({"id":"123","sha1":"abc"})")),
       R"({"existing_file_id":"123","sha1":"abc","error_code":"item_name_in_use"})"},
      {"array", Reply::json(409, conflict_body(R"([{"id":"123","sha1":"abc"},{"id":"9"}])")),
       R"({"existing_file_id":"123","sha1":"abc","error_code":"item_name_in_use"})"},
      {"empty array", Reply::json(409, conflict_body("[]")), "null"},
      {"numeric id", Reply::json(409, conflict_body(R"({"id":123,"sha1":"abc"})")), "null"},
      {"no sha1", Reply::json(409, conflict_body(R"({"id":"123"})")),
       R"({"existing_file_id":"123","sha1":null,"error_code":"item_name_in_use"})"},
      {"no code", Reply::json(409, conflict_body(R"({"id":"123"})", "")),
       R"({"existing_file_id":"123","sha1":null,"error_code":"item_name_in_use"})",
       R"(Failed to upload file: api error: status=409, code=None, message=Some(\"Item with the same name already exists\"))"},
      {"another code", Reply::json(400, conflict_body(R"({"id":"123"})", "bad_name")),
       R"({"existing_file_id":"123","sha1":null,"error_code":"bad_name"})",
       R"(Failed to upload file: api error: status=400, code=Some(\"bad_name\"), message=Some(\"Item with the same name already exists\"))"},
      {"not JSON", Reply::text(409, "conflict"), "null",
       R"(Failed to upload file: api error: status=409, code=None, message=Some(\"conflict\"))"},
      {"no entries", Reply::json(200, R"({"entries":[]})"), "null",
       "Failed to upload file: invalid response: upload response missing entries"},
      {"html", Reply::text(200, "<html>", "text/html"), "null",
       "Failed to upload file: json parse error: expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    box().script("POST", "/upload/files/content", c.reply);
    Response r = post_json("/box/upload", R"({"folder_id":"0","file_name":"a.txt","content":"QUJD"})");
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, R"({"status":"error","file_id":null,"file_name":null,"message":")" + c.message +
                          R"(","conflict":)" + c.conflict + "}")
        << c.name;
  }
  // The version route reads the conflict the same way.
  box().script("POST", "/upload/files/77/content", Reply::json(409, conflict_body(R"({"id":"123","sha1":"abc"})")));
  Response r = post_json("/box/upload/77", R"({"file_name":"a.txt","content":"QUJD"})");
  EXPECT_EQ(r.body,
            R"x({"status":"error","file_id":null,"file_name":null,"message":"Failed to upload file version: api error: status=409, code=Some(\"item_name_in_use\"), message=Some(\"Item with the same name already exists\")","conflict":{"existing_file_id":"123","sha1":"abc","error_code":"item_name_in_use"}})x");
}

TEST_F(UploadRoutesTest, Preflight) {
  struct Case {
    std::string name;
    std::string path;
    std::string body;
    std::string target;   // on the fake
    Reply reply;
    std::string answer;
    std::string sent;     // the OPTIONS body the fake saw
  };
  const std::string file_check = R"({"folder_id":"0","file_name":"a.txt","file_size":0,"extra":1})";
  const std::string file_sent = R"({"name":"a.txt","parent":{"id":"0"},"size":0})";
  const std::string refused =
      R"(Preflight check failed: api error: status=409, code=Some(\"item_name_in_use\"), message=Some(\"Item with the same name already exists\"))";
  const Case cases[] = {
      {"allowed", "/box/upload/preflight", file_check, "/2.0/files/content", Reply::text(200, "whatever"),
       R"({"status":"success","message":"Upload is allowed"})", file_sent},
      {"conflict", "/box/upload/preflight", file_check, "/2.0/files/content",
       Reply::json(409, conflict_body(R"([{"id":"123"}])")),
       R"({"status":"conflict","message":"File name already exists in this folder","conflict":{"existing_file_id":"123","sha1":null,"error_code":"item_name_in_use"}})",
       file_sent},
      {"empty conflicts", "/box/upload/preflight", file_check, "/2.0/files/content",
       Reply::json(409, conflict_body("[]")), R"({"status":"error","message":")" + refused + "\"}", file_sent},
      {"numeric id", "/box/upload/preflight", file_check, "/2.0/files/content",
       Reply::json(409, conflict_body(R"({"id":123})")), R"({"status":"error","message":")" + refused + "\"}",
       file_sent},
      {"version allowed", "/box/upload/77/preflight", R"({"file_size":1048576})", "/2.0/files/77/content",
       Reply::json(200, "{}"), R"({"status":"success","message":"Version upload is allowed"})",
       R"({"size":1048576})"},
      {"version refused", "/box/upload/77/preflight", R"({"file_size":5})", "/2.0/files/77/content",
       Reply::json(409, conflict_body(R"({"id":"123","sha1":"abc"})")),
       R"({"status":"error","message":")" + refused + "\"}", R"({"size":5})"},
  };
  for (const Case& c : cases) {
    box().clear();
    box().script("OPTIONS", c.target, c.reply);
    Response r = post_json(c.path, c.body);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.body, c.answer) << c.name;
    const auto seen = box().journal();
    ASSERT_EQ(seen.size(), 1u) << c.name;
    EXPECT_EQ(seen[0].method, "OPTIONS") << c.name;
    EXPECT_EQ(seen[0].target, c.target) << c.name;
    EXPECT_EQ(seen[0].body, c.sent) << c.name;
  }
  box().clear();
  Response negative = post_json("/box/upload/77/preflight", R"({"file_size":-1})");
  EXPECT_EQ(negative.status, 422);
  Response missing = post_json("/box/upload/preflight", file_check, {});
  EXPECT_EQ(missing.status, 401);
  EXPECT_TRUE(box().journal().empty());
}

TEST_F(UploadRoutesTest, RetryAfterARefreshSendsTheSameParts) {
  box().require_token("new", true);
  box().script_always("POST", "/oauth2/token",
                      Reply::json(200, R"({"access_token":"new","refresh_token":"r2","expires_in":3600,"token_type":"bearer"})"),
                      1);
  box().script_always("POST", "/upload/files/content", Reply::json(201, upload_reply("F1", "a.txt")));
  auto headers = box_test::credentials("old");
  headers.push_back("X-Box-Refresh-Token: r1");
  Response r = post_json("/box/upload", R"({"folder_id":"0","file_name":"a.txt","content":"QUJD"})", headers);
  EXPECT_EQ(r.body, R"({"status":"success","file_id":"F1","file_name":"a.txt","message":null,"conflict":null})");
  EXPECT_EQ(box_test::new_token_header_lines(r),
            (std::vector<std::string>{"x-box-new-access-token: new", "x-box-new-refresh-token: r2",
                                      "x-box-new-expires-in: 3600"}));
  std::vector<fake_box::Seen> uploads;
  for (const auto& seen : box().journal())
    if (seen.listener == 0 && seen.path() == "/upload/files/content") uploads.push_back(seen);
  ASSERT_EQ(uploads.size(), 2u);
  EXPECT_EQ(uploads[0].header("Authorization"), "Bearer old");
  EXPECT_EQ(uploads[1].header("Authorization"), "Bearer new");
  auto first = fake_box::multipart_parts(uploads[0]);
  auto second = fake_box::multipart_parts(uploads[1]);
  ASSERT_TRUE(first && second);
  ASSERT_EQ(first->size(), 2u);
  ASSERT_EQ(second->size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ((*first)[k].headers, (*second)[k].headers);
    EXPECT_EQ((*first)[k].body, (*second)[k].body);
  }
  EXPECT_EQ((*second)[1].body, "ABC");
}

}  // namespace
