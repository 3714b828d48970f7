// The whole wire surface in one table: the real service, started with the
// law-reference configuration beside its program and the Box routes on (Box
// itself on a closed loopback port, so every Box call fails at once), answers
// every path and method of its route table, refuses every other method of
// those paths with 405 and every other path with 404, and each route that
// logs its progress logs its "… started" line. A 405 names the path's
// methods in table order. The routes a flag turns on are not there without
// it. A route text changed in the server, or here, fails this test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "test-support/fake-box/fake_box.hpp"
#include "tests/box/box_support.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/install.hpp"

namespace {

namespace fs = std::filesystem;

// How a row's request is sent.
enum class Send {
  Json,        // the nonce, a JSON body
  Box,         // the nonce and the Box credentials, a JSON body when the row has one
  BoxNoClient  // the nonce only: the sign-in answers at once without a client id
};

struct Row {
  std::string method;
  std::string path;     // {file_id} is 7, {folder_id} is 5
  std::string body;     // the smallest body the route accepts; empty: none
  Send send;
  std::string started;  // the route's whole "… started" log line after the spans, or empty
  std::string reply;    // a text of the handler's own answer, naming what it did
  long status = 200;    // a failed Box download is 500, every other answer here 200
};

// The route table, in registration order; `dir` holds the prh rule file and
// the folder searched. Box is unreachable, so each Box route answers its own
// failure.
std::vector<Row> route_table(const fs::path& dir) {
  const std::string rules = (dir / "rules.json").string();
  const std::string docs = (dir / "docs").string();
  const std::string xml = "<w:document xmlns:w='http://schemas.openxmlformats.org/wordprocessingml/2006/main'/>";
  const std::string text = "Article 1";
  const std::string lint_result = R"({"status":"success","result":{"active_voice":)";
  return {
      {"POST", "/search", R"({"searchId":"s1","pattern":"x","paths":[")" + docs + R"("]})", Send::Json,
       "search started search_id=s1 pattern=x paths=[\"" + docs + "\"]", R"({"status":"success"})"},
      {"POST", "/parse-ooxml", R"({"xml":")" + xml + R"("})", Send::Json,
       "parse-ooxml started xml_len=" + std::to_string(xml.size()), R"("result":{"paragraphs":[)"},
      {"POST", "/find-numberings", R"({"paragraphs":[{"id":"p1","text":"第1条"}]})", Send::Json,
       "find-numberings started count=1", R"("result":{"paragraphs":[{"id":"p1","hits":[)"},
      {"POST", "/resolve-numbering-references", R"({"paragraphs":[],"anchors":[]})", Send::Json, "",
       R"({"status":"success","result":{"anchors":[]}})"},
      {"POST", "/plan-reference-renumbering", R"({"paragraphs":[],"anchors":[]})", Send::Json, "",
       R"({"status":"success","result":{"plans":[]}})"},
      {"POST", "/lint/check", R"({"lintId":"r1","texts":["本契約"]})", Send::Json,
       "lint/check started lint_id=r1 text_count=1", lint_result},
      {"POST", "/lint/youjiyougo", R"({"lintId":"r2","texts":["本契約"]})", Send::Json,
       "lint/youjiyougo started lint_id=r2 text_count=1", lint_result},
      {"POST", "/lint/passive-voice", R"({"texts":["It was signed."]})", Send::Json,
       "lint/passive-voice started text_count=1", lint_result},
      {"POST", "/prh/initialize", R"({"path":")" + rules + R"("})", Send::Json, "prh/initialize started path=" + rules,
       R"({"status":"success"})"},
      {"POST", "/prh/check", R"({"lintId":"r3","texts":["本契約"]})", Send::Json,
       "prh/check started lint_id=r3 text_count=1", R"({"status":"success","result":{"lints":[]}})"},
      {"POST", "/tarn/parse", R"({"parseText":")" + text + R"(","jkgStyle":"horizontal"})", Send::Json,
       "tarn/parse started text_len=" + std::to_string(text.size()), R"("text":"Article 1")"},
      {"POST", "/box/get-access-token", "", Send::BoxNoClient, "", "Missing X-Box-Client-Id / X-Box-Client-Secret headers"},
      {"POST", "/box/refresh-access-token", R"({"refresh_token":"r"})", Send::Box, "",
       "Failed to refresh access token: "},
      {"GET", "/box/list-root-items", "", Send::Box, "", "Failed to list root items: "},
      {"GET", "/box/list-folder-items/5", "", Send::Box, "", "Failed to list folder items: "},
      {"GET", "/box/download-file/7", "", Send::Box, "", "Failed to download file: ", 500},
      {"POST", "/box/upload/preflight", R"({"folder_id":"5","file_name":"a.txt","file_size":1})", Send::Box, "",
       "Preflight check failed: "},
      {"POST", "/box/upload", R"({"folder_id":"5","file_name":"a.txt","content":"YQ=="})", Send::Box, "",
       "Failed to upload file: "},
      {"POST", "/box/upload/7/preflight", R"({"file_size":1})", Send::Box, "", "Preflight check failed: "},
      {"POST", "/box/upload/7", R"({"file_name":"a.txt","content":"YQ=="})", Send::Box, "",
       "Failed to upload file version: "},
      {"POST", "/box/search", R"({"query":"contract"})", Send::Box, "", "Failed to search items: "},
      {"GET", "/box/list-file-versions/7", "", Send::Box, "", "Failed to list file versions: "},
      {"GET", "/box/files/7", "", Send::Box, "", "Failed to get file info: "},
      {"DELETE", "/box/files/7", "", Send::Box, "", "Failed to delete file: "},
      {"PUT", "/box/files/7", R"({"name":"b.txt"})", Send::Box, "", "Failed to update file: "},
      {"POST", "/box/files/7/lock", "{}", Send::Box, "", "Failed to lock file: "},
      {"DELETE", "/box/files/7/lock", "", Send::Box, "", "Failed to unlock file: "},
      {"PUT", "/box/files/7/shared-link", R"({"access":"open"})", Send::Box, "", "Failed to set shared link: "},
      {"DELETE", "/box/files/7/shared-link", "", Send::Box, "", "Failed to remove shared link: "},
      {"POST", "/box/folders", R"({"name":"n","parent_id":"0"})", Send::Box, "", "Failed to create folder: "},
      {"DELETE", "/box/folders/5", "", Send::Box, "", "Failed to delete folder: "},
      {"PUT", "/box/folders/5", R"({"name":"n"})", Send::Box, "", "Failed to update folder: "},
      {"GET", "/box/users/me", "", Send::Box, "", "Failed to get current user: "},
      {"POST", "/health", "", Send::Json, "", R"({"ok":true})"},
  };
}

// Paths the table does not have: the old name of a route, a trailing slash,
// a missing or extra segment, another case.
const std::vector<std::string> kUnknownPaths = {
    "/lint/word-usage", "/lint/check/", "/LINT/CHECK", "/box/files", "/box/files/7/versions", "/tarn", "/",
};

const std::vector<std::string> kMethods = {"GET", "POST", "PUT", "DELETE", "PATCH"};

// The flag a row's route needs, or none.
std::string flag_of(const Row& row) {
  if (row.path.starts_with("/box/")) return "--enable-box-integration";
  if (row.path.starts_with("/tarn/")) return "--enable-tarn";
  return "";
}

// Sends `method` on `path`: as the row says (the nonce, its body, the Box
// credentials), or with nothing when `row` is null.
nima_test::Response send_to(const nima_test::ServerProcess& server, const std::string& method, const std::string& path,
                            const Row* row) {
  nima_test::RequestOptions options;
  options.method = method;
  options.has_body = row != nullptr && !row->body.empty();
  options.timeout_ms = 30000;
  if (row != nullptr) {
    options.headers.push_back(server.bearer());
    if (options.has_body) {
      options.body = row->body;
      options.headers.push_back("Content-Type: application/json");
    }
    if (row->send == Send::Box) {
      for (const char* h : {"X-Box-Authorization: Bearer tok", "X-Box-Client-Id: cid", "X-Box-Client-Secret: sec"}) {
        options.headers.push_back(h);
      }
    }
  }
  return nima_test::request(server.base_url() + path, options);
}

class RouteTableTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    install_ = new law_links_e2e::Install(law_links::test_config::realistic_trk_config());
    dir_ = install_->binary().parent_path();
    fs::create_directory(dir_ / "docs");
    std::ofstream(dir_ / "rules.json") << R"({"rules":[]})";

    // Box is a loopback port nothing listens on: each call is refused at once.
    const std::string box = "http://127.0.0.1:" + std::to_string(nima_test::free_port());
    nima_test::ServerOptions o;
    o.binary = install_->binary().string();
    o.args = {"--enable-tarn", "--enable-box-integration"};
    o.env = {{"NIMA_BOX_API_BASE_URL", box + "/2.0"},
             {"NIMA_BOX_UPLOAD_BASE_URL", box + "/upload"},
             {"NIMA_BOX_TOKEN_URL", box + "/oauth2/token"}};
    server_ = nima_test::ServerProcess::start(o).release();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete install_;
  }

  static nima_test::Response send(const std::string& method, const std::string& path, const Row* row) {
    return send_to(*server_, method, path, row);
  }

  static law_links_e2e::Install* install_;
  static fs::path dir_;
  static nima_test::ServerProcess* server_;
};
law_links_e2e::Install* RouteTableTest::install_ = nullptr;
fs::path RouteTableTest::dir_;
nima_test::ServerProcess* RouteTableTest::server_ = nullptr;

TEST_F(RouteTableTest, EveryRowAnswersAndLogsItsStart) {
  ASSERT_FALSE(server_->nonce().empty()) << server_->stderr_text();
  for (const Row& row : route_table(dir_)) {
    SCOPED_TRACE(row.method + " " + row.path);
    const auto r = send(row.method, row.path, &row);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_NE(r.status, 404) << r.body;
    EXPECT_NE(r.status, 405) << r.body;
    // The handler's own answer: the body was read and this route's handler ran.
    EXPECT_EQ(r.status, row.status) << r.body;
    EXPECT_NE(r.body.find(row.reply), std::string::npos) << r.body;
    if (row.method == "GET") {  // a GET route also answers HEAD
      const auto head = send("HEAD", row.path, &row);
      EXPECT_NE(head.status, 404);
      EXPECT_NE(head.status, 405);
    }
    if (!row.started.empty()) {
      EXPECT_TRUE(server_->wait_for_log(" " + row.started + "\n")) << server_->stderr_text();
    }
  }
}

TEST_F(RouteTableTest, OtherMethodsOfATablePathAre405WithoutTheNonce) {
  std::map<std::string, std::vector<std::string>> methods_of;
  for (const Row& row : route_table(dir_)) methods_of[row.path].push_back(row.method);
  for (const auto& [path, methods] : methods_of) {
    // The path's methods in table order, HEAD after GET.
    std::string allow;
    for (const auto& m : methods) allow += (allow.empty() ? "" : ",") + m + (m == "GET" ? ",HEAD" : "");
    for (const auto& method : kMethods) {
      if (std::find(methods.begin(), methods.end(), method) != methods.end()) continue;
      const auto r = send(method, path, nullptr);
      EXPECT_EQ(r.status, 405) << method << " " << path;
      EXPECT_EQ(box_test::header(r, "allow"), allow) << method << " " << path;
    }
  }
}

TEST_F(RouteTableTest, PathsOutsideTheTableAre404) {
  for (const auto& path : kUnknownPaths) {
    for (const auto& method : kMethods) EXPECT_EQ(send(method, path, nullptr).status, 404) << method << " " << path;
  }
}

// Without its flag a route is not there: 404 for every method, HEAD too,
// with or without the nonce. With the flag, a Box route called with the
// nonce alone refuses (401, or its own early answer) and asks nothing of Box.
TEST(RouteFlagsTest, FlaggedRoutesExistOnlyWithTheirFlag) {
  fake_box::FakeBox box;
  const auto with_box = box_test::start_server(box);
  const auto plain = nima_test::ServerProcess::start(nima_test::ServerOptions{});
  std::size_t flagged = 0;
  for (const Row& row : route_table(fs::temp_directory_path())) {
    if (flag_of(row).empty()) continue;
    ++flagged;
    SCOPED_TRACE(row.method + " " + row.path);
    for (const std::string& method : {row.method, std::string("HEAD"), std::string("PATCH")}) {
      EXPECT_EQ(send_to(*plain, method, row.path, &row).status, 404) << method;
      EXPECT_EQ(send_to(*plain, method, row.path, nullptr).status, 404) << method;
    }
    if (flag_of(row) != "--enable-box-integration") continue;
    nima_test::RequestOptions nonce_only;
    nonce_only.method = row.method;
    nonce_only.has_body = false;
    nonce_only.headers.push_back(with_box->bearer());
    const auto r = nima_test::request(with_box->base_url() + row.path, nonce_only);
    EXPECT_TRUE(r.error.empty()) << r.error;
    EXPECT_NE(r.status, 404);
    EXPECT_NE(r.status, 405);
  }
  EXPECT_GT(flagged, 0u);
  EXPECT_TRUE(box.journal().empty());
}

}  // namespace
