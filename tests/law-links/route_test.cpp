// /tarn/parse against the real binary, started from a folder of its own that
// holds the trk_config.json under test.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "law-links/test-support/config_builder.hpp"
#include "platform/text/base64.hpp"
#include "tests/harness/harness.hpp"
#include "tests/law-links/install.hpp"
#include "tests/law-links/suite.hpp"

namespace {

using nima_test::ServerProcess;
using law_links_e2e::Install;
using law_links::test_config::Method;
using law_links::test_config::pack;

// Both arguments go into the body unescaped. `text_json` is a JSON value with its own quotes, and
// `more` starts with the comma that joins it: `"a"` gives
// {"parseText":"a","jkgStyle":"horizontal","naiyoGzYmd":"5060501"}. This also lets a case pass
// escapes or fields of its own.
std::string parse_body(std::string_view text_json, std::string_view more = R"(,"jkgStyle":"horizontal","naiyoGzYmd":"5060501")") {
  return R"({"parseText":)" + std::string(text_json) + std::string(more) + "}";
}

// Replies are compared as strings, so field order and spacing matter here. The empty link list
// limits this helper to texts without links, and the offset is 0 for a later paragraph too.
std::string paragraph(std::string_view text_json) {
  return R"({"Text":{"poskey":"","text":)" + std::string(text_json) + R"(,"link_info_list":[],"offset":0}})";
}

// The caller joins several paragraphs with commas; an empty argument stands for a text that yields
// none, which is still a success with one result.
std::string success(std::string_view paragraphs) {
  return R"({"status":"success","result":[{"paragraphs":[)" + std::string(paragraphs) + "]}]}";
}

class LawLinksRouteTest : public law_links_e2e::ServerSuite {
 protected:
  // The log level is raised because the start-up test waits for DEBUG lines.
  static void SetUpTestSuite() { start_server(law_links::test_config::realistic_trk_config(), {{"NIMA_SERVER_LOG", "debug"}}); }
  static void TearDownTestSuite() { stop_server(); }
};

TEST_F(LawLinksRouteTest, StartsWithTheConfiguration) {
  EXPECT_TRUE(server().wait_for_log("INFO initializing tarn parser... path="));
  // The path is checked by its end only, since the folder before it belongs to the installation.
  EXPECT_TRUE(server().wait_for_log("/trk_config.json\n"));
  EXPECT_TRUE(server().wait_for_log("INFO tarn parser initialized\n"));
  EXPECT_TRUE(server().wait_for_log("DEBUG jtt_cd: 131000 hourei_list.len: Some(5)\n"));
  EXPECT_TRUE(server().wait_for_log("DEBUG jtt_cd: 132000 hourei_list.len: Some(1)\n"));
  // Checked after the waits above, so the log already reaches past initialization when the absence
  // is tested.
  EXPECT_EQ(server().stderr_text().find("failed to initialize tarn"), std::string::npos);
}

// Text is split at line feeds and empty pieces are dropped, while a carriage return stays with its
// paragraph: `a\r\nb` gives `a\r` and `b`. The later cases vary the other fields within what is
// accepted, such as a signed date of seven characters or an empty law code.
TEST_F(LawLinksRouteTest, ParagraphsOfTheText) {
  struct Case {
    std::string body;
    std::string reply;
  } cases[] = {
      {parse_body(R"("")"), success("")},
      {parse_body(R"("\n\n")"), success("")},
      {parse_body(R"("a\n\nb")"), success(paragraph(R"("a")") + "," + paragraph(R"("b")"))},
      {parse_body(R"("a\r\nb")"), success(paragraph(R"("a\r")") + "," + paragraph(R"("b")"))},
      {parse_body(R"("x")", R"(,"jkgStyle":"Horizontal","naiyoGzYmd":"+123456","houCd":"")"), success(paragraph(R"("x")"))},
      {parse_body(R"("x")", R"(,"jkgStyle":"none-vertical","naiyoGzYmd":"123456","houCd":"H503123450035")"),
       success(paragraph(R"("x")"))},
      {parse_body(R"("第一条　この条例は、公園条例という。")", R"(,"jkgStyle":"","naiyoGzYmd":"5031224")"),
       success(paragraph(R"("第一条　この条例は、公園条例という。")"))},
  };
  for (const auto& c : cases) {
    // Each body goes over both protocols and must get the same reply.
    for (bool http2 : {false, true}) {
      auto r = nima_test::post_json(server(), "/tarn/parse", c.body, http2);
      EXPECT_EQ(r.status, 200) << c.body;
      EXPECT_EQ(r.body, c.reply) << c.body;
    }
  }
  // Ten Japanese characters are thirty bytes.
  auto r = nima_test::post_json(server(), "/tarn/parse", parse_body(R"("地方自治法第一条第二")"));
  EXPECT_EQ(r.status, 200);
  // text_len counts the UTF-8 bytes of the decoded parseText, without its quotes or the other
  // fields.
  EXPECT_TRUE(server().wait_for_log("tarn/parse started text_len=30\n")) << server().stderr_text();
  EXPECT_TRUE(server().wait_for_log("tarn/parse completed text_len=30\n"));
}

// The columns in the messages follow from the bodies: the missing field is reported at the closing
// brace, character 48, and the cut-off body at its length, 17. Full-width digits count as seven
// characters although they take 21 bytes, so they reach the number check and fail it.
TEST_F(LawLinksRouteTest, InvalidRequestsAreAnsweredAndLogged) {
  struct Case {
    std::string body;
    std::string message;
  } cases[] = {
      {R"({"jkgStyle":"horizontal","naiyoGzYmd":"5060501"})",
       "invalid request: Failed to deserialize the JSON body into the target type: missing field `parseText` at line 1 "
       "column 48"},
      {R"({"parseText":"a","naiyoGzYmd":"5060501"})", "invalid request: jkgStyle is required"},
      {parse_body(R"("a")", R"(,"jkgStyle":"horizontal","naiyoGzYmd":"R030101")"),
       "invalid request: naiyoGzYmd of seven characters must be a number, got \\\"R030101\\\""},
      {parse_body(R"("a")", R"(,"jkgStyle":"horizontal","naiyoGzYmd":"５０６０５０１")"),
       "invalid request: naiyoGzYmd of seven characters must be a number, got \\\"５０６０５０１\\\""},
      {R"({"parseText":"a",)", "invalid request: Failed to parse the request body as JSON: EOF while parsing a value at "
                              "line 1 column 17"},
  };
  for (const auto& c : cases) {
    auto r = nima_test::post_json(server(), "/tarn/parse", c.body);
    // This route reports a bad request inside a 200 reply, unlike /lint/check, which answers a
    // wrongly typed field with 422.
    EXPECT_EQ(r.status, 200) << c.body;
    // The message is spliced into JSON as it stands, so the cases write its inner quotes already
    // escaped.
    EXPECT_EQ(r.body, R"({"status":"error","message":")" + c.message + "\"}") << c.body;
  }
  // The log line carries the reason without the "invalid request: " prefix that the reply has.
  EXPECT_TRUE(server().wait_for_log("tarn/parse: invalid request error=jkgStyle is required\n"));

  // The body is valid and the bearer header present, which leaves the content type as the sole
  // reason for the refusal.
  nima_test::RequestOptions plain;
  plain.body = parse_body(R"("a")");
  plain.headers = {server().bearer(), "Content-Type: text/plain"};
  auto r = nima_test::request(server().base_url() + "/tarn/parse", plain);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"status":"error","message":"invalid request: Expected request with `Content-Type: application/json`"})");

  // The engine serves on.
  auto ok = nima_test::post_json(server(), "/tarn/parse", parse_body(R"("z")"));
  EXPECT_EQ(ok.body, success(paragraph(R"("z")")));

  // The route sits behind the nonce.
  nima_test::RequestOptions no_nonce;
  // Here only the bearer header is missing. The refusal is a plain 401, not the route's own error
  // reply with status 200.
  no_nonce.body = parse_body(R"("a")");
  no_nonce.headers = {"Content-Type: application/json"};
  EXPECT_EQ(nima_test::request(server().base_url() + "/tarn/parse", no_nonce).status, 401);
}

TEST_F(LawLinksRouteTest, ConcurrentRequestsAreAllAnswered) {
  std::string big;
  // The doubled backslash puts a JSON escape into the body; a raw line break inside a JSON string
  // would be invalid. Each round adds one paragraph.
  for (int k = 0; k < 2000; ++k) big += "第" + std::to_string(k) + "条　まちづくり条例の規定による。\\n";
  std::vector<std::future<nima_test::Response>> replies;
  for (int k = 0; k < 6; ++k) {
    // The async policy makes the requests overlap; a deferred call would run only at its get().
    // The tasks share `big` by reference, which holds because it is declared before the futures
    // and so outlives them.
    replies.push_back(std::async(std::launch::async, [&] {
      return nima_test::post_json(server(), "/tarn/parse", parse_body("\"" + big + "\""));
    }));
  }
  for (auto& f : replies) {
    auto r = f.get();
    EXPECT_EQ(r.status, 200);
    // Only the start is compared: a success whose list holds at least one paragraph. An empty list
    // would fail here.
    EXPECT_EQ(r.body.rfind(R"({"status":"success","result":[{"paragraphs":[{"Text":)", 0), 0u);
  }
}

// Start-up that cannot use the configuration: the ERROR line, and no route.
struct Broken {
  std::string name;
  // Without a value the server is started with no trk_config.json at all.
  std::optional<std::string> trk_config;
  std::string error;  // the whole `error` field, or its beginning when it ends in "…"
};

// The configuration's own code is fixed to `A`, so a municipality with another code leaves it
// without a match; the comparison is case-sensitive, as the variant with `a` shows.
std::string config_with(std::string_view municipality_a) {
  return R"({"jtt_cd":"A","jititai_list":[)" + std::string(municipality_a) + "]}";
}

// The expected errors tell the stages apart: reading the file, parsing its outer JSON, then
// initializing the engine from the packed configuration or a law table.
std::vector<Broken> broken_variants() {
  const std::string settings = R"("inyou_keisyou":{"setuzokugo":[],"douhou":[]},"hou_sbt_list":[])";
  const std::string good = config_with(R"({"jtt_cd":"A",)" + settings + R"(,"parser_setting":{}})");
  // Stored without compression, so the byte changed below is a byte of the JSON itself and not of
  // a deflate stream.
  const std::string stored = law_links::test_config::zip({{"c.json", good, Method::Store}});
  std::string bad_crc = stored;
  // Flips one bit of the fourth data byte, turning the `t` of `{"jtt_cd"` into `T`. The length and
  // the recorded checksum stay as they were, so the checksum is what gives the damage away.
  bad_crc[law_links::test_config::first_data_offset(bad_crc) + 3] ^= 0x20;
  std::string with_break = pack(good);
  // Offset 12 lies between two complete groups of four base64 characters, and the line break is
  // refused even there. The expected error names this offset, so the two must change together.
  with_break.insert(12, "\n");
  auto file = [](const std::string& packed_config, std::vector<law_links::test_config::MunicipalityLawTables> tables = {}) {
    return law_links::test_config::trk_config_text(packed_config, tables);
  };
  // Columns count from the start of the unpacked JSON: the second `jtt_cd` key ends at 22, and the
  // quoted "1" at 32. With a directory as first entry the parser gets no bytes, hence column 0:
  // the file behind it is not tried.
  return {
      {"no file", std::nullopt, "Failed to read tarn config: No such file or directory (os error 2)"},
      {"not InitParam", R"({"config":"x"})",
       "Failed to parse tarn config: missing field `jititai_list` at line 1 column 14"},
      {"five-element ParserSetting",
       file(pack(config_with(R"({"jtt_cd":"A",)" + settings + R"(,"parser_setting":[null,null,null,null,null]})"))),
       "Failed to initialize tarn engine: config: jititai_list[0].parser_setting: invalid length 7, expected struct "
       "ParserSetting with 10 elements at line 1 column 151"},
      {"missing jtt_cd", file(pack(R"({"jititai_list":[]})")),
       "Failed to initialize tarn engine: config: missing field `jtt_cd` at line 1 column 19"},
      {"duplicate key", file(pack(R"({"jtt_cd":"A","jtt_cd":"A","jititai_list":[]})")),
       "Failed to initialize tarn engine: config: duplicate field `jtt_cd` at line 1 column 22"},
      {"unsigned as text",
       file(pack(good), {{"A", {{"t.json", pack(R"([{"hou_cd":"H","sti_kof_ymd":"1","sti_sko_ymd":0,"skk_ymd":0}])")}}}}),
       "Failed to initialize tarn engine: law table `t.json` of jtt_cd `A`: [0].sti_kof_ymd: invalid type: string "
       "\"1\", expected u64 at line 1 column 32"},
      {"directory first",
       file(platform::text::encode_base64(law_links::test_config::zip({{"d/", "", Method::Store, true}, {"c.json", good}}))),
       "Failed to initialize tarn engine: config: EOF while parsing a value at line 1 column 0"},
      {"byte-order mark", file(pack("\xEF\xBB\xBF" + good)),
       "Failed to initialize tarn engine: config: expected value at line 1 column 1"},
      {"bad crc", file(platform::text::encode_base64(bad_crc)),
       "Failed to initialize tarn engine: config: the first entry is damaged: …"},
      {"unknown method", file(platform::text::encode_base64(law_links::test_config::zip({{"c.json", good, Method::Bzip2}}))),
       "Failed to initialize tarn engine: config: the first entry uses compression method 12 (only stored and "
       "deflate are read)"},
      {"base64 with a line break", file(with_break),
       "Failed to initialize tarn engine: config: invalid base64: invalid byte 0x0a at offset 12"},
      {"no municipality of the own code", file(pack(config_with(R"({"jtt_cd":"a",)" + settings + R"(,"parser_setting":{}})"))),
       "Failed to initialize tarn engine: config: jtt_cd `A` names no municipality of jititai_list"},
  };
}

TEST(LawLinksStartUp, BrokenConfigurationsLeaveTheRouteOut) {
  const auto variants = broken_variants();
  // A few servers at a time: each builds its linters at start.
  constexpr std::size_t kBatch = 3;
  for (std::size_t first = 0; first < variants.size(); first += kBatch) {
    const std::size_t last = std::min(variants.size(), first + kBatch);
    // Declared before the futures, so the installations are destroyed after them.
    std::vector<std::unique_ptr<Install>> installs;
    std::vector<std::future<std::unique_ptr<ServerProcess>>> servers;
    for (std::size_t k = first; k < last; ++k) installs.push_back(std::make_unique<Install>(variants[k].trk_config));
    // A separate loop, because each task keeps a reference to an element of `installs`; adding
    // more elements meanwhile could move them.
    for (const auto& i : installs) servers.push_back(std::async(std::launch::async, [&i] { return i->start(); }));
    for (std::size_t k = first; k < last; ++k) {
      // Futures are numbered within the batch and variants across all of them: with first = 3, k =
      // 4 takes servers[1].
      auto server = servers[k - first].get();
      const Broken& v = variants[k];
      std::string want = "ERROR failed to initialize tarn error=" + v.error;
      const bool prefix = want.ends_with("…");
      // The ellipsis takes three bytes in UTF-8, so its size is subtracted rather than one
      // character.
      if (prefix) want.resize(want.size() - std::string_view("…").size());
      // A complete error must be followed by the line's end, so extra text after it fails the
      // test; a beginning is matched without that.
      EXPECT_TRUE(server->wait_for_log(prefix ? want : want + "\n")) << v.name << "\n" << server->stderr_text();
      auto r = nima_test::post_json(*server, "/tarn/parse", parse_body(R"("a")"));
      // The process still runs and answers; only this route is absent.
      EXPECT_EQ(r.status, 404) << v.name << ": " << r.error;
    }
  }
}

TEST(LawLinksStartUp, AnUnusedSecondEntryIsNeverUnpacked) {
  const std::string settings = R"("inyou_keisyou":{"setuzokugo":[],"douhou":[]},"hou_sbt_list":[],"parser_setting":{})";
  const std::string conf = config_with(R"({"jtt_cd":"A",)" + settings + "}");
  // The second table for `A` and the one for `Z`, which the configuration does not list, hold text
  // that is not base64. Unpacking either would stop initialization, so the success below shows
  // that both were left alone.
  Install install(law_links::test_config::trk_config_text(
      pack(conf, Method::Store),
      {{"A", {{"", pack("[]")}}}, {"A", {{"broken.json", "not base64!"}}}, {"Z", {{"z.json", "!!"}}}}));
  auto server = install.start();
  EXPECT_TRUE(server->wait_for_log("INFO tarn parser initialized\n"));
  EXPECT_EQ(nima_test::post_json(*server, "/tarn/parse", parse_body(R"("a")")).body, success(paragraph(R"("a")")));
}

}  // namespace
