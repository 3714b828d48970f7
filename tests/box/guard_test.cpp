// What the Box routes refuse to pass off as an answer, through the real
// server and the fake Box: listings a paging guard stopped, and path
// parameters that are not text.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/box/box_support.hpp"
#include "test-support/fake-box/box_api.hpp"

namespace {

using box_test::credentials;
using box_test::send;
using fake_box::Reply;
using Json = nlohmann::json;

// One folder item page: `count` items from `first`, then the marker (none when empty).
std::string items_page(int first, int count, const std::string& marker) {
  // The JSON is joined by hand: items_page(1, 1, "m2") gives one entry with id "1", limit 1000 and
  // next_marker "m2".
  std::string body = R"({"entries":[)";
  for (int i = first; i < first + count; ++i) {
    // The comma test compares with `first`, not with 0, so a page that starts at item 1 or later
    // has no leading comma.
    body += std::string(i > first ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","type":"file","name":"f"})";
  }
  body += R"(],"limit":1000)";
  // The marker goes in unescaped, so it must not hold a quote or a backslash.
  if (!marker.empty()) body += R"(,"next_marker":")" + marker + '"';
  return body + "}";
}

// The server's page cap is lowered to 3 for the endless listings.
class ListingGuardTest : public box_test::SuiteWithServer<ListingGuardTest> {
 public:
  // With a cap of 3 a case needs only three or four scripted pages to get there.
  static std::map<std::string, std::string> server_env() { return {{"NIMA_BOX_TEST_MAX_PAGES", "3"}}; }
};

// A stopped listing still answers HTTP 200. The failure shows in the body's status and message, so
// both are compared in full.
TEST_F(ListingGuardTest, AListingAGuardStoppedIsAnErrorThatSaysWhy) {
  struct Case {
    std::string name;
    std::string route;
    std::vector<std::pair<std::string, Reply>> pages;  // Box path, reply (in order)
    std::size_t requests;
    std::string message;
    std::string warn;
  };
  const std::string folder = "/2.0/folders/5/items";
  const std::string versions = "/2.0/files/7/versions";
  // The total is passed as text and pasted in as a JSON number. Each page holds one version, so
  // the number of versions read equals the number of pages.
  auto versions_page = [](int first, std::string_view total) {
    return Reply::json(200, R"({"entries":[)" + fake_box::version_json(first) + R"(],"total_count":)" +
                                std::string(total) + R"(,"limit":1000,"offset":0})");
  };
  // In the first case the third page repeats "m1" just as the cap of 3 is reached, and the repeat
  // is the reason reported. In the second the markers all differ, so the cap stops the listing and
  // the fourth page stays unread.
  const Case cases[] = {
      {"a repeated marker",
       "/box/list-folder-items/5",
       {{folder, Reply::json(200, items_page(0, 1, "m1"))},
        {folder, Reply::json(200, items_page(1, 1, "m2"))},
        {folder, Reply::json(200, items_page(2, 1, "m1"))}},
       3,
       "Failed to list folder items: invalid response: folder listing stopped: Box sent a page marker again after 3 "
       "pages (3 items read), so the listing would never end",
       "reason=repeated marker"},
      {"pages that never end",
       "/box/list-folder-items/5",
       {{folder, Reply::json(200, items_page(0, 1, "m1"))},
        {folder, Reply::json(200, items_page(1, 1, "m2"))},
        {folder, Reply::json(200, items_page(2, 1, "m3"))},
        {folder, Reply::json(200, items_page(3, 1, "m4"))}},
       3,
       "Failed to list folder items: invalid response: folder listing stopped: Box had not sent the last page after "
       "3 pages (3 items read)",
       "reason=page cap"},
      {"a total_count that cannot be reached",
       "/box/list-file-versions/7",
       {{versions, versions_page(0, "1000000000000")},
        {versions, versions_page(1, "1000000000000")},
        {versions, versions_page(2, "1000000000000")}},
       3,
       "Failed to list file versions: invalid response: version listing stopped: Box's total_count 1000000000000 "
       "was not reached after 3 pages (3 versions read)",
       "reason=page cap"},
  };
  for (const auto& c : cases) {
    // The journal must start empty for each case, because the requests are counted from it below.
    box().clear();
    // The version listing also asks for the record of file 7, so that request needs an answer too.
    fake_box::BoxApi(box()).file("7", fake_box::file_json("7", "a.txt"));
    for (const auto& [path, reply] : c.pages) box().script("GET", path, reply);
    const auto r = send(server(), "GET", c.route, credentials());
    EXPECT_EQ(r.status, 200) << c.name;
    const Json body = Json::parse(r.body);
    EXPECT_EQ(body["status"], "error") << c.name << ": " << r.body;
    EXPECT_EQ(body["message"], c.message) << c.name;
    std::size_t pages = 0;
    // Each match adds 1. Comparing the path leaves out the request for the file record, which is
    // not a page.
    for (const auto& seen : box().journal()) pages += seen.path() == c.pages.front().first;
    EXPECT_EQ(pages, c.requests) << c.name;
    EXPECT_TRUE(server().wait_for_log("stopped by a paging guard " + c.warn)) << c.name;
  }
}

class TextParamsTest : public box_test::SuiteWithServer<TextParamsTest> {};

TEST_F(TextParamsTest, AnIdThatIsNotUtf8IsRefusedAndNothingReachesBox) {
  struct Case {
    std::string method;
    std::string path;
    std::string param;
  };
  // The bytes E3 81 in the folder case are the first two of the three-byte character E3 81 82,
  // which is accepted as an id at the end of this test.
  const Case refused[] = {
      {"GET", "/box/list-folder-items/%FF%FE", "folder_id"},
      {"GET", "/box/files/%C0%AF", "file_id"},             // an overlong "/"
      {"GET", "/box/download-file/%ED%A0%80", "file_id"},  // a surrogate
      {"DELETE", "/box/folders/5%E3%81", "folder_id"},     // cut in the middle of a character
      {"PUT", "/box/files/%80/shared-link", "file_id"},
      {"POST", "/box/upload/%FF/preflight", "file_id"},
  };
  for (const auto& c : refused) {
    // Methods other than GET carry an empty JSON object as their body.
    const auto r = send(server(), c.method, c.path, credentials(), c.method == "GET" ? "" : "{}");
    EXPECT_EQ(r.status, 400) << c.path;
    EXPECT_EQ(r.body, "path parameter " + c.param + " is not valid UTF-8") << c.path;
  }
  // The journal is not cleared inside the loop, so this one check covers all the refused requests.
  EXPECT_TRUE(box().journal().empty());
  const std::string log = server().stderr_text();
  // The other bytes sent, such as E3 or 80, are left out because they also occur in valid UTF-8
  // text.
  for (const char raw : {'\xFF', '\xFE', '\xC0'}) {  // bytes that never occur in UTF-8
    EXPECT_EQ(log.find(raw), std::string::npos) << "a raw byte reached the log";
  }

  // Text that is not ASCII is an id like any other: it goes to Box encoded.
  box().script_always("GET", "/2.0/files/%E3%81%82", Reply::json(200, fake_box::file_json("x", "a.txt")));
  const auto r = send(server(), "GET", "/box/files/%E3%81%82", credentials());
  EXPECT_EQ(Json::parse(r.body)["status"], "success") << r.body;
  // This has to be an ASSERT, since the next line indexes the first entry.
  ASSERT_EQ(box().journal().size(), 1u);
  // The target is compared in its encoded form, so an id sent on decoded or encoded twice would
  // fail here.
  EXPECT_EQ(box().journal()[0].target, "/2.0/files/%E3%81%82");
}

}  // namespace
