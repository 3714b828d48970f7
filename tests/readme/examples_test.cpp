// The reply templates of the README and how its blocks are read.
#include <gtest/gtest.h>

#include "tests/readme/examples.hpp"

namespace readme_examples {
namespace {

using nlohmann::json;

// Each row runs its template through parse_shape and then compares the parsed reply with matches.
// Strings, booleans and null in a template must be equal in the reply, a 0 takes any number (42
// but not "42"), and "…" as a string takes any string but not null. Rows mostly come in pairs, so
// a rule that grows too loose or too strict fails on one side.
TEST(ReplyShape, MatchesByShape) {
  struct Case {
    const char* shape;
    const char* reply;
    // The verdict expected of matches alone; parse_shape must accept the template in every row,
    // even where this is false.
    bool fits;
  };
  const Case cases[] = {
      {R"({"ok":true})", R"({"ok":true})", true},
      {R"({"ok":true})", R"({"ok":false})", false},
      {R"({"ok":true})", R"({"ok":true,"more":1})", false},  // no "…": exactly these keys
      {R"({"status":"success",…})", R"({"status":"success","result":{}})", true},
      {R"({"status":"success",…})", R"({"status":"error","message":"x"})", false},
      {R"({"status":"success","result":{…}})", R"({"status":"success","result":[]})", false},
      {R"({"message":"…"})", R"({"message":"any text"})", true},
      {R"({"message":"…"})", R"({"message":null})", false},
      {R"({"n":0})", R"({"n":42})", true},  // a number stands for any number
      {R"({"n":0})", R"({"n":"42"})", false},
      {R"({"firstMatch":null})", R"({"firstMatch":null})", true},
      {R"({"firstMatch":null})", R"({"firstMatch":{"line":1}})", false},
      {R"({"v":…})", R"({"v":[1,{"a":2}]})", true},
      {R"({"v":…})", R"({})", false},  // a key given with "…" must still be there
      {R"([])", R"([])", true},
      {R"([])", R"([1])", false},
      {R"([…])", R"([])", true},
      {R"([…])", R"([1,"a"])", true},
      {R"([{"a":0},…])", R"([{"a":1},{"a":2}])", true},
      {R"([{"a":0},…])", R"([])", false},  // one or more
      {R"([{"a":0},…])", R"([{"a":1},{"b":2}])", false},  // each like the first
      {R"([0,"x"])", R"([1,"x"])", true},
      {R"([0,"x"])", R"([1,"x",2])", false},
  };
  for (const Case& c : cases) {
    std::size_t used = 0;
    std::string error;
    const auto shape = parse_shape(c.shape, used, error);
    // Fatal, because the next check dereferences shape; a template that does not parse therefore
    // ends the whole test, while a wrong verdict lets the later rows run.
    ASSERT_TRUE(shape.has_value()) << c.shape << ": " << error;
    std::string why;
    EXPECT_EQ(matches(*shape, json::parse(c.reply), why), c.fits) << c.shape << " / " << c.reply << ": " << why;
  }
}

// A reply line is an optional status, then an optional template. Without a number the status is
// 200, and words after the template, such as ", no nonce needed", do not spoil it. A status
// followed by plain words, as in "401 unauthorized", leaves shape empty.
TEST(ReplyShape, ReplyLines) {
  std::string error;
  auto reply = parse_reply(R"({"ok":true}, no nonce needed)", error);
  ASSERT_TRUE(reply.has_value()) << error;
  EXPECT_EQ(reply->status, 200);
  EXPECT_TRUE(reply->shape.has_value());

  reply = parse_reply("401 unauthorized", error);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 401);
  EXPECT_FALSE(reply->shape.has_value());

  reply = parse_reply(R"(422 {"a":1})", error);
  ASSERT_TRUE(reply.has_value());
  EXPECT_EQ(reply->status, 422);
  EXPECT_TRUE(reply->shape.has_value());

  // A missing value, a missing closing brace, "…" before the end of an array and an unquoted key.
  // Each has to fail the parse and not pass as free words, as "unauthorized" does above.
  for (const char* bad : {R"({"a":})", R"({"a":1)", R"([…,1])", R"({a:1})"}) {
    EXPECT_FALSE(parse_reply(bad, error).has_value()) << bad;
  }
}

// Covers how curl commands are taken from shell blocks: the reply may stand on the command's own
// line or on the one after it, a backslash joins lines, and the text block yields nothing although
// its line starts with curl.
TEST(ReadmeBlocks, CurlCommandsAndTheirReplyLines) {
  const std::string readme =
      "Text.\n"
      "```sh\n"
      "scripts/run 50051 > nonce.txt &\n"
      "curl -s -X POST http://127.0.0.1:50051/health   # → {\"ok\":true}\n"
      "curl -s http://127.0.0.1:50051/lint/check \\\n"
      "  -H 'Content-Type: application/json' -d '{\"texts\":[]}'\n"
      "# → {\"status\":\"success\",…}\n"
      "curl -s 'http://127.0.0.1:50051/box/folders/7?recursive=true' -X DELETE\n"
      "# → 401 unauthorized\n"
      "```\n"
      "<!-- not run by tests/readme: needs clang -->\n"
      "```sh\n"
      "cmake --build build-fuzz\n"
      "```\n"
      "```text\n"
      "curl not a shell block\n"
      "```\n";
  std::vector<std::string> errors;
  const auto blocks = read_blocks(readme, errors);
  // The message is evaluated only when the check fails, that is when errors has an entry, so
  // front() is never called on an empty list.
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_TRUE(blocks[0].run);
  // The HTML comment before a fence clears run, but the block is still returned and counted.
  EXPECT_FALSE(blocks[1].run);
  EXPECT_EQ(blocks[0].line, 2u);
  const auto& curls = blocks[0].curls;
  ASSERT_EQ(curls.size(), 3u);
  EXPECT_EQ(curls[0].method, "POST");
  // Only the path is kept: scheme, host and port are dropped here, and for the third curl the
  // query "?recursive=true" as well.
  EXPECT_EQ(curls[0].path, "/health");
  EXPECT_EQ(curls[1].method, "POST");  // a body without -X
  EXPECT_EQ(curls[1].path, "/lint/check");
  EXPECT_EQ(curls[1].line, 5u);
  EXPECT_TRUE(curls[1].reply->shape.has_value());
  EXPECT_EQ(curls[2].method, "DELETE");
  EXPECT_EQ(curls[2].path, "/box/folders/7");
  EXPECT_EQ(curls[2].reply->status, 401);

  // The line after this curl is a plain echo, so the command has no reply. The same errors list is
  // used again, and the count of one relies on the README above having left it empty.
  read_blocks("```sh\ncurl -s http://127.0.0.1:1/x\necho\n```\n", errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("without a reply line"), std::string::npos);
}

TEST(ReadmeBlocks, ABlockThatBuildsBuildsWhatItRuns) {
  std::vector<std::string> errors;
  read_blocks("<!-- not run by tests/readme: clang -->\n```sh\n"
              "cmake --build build-fuzz --target fuzz_json && build-fuzz/fuzz/json/fuzz_json -max_total_time=60\n"
              "build-fuzz/fuzz/http/fuzz_http -max_total_time=60\n```\n",
              errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("line 4: runs fuzz_http"), std::string::npos) << errors[0];

  // The list still holds the fuzz_http error, which would fail the empty check for the second
  // text.
  errors.clear();
  // Both names after the single --target count as built, and the argument x after a program is not
  // taken for another one.
  read_blocks("```sh\ncmake --build build --target law_links_test_config fuzz_http\n"
              "build/tests/law-links/law_links_test_config x\nbuild/fuzz/http/fuzz_http\n```\n",
              errors);
  EXPECT_TRUE(errors.empty());
}

// Every example may be run again once the servers are up: a later block
// that sets a variable an earlier one set would send the earlier examples to
// their server with another's nonce.
TEST(ReadmeBlocks, AVariableIsSetByOneBlockOnly) {
  struct Case {
    const char* name;
    const char* readme;
    std::size_t line;  // where a variable is set again; 0: nowhere
  };
  const Case cases[] = {
      {"a second instance's nonce", "```sh\nNONCE=a\nAPI=(-H x)\n```\n```sh\nNONCE=b\n```\n", 6},
      {"exported again", "```sh\nexport URL=a\n```\n```sh\nexport URL=b\n```\n", 5},
      {"names of their own", "```sh\nNONCE=a\n```\n```sh\nTARN_NONCE=b\n```\n", 0},
      {"set twice in one block", "```sh\nN=1\nN=$((N + 1))\n```\n", 0},
      {"inside a here-document", "```sh\nNONCE=a\n```\n```sh\ncat > f <<'EOF'\nNONCE=b\nEOF\n```\n", 0},
      {"a block not run", "```sh\nNONCE=a\n```\n<!-- not run by tests/readme: x -->\n```sh\nNONCE=b\n```\n", 0},
      {"a comparison, not an assignment", "```sh\nNONCE=a\n```\n```sh\n[ \"$NONCE\" = b ]\n```\n", 0},
  };
  for (const Case& c : cases) {
    std::vector<std::string> errors;
    read_blocks(c.readme, errors);
    if (c.line == 0) {
      EXPECT_TRUE(errors.empty()) << c.name << ": " << errors.front();
    } else {
      ASSERT_EQ(errors.size(), 1u) << c.name;
      EXPECT_EQ(errors[0].rfind("README line " + std::to_string(c.line) + ": sets ", 0), 0u)
          << c.name << ": " << errors[0];
    }
  }
}

// A placeholder in braces stands for exactly one segment that is not empty: "12" fits, but
// "12/preflight" and nothing at all do not. The rest must agree to the end, so /healthz does not
// pass as /health.
TEST(ReadmeBlocks, RoutePatterns) {
  EXPECT_TRUE(path_fits("/box/files/{file_id}", "/box/files/12"));
  EXPECT_TRUE(path_fits("/box/upload/{file_id}/preflight", "/box/upload/12/preflight"));
  EXPECT_FALSE(path_fits("/box/upload/{file_id}", "/box/upload/12/preflight"));
  EXPECT_FALSE(path_fits("/box/files/{file_id}", "/box/files/"));
  EXPECT_TRUE(path_fits("/health", "/health"));
  EXPECT_FALSE(path_fits("/health", "/healthz"));
}

}  // namespace
}  // namespace readme_examples
