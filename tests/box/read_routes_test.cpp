// The reading Box routes end to end: the real server with the Box routes,
// pointed at the fake Box: the current user, search, a file's record, its
// version history and its bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/box/box_support.hpp"
#include "test-support/fake-box/box_api.hpp"
#include "test-support/fake-box/fake_box.hpp"
#include "tests/harness/harness.hpp"

namespace {

using fake_box::BoxApi;
using fake_box::Reply;
using nima_test::Response;
using Json = nlohmann::ordered_json;

// This is the unescaped form, to compare with a parsed JSON message or a plain text body. A raw
// JSON body has backslashes before the inner quotes, so FileInfo spells the text out itself.
constexpr std::string_view kNotFoundText = R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))";
// Only the start of the WARN line, enough to count its occurrences in the server's log.
constexpr std::string_view kCurrentVersionWarn = "list_file_versions: failed to fetch current file info";
// The values here come back in kNewTokenHeaders, so the two constants have to change together.
constexpr std::string_view kTokenReply =
    R"({"access_token":"new","refresh_token":"r2","expires_in":3600,"token_type":"bearer"})";
const std::vector<std::string> kNewTokenHeaders = {"x-box-new-access-token: new", "x-box-new-refresh-token: r2",
                                                   "x-box-new-expires-in: 3600"};

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
std::size_t count_of(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (std::size_t at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1)) ++n;
  return n;
}

// The helpers targets() and token_requests() read the fake's journal, so they report what has
// arrived since the last box().clear(). A test that compares them exactly has to clear between its
// cases.
class ReadRoutesTest : public box_test::SuiteWithServer<ReadRoutesTest> {
 protected:


  // Box's token endpoint answers a refresh with "new" / "r2" / 3600.
  void serve_refresh() { box().script_always("POST", "/oauth2/token", Reply::json(200, std::string(kTokenReply)), 1); }

  // Credentials with a refresh token, and an expiry when `expires_in` is given.
  static std::vector<std::string> refreshable(std::optional<long> expires_in = std::nullopt) {
    // Without an expiry the request does not say when its token runs out, so the tests that leave
    // it out look at what a Box 401 leads to.
    auto headers = box_test::credentials();
    headers.push_back("X-Box-Refresh-Token: r1");
    // The header holds an absolute time in Unix seconds, worked out at the call: refreshable(60)
    // means one minute from now. The test is on the optional, not its value, so 0 would still send
    // the header.
    if (expires_in) headers.push_back("X-Box-Token-Expires-At: " + std::to_string(std::time(nullptr) + *expires_in));
    return headers;
  }

  // The Box credentials are the default; a test that wants none passes {}.
  Response get(const std::string& path, std::vector<std::string> headers = box_test::credentials()) {
    return box_test::send(server(), "GET", path, std::move(headers));
  }
  Response post_json(const std::string& path, std::string body,
                     std::vector<std::string> headers = box_test::credentials()) {
    // `headers` is a copy, so adding the content type does not touch the caller's list.
    headers.push_back("Content-Type: application/json");
    return box_test::send(server(), "POST", path, std::move(headers), std::move(body));
  }

  // The targets of the requests the fake got on its first listener.
  std::vector<std::string> targets() {
    // The list is in order of arrival. Requests the server sends side by side can arrive either
    // way round, so tests of such routes sort it first. Token requests and redirected downloads go
    // to listener 1 and are left out.
    std::vector<std::string> out;
    for (const auto& seen : box().journal()) {
      if (seen.listener == 0) out.push_back(seen.method + " " + seen.target);
    }
    return out;
  }
  std::size_t token_requests() {
    std::size_t n = 0;
    // The path is checked as well as the listener, because redirected downloads arrive on listener
    // 1 too.
    for (const auto& seen : box().journal()) n += seen.listener == 1 && seen.path() == "/oauth2/token";
    return n;
  }

};


// Bodies are compared as text, so the order of the keys is part of what is tested.
TEST_F(ReadRoutesTest, CurrentUser) {
  struct Case {
    std::string name;
    std::string box_user;
    std::string body;  // exact; or the start of the message when `prefix`
    bool prefix = false;
  };
  // Known fields come first in a fixed order, with null for those Box left out. Unknown keys
  // follow in the order Box sent them: "zz" stays before "aa", so they are not sorted. The
  // expected text of the last case ends before the column number.
  const Case cases[] = {
      {"every field and unknown keys",
       R"({"type":"user","id":"11","zz":[1],"name":"Ann","login":"a@x","avatar_url":"https://a/p.png","aa":null})",
       R"({"status":"success","user":{"id":"11","type":"user","name":"Ann","login":"a@x","avatar_url":"https://a/p.png","zz":[1],"aa":null},"message":null})"},
      {"only id and type", R"({"id":"11","type":"user"})",
       R"({"status":"success","user":{"id":"11","type":"user","name":null,"login":null,"avatar_url":null},"message":null})"},
      {"no id", R"({"type":"user","name":"Ann"})",
       R"({"status":"error","user":null,"message":"Failed to get current user: json parse error: missing field `id` at line 1 column )",
       true},
  };
  for (const auto& c : cases) {
    box().clear();
    BoxApi(box()).user(c.box_user);
    const Response r = get("/box/users/me");
    // The status is 200 in the "no id" case as well: a reply that does not decode is reported in
    // the body.
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.content_type, "application/json") << c.name;
    if (c.prefix) {
      EXPECT_TRUE(r.body.starts_with(c.body)) << c.name << ": " << r.body;
    } else {
      EXPECT_EQ(r.body, c.body) << c.name;
    }
    EXPECT_EQ(targets(), std::vector<std::string>{"GET /2.0/users/me"}) << c.name;
  }

  box_test::expect_no_nonce(box(), server());
}

TEST_F(ReadRoutesTest, Search) {
  // Of the three entries the web link is dropped, so two items come back, with ids 1 and 3. The
  // total_count stays at the 3 that Box gave.
  const std::string mixed = fake_box::search_page_json(
      R"([{"type":"file","id":"1","name":"a.docx"},{"type":"web_link","id":"2","name":"w"},{"type":"folder","id":"3","name":"d"}])",
      3);
  struct Case {
    std::string name;
    std::string request;
    std::string target;
  };
  // A null is treated like an absent field and sends no parameter, while a limit of 0 is a real
  // value and is sent. An empty query is passed on as `query=`. The space in "a b" becomes a plus
  // sign.
  const Case cases[] = {
      {"query alone", R"({"query":"contract"})", "GET /2.0/search?query=contract&scope=user_content"},
      {"with an offset", R"({"query":"contract","offset":20})", "GET /2.0/search?query=contract&scope=user_content&offset=20"},
      {"limit and offset, nulls", R"({"query":"a b","limit":0,"offset":null})", "GET /2.0/search?query=a+b&scope=user_content&limit=0"},
      {"empty query", R"({"query":""})", "GET /2.0/search?query=&scope=user_content"},
  };
  for (const auto& c : cases) {
    box().clear();
    BoxApi(box()).search(mixed);
    const Response r = post_json("/box/search", c.request);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(targets(), std::vector<std::string>{c.target}) << c.name;
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body["status"], "success") << c.name;
    // The lines below index both items, so the test has to stop here if the count is wrong.
    ASSERT_EQ(body["items"].size(), 2u) << c.name << ": " << r.body;
    EXPECT_EQ(body["items"][0]["id"], "1") << c.name;
    EXPECT_EQ(body["items"][1]["id"], "3") << c.name;
    EXPECT_EQ(body["total_count"], 3) << c.name;
    EXPECT_TRUE(body["message"].is_null()) << c.name;
  }

  // Refused bodies: the framework's answer, no Box call, even without credentials.
  struct Refused {
    std::string request;
    std::vector<std::string> headers;
    long status;
    std::string text;  // contained in the reply
  };
  // 4294967296 is 2^32, one more than an unsigned 32-bit number can hold, and -1 is below its
  // range. The last two cases send no credentials and still get 422, so the body is decoded before
  // the credentials are looked at.
  const Refused refused[] = {
      {R"({"query":"x","limit":4294967296})", box_test::credentials(), 422, "limit"},
      {R"({"query":"x","limit":-1})", {}, 422, "limit"},
      {R"({"limit":5})", {}, 422, "missing field `query`"},
  };
  for (const auto& c : refused) {
    box().clear();
    const Response r = post_json("/box/search", c.request, c.headers);
    EXPECT_EQ(r.status, c.status) << c.request << ": " << r.body;
    EXPECT_NE(r.body.find(c.text), std::string::npos) << r.body;
    EXPECT_TRUE(box().journal().empty()) << c.request;
  }

  // A page without total_count does not decode.
  box().clear();
  // The page is empty but otherwise well formed, so the absent total_count is the one thing that
  // can fail. The reply then has an empty list and a null total.
  BoxApi(box()).search(R"({"entries":[],"limit":30,"offset":0})");
  const Response r = post_json("/box/search", R"({"query":"x"})");
  EXPECT_TRUE(r.body.starts_with(
      R"({"status":"error","items":[],"total_count":null,"message":"Failed to search items: json parse error: missing field `total_count`)"))
      << r.body;
}

TEST_F(ReadRoutesTest, FileInfo) {
  BoxApi api(box());
  // The record sends "type" before "id" and has two unknown keys, "role" inside modified_by and
  // "zz" at the top level. The answer puts the id first, keeps each unknown key at the end of its
  // own object, and fills in null for every known field the record lacks.
  api.file("7", R"({"type":"file","id":"7","name":"a.txt","created_at":"c","modified_at":"m",)"
                R"("created_by":{"type":"user","id":"1","name":"A","login":"a"},)"
                R"("modified_by":{"type":"user","id":"2","name":"B","login":"b","role":"x"},)"
                R"("owned_by":{"type":"user","id":"1","name":"A","login":"a"},"item_status":"active",)"
                R"("file_version":{"type":"file_version","id":"v9","sha1":"s9"},"size":12,"zz":{"k":[true]}})");
  const Response r = get("/box/files/7");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body,
            R"({"status":"success","entry":{"id":"7","type":"file","sequence_id":null,"etag":null,"name":"a.txt","sha1":null,)"
            R"("file_version":{"id":"v9","type":"file_version","sha1":"s9"},"description":null,"size":12,"path_collection":null,)"
            R"("created_at":"c","modified_at":"m","trashed_at":null,"purged_at":null,"content_created_at":null,"content_modified_at":null,)"
            R"("created_by":{"id":"1","type":"user","name":"A","login":"a"},)"
            R"("modified_by":{"id":"2","type":"user","name":"B","login":"b","role":"x"},)"
            R"("owned_by":{"id":"1","type":"user","name":"A","login":"a"},"shared_link":null,"parent":null,"item_status":"active",)"
            R"("version_number":null,"comment_count":null,"permissions":null,"tags":null,"lock":null,"extension":null,"is_package":null,)"
            R"("expiring_embed_link":null,"watermark_info":null,"is_accessible_via_shared_link":null,"allowed_invitee_roles":null,)"
            R"("is_externally_owned":null,"has_collaborations":null,"metadata":null,"expires_at":null,"representations":null,)"
            R"("classification":null,"uploader_display_name":null,"disposition_at":null,"shared_link_permission_options":null,)"
            R"("is_associated_with_app_item":null,"zz":{"k":[true]}},"message":null})");

  box().script("GET", "/2.0/files/8", fake_box::box_error(404, "not_found", "Not Found"));
  const Response missing = get("/box/files/8");
  // The raw string needs the delimiter `j`, because the text itself contains a closing parenthesis
  // followed by a quote.
  EXPECT_EQ(missing.body,
            R"j({"status":"error","entry":null,"message":"Failed to get file info: api error: status=404, code=Some(\"not_found\"), message=Some(\"Not Found\")"})j");
  // The journal was not cleared between the two requests, so it holds both, one Box call for each.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /2.0/files/7", "GET /2.0/files/8"}));
}

// The current-version entry of the record below.
constexpr std::string_view kCurrent =
    R"({"id":"v9","type":"file_version","sha1":"s9","name":"a.txt","size":12,"created_at":null,"modified_at":"m",)"
    R"("modified_by":{"id":"2","type":"user","name":"B","login":"b","role":"x"},"trashed_at":null,"trashed_by":null,)"
    R"("restored_at":null,"restored_by":null,"purged_at":null,"uploader_display_name":null,"version_number":"3"})";

// The file's own sha1 is "own" and that of its file_version is "s9". kCurrent expects "s9" along
// with the file's name, size and version number, so the entry is put together from both places.
// Without file_version there is no current version to add to the history.
std::string versioned_file(bool with_version) {
  std::string record = R"({"type":"file","id":"7","name":"a.txt","created_at":"c","modified_at":"m","size":12,)"
                       R"("sha1":"own","version_number":"3","created_by":{"type":"user","id":"1","name":"A","login":"a"},)"
                       R"("modified_by":{"type":"user","id":"2","name":"B","login":"b","role":"x"},)"
                       R"("owned_by":{"type":"user","id":"1","name":"A","login":"a"},"item_status":"active")";
  if (with_version) record += R"(,"file_version":{"type":"file_version","id":"v9","sha1":"s9"})";
  return record + "}";
}

TEST_F(ReadRoutesTest, VersionList) {
  // The offset is appended to this text for an exact target, and the bare text serves as a prefix
  // that matches any history page.
  const std::string q = "GET /2.0/files/7/versions?limit=1000&offset=";
  const std::string file = "GET /2.0/files/7";
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };

  // 2500 versions: three history pages, the file record asked for at the
  // same time (each page is held until the record's request arrives).
  {
    BoxApi api(box());
    api.file("7", versioned_file(true));
    // Holding the pages proves that the two requests overlap: a server that finished the history
    // before asking for the record would get no page. At 1000 versions a page, 2500 take the
    // offsets 0, 1000 and 2000.
    api.versions("7", 2500, /*hold_for_file=*/true);
    const Response r = get("/box/list-file-versions/7");
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body["status"], "success") << r.body.substr(0, 300);
    // The current version is placed before the 2500 from the history, which makes 2501, and v0
    // moves to index 1. The total_count is raised by one to match.
    ASSERT_EQ(body["versions"].size(), 2501u);
    EXPECT_EQ(body["versions"][0].dump(), kCurrent);
    EXPECT_EQ(body["versions"][1]["id"], "v0");
    EXPECT_EQ(body["versions"][2500]["id"], "v2499");
    EXPECT_EQ(body["total_count"], 2501);
    // Both sides are sorted because the record's request can arrive before or after the first
    // page's.
    EXPECT_EQ(sorted(targets()), sorted({file, q + "0", q + "1000", q + "2000"}));
  }

  // A case uses either `pages` or `count`: when `pages` has entries, `count` is not read.
  struct Case {
    std::string name;
    std::string record;  // empty: the file request fails with 404
    std::vector<Reply> pages;  // empty: the stock history of `count`
    std::uint64_t count;
    std::size_t versions;
    std::string first;  // id of the first version
    std::uint64_t total_count;
    std::size_t history_requests;
    std::size_t warns;
    std::string status = "success";
  };
  // The total is independent of `n`, so a page can claim more versions than it holds: page(3, 0,
  // 2500) is empty but promises 2500.
  auto page = [](std::uint64_t first, std::uint64_t n, std::uint64_t total) {
    std::string entries;
    for (std::uint64_t i = 0; i < n; ++i) entries += (i ? "," : "") + fake_box::version_json(first + i);
    return Reply::json(200, R"({"entries":[)" + entries + R"(],"total_count":)" + std::to_string(total) +
                                R"(,"limit":1000,"offset":0})");
  };
  // A failed history makes the whole request an error with no versions, and then a failed file
  // request adds no WARN. A failed file request alone costs only the current version. In the last
  // case three pages of limit 1000 cover the total of 2500, so the listing ends with 4 versions,
  // and neither the short page nor the empty one ends it early.
  const Case cases[] = {
      {"empty history", versioned_file(true), {}, 0, 1, "v9", 1, 1, 0},
      {"no current version", versioned_file(false), {}, 2, 2, "v0", 2, 1, 0},
      {"file 404: history only, one WARN", "", {}, 2, 2, "v0", 2, 1, 1},
      {"history 404", versioned_file(true),
       {fake_box::box_error(404, "not_found", "Not Found")}, 0, 0, "", 0, 1, 0, "error"},
      {"history 404 and file 404", "", {fake_box::box_error(404, "not_found", "Not Found")}, 0, 0, "", 0, 1, 0, "error"},
      {"a short page and an empty page go on", versioned_file(false), {page(0, 3, 2500), page(3, 0, 2500), page(3, 1, 2500)},
       0, 4, "v0", 2500, 3, 0},
  };
  for (const auto& c : cases) {
    box().clear();
    BoxApi api(box());
    // With no record the fake gets no reply for the file request, which is how the 404 cases are
    // set up.
    if (!c.record.empty()) api.file("7", c.record);
    if (c.pages.empty()) {
      api.versions("7", c.count);
    } else {
      for (const auto& p : c.pages) box().script("GET", "/2.0/files/7/versions", p);
    }
    // The log keeps growing over all the cases, so the WARN lines are counted before and after the
    // request and the difference is compared.
    const std::size_t warns_before = count_of(server().stderr_text(), kCurrentVersionWarn);
    const Response r = get("/box/list-file-versions/7");
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body["status"], c.status) << c.name << ": " << r.body;
    ASSERT_EQ(body["versions"].size(), c.versions) << c.name;
    // A failed listing has no first version to look at.
    if (c.versions > 0) {
      EXPECT_EQ(body["versions"][0]["id"], c.first) << c.name;
    }
    EXPECT_EQ(body["total_count"], c.total_count) << c.name;
    if (c.status == "error") {
      EXPECT_EQ(body["message"], "Failed to list file versions: " + std::string(kNotFoundText)) << c.name;
    } else {
      EXPECT_TRUE(body["message"].is_null()) << c.name;
    }
    std::size_t history = 0, files = 0;
    for (const auto& t : targets()) {
      history += t.starts_with(q);
      // The file's target is compared whole, because it is also the start of every history target.
      files += t == file;
    }
    EXPECT_EQ(history, c.history_requests) << c.name;
    // The record is asked for exactly once in each case, even when the history fails.
    EXPECT_EQ(files, 1u) << c.name;
    // The WARN is written as the request ends; give the log a moment.
    if (c.warns > 0) {
      // The wait applies only where a WARN is expected; without it the count below could be taken
      // before the line is written.
      EXPECT_TRUE(server().wait_for_log("returning history only")) << c.name;
    }
    EXPECT_EQ(count_of(server().stderr_text(), kCurrentVersionWarn) - warns_before, c.warns) << c.name;
  }
  EXPECT_NE(server().stderr_text().find("list_file_versions: failed to fetch current file info; returning history only "
                                        "(latest version will be missing from list) error="),
            std::string::npos);

  // A 401 of the file request alone refreshes nothing.
  box().clear();
  {
    BoxApi api(box());
    api.versions("7", 1);
    // The refresh token is sent and the token endpoint is ready, so a refresh would succeed if the
    // server tried one. It does not: the answer is the history alone, with a total of 1 and no new
    // token headers.
    box().script("GET", "/2.0/files/7", fake_box::box_error(401, "unauthorized", "Unauthorized"));
    serve_refresh();
    const Response r = get("/box/list-file-versions/7", refreshable());
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body["status"], "success") << r.body;
    EXPECT_EQ(body["total_count"], 1);
    EXPECT_EQ(token_requests(), 0u);
    EXPECT_TRUE(box_test::new_token_header_lines(r).empty());
  }
}

// An endless total_count stops at the page cap, lowered for this server, and
// the history cut short is an error, never a success.
TEST(VersionListPagingGuardTest, AnEndlessTotalCountStopsAtThePageCap) {
  // This test starts its own server because the cap of 3 is set through the environment at start.
  // `box` is declared first, so it is destroyed after the server that talks to it.
  fake_box::FakeBox box;
  auto server = box_test::start_server(box, {{"NIMA_BOX_TEST_MAX_PAGES", "3"}});
  BoxApi(box).file("7", versioned_file(false));
  // The same page is served for every request. The total is 2^64 - 1, the largest unsigned 64-bit
  // number, so it still decodes but no listing could reach it.
  box.script_always("GET", "/2.0/files/7/versions",
                    Reply::json(200, R"({"entries":[)" + fake_box::version_json(1) +
                                         R"(],"total_count":18446744073709551615,"limit":1000,"offset":0})"));
  const Response r = box_test::send(*server, "GET", "/box/list-file-versions/7", box_test::credentials());
  const Json body = Json::parse(r.body);
  EXPECT_EQ(body["status"], "error") << r.body;
  EXPECT_EQ(body["message"],
            "Failed to list file versions: invalid response: version listing stopped: Box's total_count "
            "18446744073709551615 was not reached after 3 pages (3 versions read)");
  // The three versions already read are not handed out with the error.
  EXPECT_EQ(body["versions"].size(), 0u);
  std::size_t pages = 0;
  for (const auto& seen : box.journal()) pages += seen.path() == "/2.0/files/7/versions";
  EXPECT_EQ(pages, 3u);
  EXPECT_TRUE(server->wait_for_log("version listing stopped by a paging guard reason=page cap"))
      << server->stderr_text();
}

TEST_F(ReadRoutesTest, Download) {
  // The length is given because the text has a zero byte: without it the string would end after
  // "a". The six bytes are a, 0, b, FF, FE and a newline, so the content is not valid UTF-8
  // either.
  const std::string binary("a\0b\xff\xfe\n", 6);
  struct Case {
    std::string name;
    std::string query;
    std::string content;
    bool redirect = false;
    std::string target;
  };
  // An empty version is passed on rather than dropped, and the key `x` never reaches Box. The
  // value `a%20b` is decoded and encoded again, so it arrives as `a+b`.
  const Case cases[] = {
      {"binary bytes", "", binary, false, "GET /2.0/files/7/content"},
      {"zero bytes", "", "", false, "GET /2.0/files/7/content"},
      {"a version", "?version=v1", "old", false, "GET /2.0/files/7/content?version=v1"},
      {"an empty version", "?version=", "old", false, "GET /2.0/files/7/content?version="},
      {"other keys ignored", "?x=1&version=a%20b", "old", false, "GET /2.0/files/7/content?version=a+b"},
      {"a redirect elsewhere", "", binary, true, "GET /2.0/files/7/content"},
  };
  for (const auto& c : cases) {
    box().clear();
    BoxApi(box()).content("7", c.content, c.redirect);
    const Response r = get("/box/download-file/7" + c.query);
    EXPECT_EQ(r.status, 200) << c.name;
    EXPECT_EQ(r.content_type, "application/octet-stream") << c.name;
    EXPECT_EQ(r.body, c.content) << c.name;
    // A redirected download shows one target here as well, since its second request goes to the
    // other listener.
    EXPECT_EQ(targets(), std::vector<std::string>{c.target}) << c.name;
    if (c.redirect) {
      const auto seen = box().journal();
      ASSERT_EQ(seen.size(), 2u);
      // The redirect leads to another listener, and the request sent there must not carry the Box
      // token. The first request did carry it, so the header is absent because it was dropped on
      // the way.
      EXPECT_EQ(seen[1].listener, 1);
      EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);
      EXPECT_EQ(seen[0].header("Authorization"), "Bearer tok");
    }
  }

  // A repeated version: 400 before the credentials, no Box call.
  box().clear();
  // No credentials are sent, so the 400 shows that the query is decoded before they are checked.
  const Response twice = get("/box/download-file/7?version=a&version=b", {});
  EXPECT_EQ(twice.status, 400);
  EXPECT_TRUE(twice.body.starts_with("Failed to deserialize query string")) << twice.body;
  EXPECT_TRUE(box().journal().empty());

  // Failures: 500 in plain text.
  box().clear();
  // The reply is scripted for the path alone and still answers the request with `?version=v1`.
  box().script("GET", "/2.0/files/7/content", fake_box::box_error(404, "not_found", "Not Found"));
  const Response missing = get("/box/download-file/7?version=v1");
  // A successful download is raw bytes with no JSON around them, so a failure has to show in the
  // HTTP status, unlike the routes that answer 200 with an error in the body.
  EXPECT_EQ(missing.status, 500);
  EXPECT_EQ(missing.content_type, "text/plain; charset=utf-8");
  EXPECT_EQ(missing.body, "Failed to download file: " + std::string(kNotFoundText));

}

// A client that goes away mid-download ends the Box transfer.
TEST_F(ReadRoutesTest, ADisconnectedClientAbortsTheDownload) {
  Reply slow = Reply::text(200, std::string(1024, 'x'), "application/octet-stream");
  // The times depend on each other: the client gives up after 0.5 seconds and the closing is
  // awaited for 5, both well before the reply is due at 10. A connection closed in that time was
  // therefore not closed because the transfer had finished.
  slow.delay = std::chrono::seconds(10);
  box().script("GET", "/2.0/files/7/content", slow);
  // The fake keeps a running count of closed connections, so it is read before the request and one
  // more is waited for.
  const std::size_t closed = box().connections_closed_by_peer();
  nima_test::RequestOptions options;
  options.method = "GET";
  options.has_body = false;
  // The request is built by hand because it needs the short timeout, so the server's own bearer
  // header has to be added along with the Box credentials.
  options.headers = {server().bearer()};
  for (const auto& h : box_test::credentials()) options.headers.push_back(h);
  options.timeout_ms = 500;
  const Response r = nima_test::request(server().base_url() + "/box/download-file/7", options);
  // A non-empty error means the client gave up without a complete response, which is what this
  // test depends on.
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(box().wait_closed_by_peer(closed + 1, std::chrono::seconds(5)));
  // The server goes on serving.
  box().clear();
  BoxApi(box()).content("7", "ok");
  EXPECT_EQ(get("/box/download-file/7").body, "ok");
}

// The token refresh around the reading routes.
TEST_F(ReadRoutesTest, TokenRefresh) {
  // A Box 401 with a refresh token: one refresh, the retry with the new
  // token, and the new tokens in the reply headers.
  {
    BoxApi(box()).user(R"({"id":"11","type":"user"})");
    // From here the fake accepts only the token "new", so the first call with "tok" gets a 401 and
    // the retry passes.
    box().require_token("new", true);
    serve_refresh();
    const Response r = get("/box/users/me", refreshable());
    EXPECT_TRUE(r.body.starts_with(R"({"status":"success","user":{"id":"11")")) << r.body;
    EXPECT_EQ(box_test::new_token_header_lines(r), kNewTokenHeaders);
    EXPECT_EQ(token_requests(), 1u);
    std::vector<std::string> tokens;
    for (const auto& s : box().journal()) {
      // A request without the header would be listed as "-" and fail the comparison instead of
      // going unnoticed.
      if (s.listener == 0) tokens.push_back(s.header("Authorization").value_or("-"));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"Bearer tok", "Bearer new"}));
  }

  // A Box 401 of the history: after the refresh both requests go again.
  box().clear();
  {
    BoxApi api(box());
    api.file("7", versioned_file(true));
    api.versions("7", 1);
    box().require_token("new", true);
    serve_refresh();
    const Response r = get("/box/list-file-versions/7", refreshable());
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body["status"], "success") << r.body;
    // One version from the history plus the current one from the file record.
    EXPECT_EQ(body["total_count"], 2);
    EXPECT_EQ(box_test::new_token_header_lines(r), kNewTokenHeaders);
    EXPECT_EQ(token_requests(), 1u);
    auto seen = targets();
    std::sort(seen.begin(), seen.end());
    const std::string q = "GET /2.0/files/7/versions?limit=1000&offset=0";
    // The history and the record are each asked for twice, before and after the refresh, but the
    // token is refreshed only once.
    EXPECT_EQ(seen, (std::vector<std::string>{"GET /2.0/files/7", "GET /2.0/files/7", q, q}));
  }

  // A proactive refresh, then a failed download: 500 with the new tokens.
  box().clear();
  serve_refresh();
  box().script("GET", "/2.0/files/7/content", fake_box::box_error(404, "not_found", "Not Found"));
  // The token runs out in 60 seconds, which is near enough for the server to refresh it first. The
  // fake does not insist on a token here, so no 401 is involved.
  const Response refreshed = get("/box/download-file/7", refreshable(60));
  EXPECT_EQ(refreshed.status, 500);
  EXPECT_EQ(refreshed.body, "Failed to download file: " + std::string(kNotFoundText));
  // The new tokens are returned even though the download failed; otherwise the client would be
  // left with the old pair after a refresh it never heard of.
  EXPECT_EQ(box_test::new_token_header_lines(refreshed), kNewTokenHeaders);
  // The token request comes first in the journal and the download last, already with the new
  // token.
  EXPECT_EQ(box().journal().front().path(), "/oauth2/token");
  EXPECT_EQ(box().journal().back().header("Authorization"), "Bearer new");
  box_test::expect_no_nonce(box(), server());
}

}  // namespace
