// /prh/initialize and /prh/check through the real server with the real tokenizers.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "test-support/temp-dir/temp_dir.hpp"
#include "tests/harness/harness.hpp"

namespace {

using nima_test::ServerProcess;

// Drives the two routes of one running server with rule files written to a temporary directory,
// comparing whole reply bodies byte for byte. A rule set loaded through initialize stays in the
// server and answers each later check until another load succeeds, so the fixture's tests share
// that state and load_pdf puts a known rule back where one is needed. Refusals are proved twice:
// by the error body, and by a following check that still gives kPdfLints. The lifecycle test
// starts its own server, because it has to see the state before any load.
constexpr const char* kPdfLints =
    R"({"status":"success","result":{"lints":[)"
    R"({"level":"Warning","message":null,"name":"PrhLint","span":{"block":0,"end":3,"start":0},"word":"pdf"},)"
    R"({"level":"Warning","message":null,"name":"PrhLint","span":{"block":0,"end":11,"start":8},"word":"ＰＤＦ"}]}})";
// The correctly written PDF in the middle is not reported. Spans count characters, not bytes: pdf
// is 0 to 3, と is 3, PDF is 4 to 7, と is 7, so the full-width word runs from 8 to 11.
constexpr const char* kPdfCheck = R"({"texts":["pdfとPDFとＰＤＦ"]})";
constexpr const char* kNotInitialized =
    R"({"status":"error","message":"Prh linter not initialized. Call /prh/initialize first."})";

// The rule files of one test program.
using RuleDir = nima_test::TempDir;

std::string initialize_body(const std::string& path) { return nlohmann::json{{"path", path}}.dump(); }

// Put together by hand because nlohmann::json sorts object keys and would place message before
// status. Only the message goes through dump(), which escapes the quotes that some expected errors
// contain.
std::string error_body(const std::string& message) {
  return R"({"status":"error","message":)" + nlohmann::json(message).dump() + "}";
}

nima_test::Response initialize(const ServerProcess& server, const std::string& path) {
  return nima_test::post_json(server, "/prh/initialize", initialize_body(path));
}

// A refused check also comes back with status 200 and its error in the body, so this holds for
// both outcomes and the caller tells them apart by the text. EXPECT is used since a googletest
// ASSERT cannot stand in a function that returns a value.
std::string check(const ServerProcess& server, const std::string& body) {
  auto r = nima_test::post_json(server, "/prh/check", body);
  EXPECT_EQ(r.status, 200) << r.error;
  return r.body;
}

// The server and directory are static, made once for the suite, so loaded rules carry over from
// test to test. A test that relies on particular rules must load them itself.
class PrhRouteTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new RuleDir("prh-route");
    // release() hands ownership to the raw static pointer; TearDownTestSuite deletes it.
    server_ = ServerProcess::start().release();
  }
  static void TearDownTestSuite() {
    // Deleted in the reverse order of creation, the server before the directory its rule paths
    // point into.
    delete server_;
    delete dir_;
  }
  // Loads the PDF rule, so that a later refusal can be seen to keep it.
  static void load_pdf() {
    auto r = initialize(*server_, dir_->write("pdf.json", R"({"rules":[{"expected":"PDF"}]})"));
    ASSERT_EQ(r.body, R"({"status":"success"})");
  }
  static ServerProcess* server_;
  static RuleDir* dir_;
};
ServerProcess* PrhRouteTest::server_ = nullptr;
RuleDir* PrhRouteTest::dir_ = nullptr;

TEST_F(PrhRouteTest, InitializeThenCheckAnswersTheFindings) {
  const std::string path = dir_->write("pdf.json", R"({"rules":[{"expected":"PDF"}]})");
  // The second pass loads the same path over an already filled slot, which must succeed just like
  // the first load.
  for (bool h2 : {false, true}) {
    auto r = nima_test::post_json(*server_, "/prh/initialize", initialize_body(path), h2);
    ASSERT_EQ(r.status, 200) << r.error;
    EXPECT_EQ(r.body, R"({"status":"success"})");
    EXPECT_EQ(r.content_type, "application/json");
  }
  EXPECT_TRUE(server_->wait_for_log(": prh/initialize started path=" + path + "\n"));
  // Logged on the pool thread, outside any span.
  EXPECT_TRUE(server_->wait_for_log("Z  INFO prh linter initialized from " + path + "\n"));
  EXPECT_TRUE(server_->wait_for_log(": prh/initialize completed\n"));
  EXPECT_EQ(check(*server_, kPdfCheck), kPdfLints);
  // The id changes only the log lines, not the findings.
  EXPECT_EQ(check(*server_, R"({"lintId":"p1","texts":["pdfとPDFとＰＤＦ"]})"), kPdfLints);
  EXPECT_TRUE(server_->wait_for_log("prh/check started lint_id=p1 text_count=1"));
  EXPECT_TRUE(server_->wait_for_log("prh/check completed lint_id=p1 text_count=1"));
  // English texts never reach the rule; an empty list finds nothing.
  EXPECT_EQ(check(*server_, R"({"texts":["Send the PDF file as pdf."]})"),
            R"({"status":"success","result":{"lints":[]}})");
  EXPECT_EQ(check(*server_, R"({"texts":[]})"), R"({"status":"success","result":{"lints":[]}})");
}

// Each case loads its own rules and then checks its own texts. With /(a)?b/ and $1, "あb" matches b
// while group 1 is empty, so it is reported at 1 to 2; in "あab" group 1 holds a, so the match is
// dropped. The last case shows prh supplying the message and the span restarting per block: in the
// second text the line feed counts as one character, which puts 12個 at 7 to 10.
TEST_F(PrhRouteTest, GroupReferencesMessagesAndBlocks) {
  struct Case {
    std::string rules;
    std::string texts;
    std::string reply;
  };
  const Case cases[] = {
      {R"([{"pattern":"/(a)?b/","regexpMustEmpty":"$1","message":"m"}])", R"(["あb"])",
       R"({"status":"success","result":{"lints":[{"level":"Warning","message":"m","name":"PrhLint",)"
       R"("span":{"block":0,"end":2,"start":1},"word":"b"}]}})"},
      {R"([{"pattern":"/(a)?b/","regexpMustEmpty":"$1","message":"m"}])", R"(["あab"])",
       R"({"status":"success","result":{"lints":[]}})"},
      {R"([{"pattern":"x","regexpMustEmpty":"1"}])", R"(["xあ"])",
       error_body(R"(CheckError(CheckError("regex_must_empty must be in the form of $1")))")},
      {R"([{"pattern":"/(\\d+)個/","expected":"$1つ","prh":"数え方"}])", R"(["りんご3個", "次の行\nみかん12個"])",
       R"({"status":"success","result":{"lints":[{"level":"Warning","message":"数え方","name":"PrhLint",)"
       R"("span":{"block":0,"end":5,"start":3},"word":"3個"},{"level":"Warning","message":"数え方",)"
       R"("name":"PrhLint","span":{"block":1,"end":10,"start":7},"word":"12個"}]}})"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string path = dir_->write("case" + std::to_string(n++) + ".json", R"({"rules":)" + c.rules + "}");
    // Loading succeeds even for the case whose regexpMustEmpty is "1"; that error appears only in
    // the reply to the check.
    ASSERT_EQ(initialize(*server_, path).body, R"({"status":"success"})") << c.rules;
    EXPECT_EQ(check(*server_, R"({"texts":)" + c.texts + "}"), c.reply) << c.rules;
  }
}

TEST_F(PrhRouteTest, RefusedRuleFilesKeepThePreviousRules) {
  load_pdf();
  struct Case {
    std::string name;
    std::string bytes;
  };
  // Each entry must be refused as a whole file. The first is well-formed JSON but for the byte
  // order mark in front, and "trailing" has a complete document followed by a second value.
  const Case parse_refusals[] = {
      {"bom", "\xEF\xBB\xBF{\"rules\":[{\"expected\":\"x\"}]}"},
      {"both-messages", R"({"rules":[{"message":"a","prh":"b"}]})"},
      {"options-null", R"({"rules":[{"options":null}]})"},
      {"options-empty", R"({"rules":[{"options":{}}]})"},
      {"no-rules", R"({"other":[]})"},
      {"rules-null", R"({"rules":null})"},
      {"duplicate", R"({"rules":[{"expected":"a","expected":"b"}]})"},
      {"trailing", R"({"rules":[]} [])"},
      {"rules-object", R"({"rules":{}})"},
      {"patterns-string", R"({"rules":[{"patterns":"a"}]})"},
      {"word-boundary-string", R"({"rules":[{"options":{"wordBoundary":"yes"}}]})"},
      {"expected-null", R"({"rules":[{"expected":null}]})"},
      {"pattern-number", R"({"rules":[{"pattern":5}]})"},
  };
  for (const Case& c : parse_refusals) {
    const std::string path = dir_->write(c.name + ".json", c.bytes);
    EXPECT_EQ(initialize(*server_, path).body, error_body("Failed to parse rules from " + path)) << c.name;
    // Checked after each refusal, so a file that wiped or partly replaced the rules is caught
    // under its own name.
    EXPECT_EQ(check(*server_, kPdfCheck), kPdfLints) << c.name;
  }
  EXPECT_TRUE(server_->wait_for_log(": prh/initialize failed error=Failed to parse rules from "));

  // The lone byte E9 is followed by a quote, which is not a valid UTF-8 sequence, so the file is
  // refused while being read and gets a different message from the parse refusals.
  const std::string latin1 = dir_->write("latin1.json", "{\"rules\":[{\"expected\":\"caf\xE9\"}]}");
  const std::string fifo = dir_->file("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir_->file("big.json");
  // Writing one byte creates the file, then truncate extends it to 33554433 bytes, one over the
  // cap, without writing that much data.
  ASSERT_EQ(::truncate(dir_->write("big.json", "{").c_str(), (std::int64_t{32} << 20) + 1), 0);
  // The JSON text is 12 bytes long, so the padding brings the file to exactly 33554432 bytes.
  // Trailing spaces are legal JSON, unlike the second value in the "trailing" case.
  const std::string at_cap = dir_->write("at-cap.json", R"({"rules":[]})" + std::string((32 << 20) - 12, ' '));
  struct ReadCase {
    std::string path;
    std::string message;
  };
  const ReadCase read_refusals[] = {
      {dir_->file("missing.json"), "Failed to read file: No such file or directory (os error 2)"},
      {dir_->file(""), "Failed to read file: not a regular file"},
      {fifo, "Failed to read file: not a regular file"},
      {"/dev/zero", "Failed to read file: not a regular file"},
      {big, "Failed to read file: larger than 32 MiB"},
      {latin1, "Failed to read file: stream did not contain valid UTF-8"},
  };
  for (const ReadCase& c : read_refusals) {
    const auto started = std::chrono::steady_clock::now();
    auto r = initialize(*server_, c.path);
    // Opening a FIFO that has no writer can block, and reading /dev/zero never reaches an end, so
    // a server that tried either would show up here as a slow answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.path;
    EXPECT_EQ(r.body, error_body(c.message)) << c.path;
    EXPECT_EQ(check(*server_, kPdfCheck), kPdfLints) << c.path;
  }
  // A file of exactly the cap is read.
  EXPECT_EQ(initialize(*server_, at_cap).body, R"({"status":"success"})");
  // The empty list has replaced the PDF rule, so the same text now finds nothing. The shared
  // server is left with no rules after this test.
  EXPECT_EQ(check(*server_, kPdfCheck), R"({"status":"success","result":{"lints":[]}})");
}

TEST_F(PrhRouteTest, PatternsTheEngineCannotRunAreRefusedByName) {
  load_pdf();
  struct Case {
    std::string pattern;
    std::string message;
  };
  // Offsets are counted inside the slashes: in a\bc the assertion starts at 1, and in [a&&b] the
  // operator starts at 2.
  const Case cases[] = {
      {"/(?<=a)b/", "look-around is not supported at offset 0"},
      {"/a\\bc/", "word-boundary assertions are not supported at offset 1"},
      {"/[a&&b]/", "class set operations are not supported at offset 2"},
  };
  for (const Case& c : cases) {
    // A valid rule comes first, so the error must name rule 2, counting from one, and the good
    // rule must not be loaded on its own.
    const std::string path = dir_->write("bad.json", nlohmann::json{{"rules", {{{"expected", "ok"}}, {{"pattern", c.pattern}}}}}.dump());
    EXPECT_EQ(initialize(*server_, path).body,
              error_body("Failed to compile rules from " + path + ": rule 2, pattern \"" + c.pattern + "\": " + c.message));
    EXPECT_EQ(check(*server_, kPdfCheck), kPdfLints) << c.pattern;
  }
}

TEST_F(PrhRouteTest, BodiesTheExtractionRefusesNeverReachTheHandler) {
  auto r = nima_test::post_json(*server_, "/prh/initialize", R"({"path":1})");
  EXPECT_EQ(r.status, 422);
  r = nima_test::post_json(*server_, "/prh/check", R"({"lintId":"refused-prh"})");
  EXPECT_EQ(r.status, 422);
  // A handled check logs its id when it starts, so the missing id shows that the handler was not
  // entered.
  EXPECT_EQ(server_->stderr_text().find("lint_id=refused-prh"), std::string::npos);
}

// Needs a server of its own: its first prh request must meet the empty slot.
TEST(PrhRouteLifecycleTest, EmptySlotGeneratedIdsAndADisconnectedCheck) {
  nima_test::ServerOptions options;
  // The debug level for the parse target produces the "parsing text index" lines that the
  // disconnect step waits for.
  options.env["NIMA_SERVER_LOG"] = "info,vorn_lint_core::parse=debug";
  auto server = ServerProcess::start(options);
  ASSERT_NE(server, nullptr);

  EXPECT_EQ(check(*server, kPdfCheck), kNotInitialized);
  EXPECT_TRUE(server->wait_for_log(
      ":prh_check{lint_id=server-prh-1}: prh/check failed lint_id=server-prh-1 "
      "error=Prh linter not initialized. Call /prh/initialize first.\n"))
      << server->stderr_text();
  EXPECT_NE(server->stderr_text().find("Z ERROR http.request{"), std::string::npos);
  // Blank ids are replaced by generated ones; other ids are used as sent.
  for (const char* body : {R"({"lintId":" \u3000\t","texts":[]})", R"({"lintId":null,"texts":[]})", R"({"texts":[]})",
                           R"({"lintId":"","texts":[]})"}) {
    EXPECT_EQ(check(*server, body), kNotInitialized) << body;
  }
  EXPECT_EQ(check(*server, R"({"lintId":" x ","texts":[]})"), kNotInitialized);
  // The first check took server-prh-1, so the four blank ids become 2 to 5 in order. " x " keeps
  // its spaces, and the start line is logged although each of these checks fails.
  for (const char* id : {"server-prh-2", "server-prh-3", "server-prh-4", "server-prh-5", " x "}) {
    EXPECT_TRUE(server->wait_for_log(std::string("prh/check started lint_id=") + id + " text_count=0\n")) << id;
  }

  RuleDir dir;
  ASSERT_EQ(initialize(*server, dir.write("pdf.json", R"({"rules":[{"expected":"PDF"}]})")).body,
            R"({"status":"success"})");
  EXPECT_NE(server->stderr_text().find("Z  INFO prh linter initialized from "), std::string::npos);

  // A client that walks away from a long check: the engine stops, the id is
  // released, and the next check with that id runs.
  const std::string sentence = "甲は、乙に対し、本契約に定める業務の遂行に必要なPDF資料を遅滞なく提供するものとする。";
  std::vector<std::string> texts;
  // 2000 texts of 16 lines each keep the check running long enough for the disconnect to land
  // inside it.
  for (int t = 0; t < 2000; ++t) {
    std::string text;
    for (int l = 0; l < 16; ++l) text += "第" + std::to_string(t) + "条第" + std::to_string(l) + "項　" + sentence + "\n";
    texts.push_back(std::move(text));
  }
  const std::string body = nlohmann::json{{"lintId", "prh-away"}, {"texts", texts}}.dump();
  // Written as raw HTTP so that the test holds the socket and can close it before any reply.
  // Content-Length is the body's size in bytes.
  const std::string raw = "POST /prh/check HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + server->bearer() +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  int fd = nima_test::raw_send(server->port(), raw);
  ASSERT_GE(fd, 0);
  // Index 20 of 2000 shows that the work has begun and is far from done, so the close that follows
  // interrupts a running check.
  ASSERT_TRUE(server->wait_for_log("parsing text index=20\n"));
  ::close(fd);
  ASSERT_TRUE(server->wait_for_log(
      "WARN lint cancelled and cleaned up (client likely disconnected) lint_id=prh-away"));
  EXPECT_EQ(check(*server, R"({"lintId":"prh-away","texts":["pdfです"]})"),
            R"({"status":"success","result":{"lints":[{"level":"Warning","message":null,"name":"PrhLint",)"
            R"("span":{"block":0,"end":3,"start":0},"word":"pdf"}]}})");
  // The count tells the abandoned check apart from the one just above, which uses the same id with
  // a single text.
  EXPECT_EQ(server->stderr_text().find("prh/check completed lint_id=prh-away text_count=2000"), std::string::npos);
}

}  // namespace
