// POST /search through the real server over a small tree of mixed files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include "platform/zip/archive.hpp"
#include "test-support/temp-dir/temp_dir.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/shared_server.hpp"

namespace {

namespace fs = std::filesystem;
using nima_test::ServerProcess;

// The stream is a temporary, closed at the end of its statement, so the file is complete before a
// test sends its request. Binary mode keeps the bytes as given.
void write_file(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Builds a docx with only the word/document.xml part, one run per paragraph. The text goes into
// the XML unescaped, so callers must pass paragraphs without characters such as < or &.
void write_docx(const fs::path& p, const std::vector<std::string>& paragraphs) {
  std::string xml =
      R"(<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>)";
  for (const auto& para : paragraphs) xml += "<w:p><w:r><w:t>" + para + "</w:t></w:r></w:p>";
  xml += "</w:body></w:document>";
  fs::create_directories(p.parent_path());
  const platform::zip::NewEntry document{"word/document.xml", xml};
  const auto written = platform::zip::write_archive_file(p, {&document, 1});
  // A fatal check here returns from this helper only; the calling test goes on, with the failure
  // recorded.
  ASSERT_TRUE(written) << written.error();
}

// The tests talk to one server_ and look for their lines in its log, so each search waited for
// needs a searchId of its own.
class SearchRouteTest : public nima_test::SharedServerTest<SearchRouteTest> {
 protected:
  // Each test's own folder; the root of its files is made by the first file
  // written.
  const nima_test::TempDir temp_{"nima-search"};
  // Must stay declared after temp_, since members are initialised in declaration order and this
  // one is built from temp_.path().
  const fs::path root_ = temp_.path() / "root";
};

// Four files give three results and one error. A file that was read but does not match is still a
// result, with a null firstMatch, which is why the log line says hits=3 although only
// contract.docx contains the pattern.
TEST_F(SearchRouteTest, MixedTreeInInputOrder) {
  // Holds both characters of the pattern but never side by side, so it must not match.
  write_file(root_ / "a" / "notes.txt", "第一条\n甲は乙に\n対して支払う。\n");
  write_docx(root_ / "a" / "contract.docx", {"本契約は", "甲乙間で締結される。"});
  write_file(root_ / "b" / "other.txt", "nothing here");
  write_file(root_ / "b" / "broken.docx", "not a zip");
  nlohmann::json req = {{"searchId", "e2e-1"},
                        {"pattern", "甲乙"},
                        {"paths", {(root_ / "a").string(), (root_ / "b").string()}},
                        {"options", {{"extensions", {"txt", "docx"}}}}};
  auto r = nima_test::post_json(*server_, "/search", req.dump());
  ASSERT_EQ(r.status, 200) << r.error << r.body;
  auto body = nlohmann::json::parse(r.body);
  EXPECT_EQ(body["status"], "success");
  // Needed before the loops: operator[] on a non-const json object would add a missing key as null
  // instead of failing.
  ASSERT_TRUE(body.contains("results")) << r.body;
  std::vector<std::string> files;
  for (const auto& res : body["results"]) files.push_back(fs::path(res["filePath"].get<std::string>()).filename());
  // Roots in input order; each root's files as the walk yields them.
  ASSERT_EQ(files.size(), 3u) << r.body;
  // Only this position is fixed: the two files of folder a may come in either order, and
  // broken.docx yields an error instead of a result, leaving other.txt as the only one from b.
  EXPECT_EQ(files[2], "other.txt");
  for (const auto& res : body["results"]) {
    auto name = fs::path(res["filePath"].get<std::string>()).filename();
    if (name == "contract.docx") {
      // Just the paragraph that matched is reported, not the one before it.
      EXPECT_EQ(res["firstMatch"]["lines"], nlohmann::json({"甲乙間で締結される。"}));
    } else {
      EXPECT_TRUE(res["firstMatch"].is_null()) << name;
    }
    EXPECT_TRUE(res["modifiedAt"].is_number_integer());
  }
  ASSERT_EQ(body["errors"].size(), 1u);
  EXPECT_EQ(body["errors"][0]["message"], "Failed to load file: " + (root_ / "b" / "broken.docx").string());
  EXPECT_TRUE(server_->wait_for_log("search completed search_id=e2e-1 hits=3 errors=1"));
}

// The folder has to be made by hand because no file is written. With nothing to search the reply
// has no results key at all, and an unsupported extension is refused even though no such file
// exists. The first request also goes over HTTP/2.
TEST_F(SearchRouteTest, RepliesForEmptyAndFailedSearches) {
  fs::create_directories(root_);
  nlohmann::json none = {{"searchId", "e2e-2"}, {"pattern", "x"}, {"paths", {root_.string()}}};
  auto r = nima_test::post_json(*server_, "/search", none.dump(), /*http2=*/true);
  EXPECT_EQ(r.body, R"({"status":"success"})");

  nlohmann::json bad = {{"searchId", "e2e-3"}, {"pattern", "x"}, {"paths", {root_.string()}},
                        {"options", {{"extensions", {"pdf"}}}}};
  r = nima_test::post_json(*server_, "/search", bad.dump());
  EXPECT_EQ(r.body, R"({"status":"error","message":"Unsupported extension: pdf"})");
  EXPECT_TRUE(server_->wait_for_log("search failed search_id=e2e-3 error=Unsupported extension: pdf"));
}

// The refusals differ by stage: 415 for a missing or different content type, 400 for a body that
// is not JSON, 422 for valid JSON with a value of the wrong kind. The third row gets past the
// content type check, so the type is compared without regard to case.
TEST_F(SearchRouteTest, BodyRefusals) {
  struct Case {
    std::vector<std::string> headers;
    std::string body;
    long status;
    std::string text;
  };
  // Sent in every row, so that the refusal comes from the content type or the body and not from a
  // missing nonce.
  const std::string auth = server_->bearer();
  // In the last row column 68 is the end of the -1: 66 characters lead up to it and it takes two.
  const Case cases[] = {
      {{auth}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{auth, "Content-Type: text/plain"}, "{}", 415, "Expected request with `Content-Type: application/json`"},
      {{auth, "Content-Type: APPLICATION/JSON; CHARSET=UTF-8"}, "", 400,
       "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
      {{auth, "Content-Type: application/json"}, R"({"searchId":"s","pattern":"p","paths":["d"],"options":{"maxDepth":-1}})",
       422,
       "Failed to deserialize the JSON body into the target type: options.maxDepth: invalid value: integer `-1`, "
       "expected u64 at line 1 column 68"},
  };
  for (const auto& c : cases) {
    nima_test::RequestOptions o;
    o.headers = c.headers;
    o.body = c.body;
    auto r = nima_test::request(server_->base_url() + "/search", o);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.body, c.text);
    EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
  }
}

TEST_F(SearchRouteTest, ClientThatGoesAwayCancelsTheSearch) {
  // Every file costs the matcher a long time (a long case-folded pattern with
  // partial matches alive at every byte), so the search is certainly still
  // running when the server notices the closed connection, however fast the
  // machine.
  std::string text;
  // Each pair is 6 bytes in UTF-8, so a file has 60,000 bytes and the 200 files together
  // 12,000,000.
  for (int i = 0; i < 10000; ++i) text += "契約";
  std::string pattern;
  for (int i = 0; i < 2500; ++i) pattern += "契約";
  // This character is nowhere in the text, so the pattern can never match and no file is finished
  // early by a hit.
  pattern += "書";
  for (int d = 0; d < 4; ++d) {
    for (int f = 0; f < 50; ++f) {
      write_file(root_ / std::to_string(d) / (std::to_string(f) + ".txt"), text);
    }
  }
  nlohmann::json req = {{"searchId", "gone-1"},
                        {"pattern", pattern},
                        {"paths", {root_.string()}},
                        {"options", {{"maxDepth", 3}, {"caseInsensitive", true}}}};
  std::string body = req.dump();
  // Written by hand so that the test holds the socket and can drop it before any reply.
  // Content-Length needs bytes, which is what size() counts, not characters.
  std::string raw = "POST /search HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + server_->bearer() +
                    "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = nima_test::raw_send(server_->port(), raw);
  ASSERT_GE(fd, 0);
  // Closing before this line appears could end the connection before the search began, and then
  // there might be nothing to cancel.
  ASSERT_TRUE(server_->wait_for_log("search started search_id=gone-1"));
  ::close(fd);
  EXPECT_TRUE(server_->wait_for_log(
      "WARN search cancelled and cleaned up (client likely disconnected) search_id=gone-1"))
      << server_->stderr_text();
  // Read only after the cancel line was waited for, so a completed line written before it would
  // show up here.
  std::string log = server_->stderr_text();
  EXPECT_EQ(log.find("search completed search_id=gone-1"), std::string::npos);
}

}  // namespace
