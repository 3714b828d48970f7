/*
 * Runs the client against the fake Box and compares both sides: the result or error an operation
 * returns, and the requests, spans and log events it left behind. A typical test scripts replies
 * by method and path, runs an operation to its end, then reads box.journal() and the capture. The
 * capture is shared by the whole program, so it must be emptied before events are counted: SetUp
 * does that for fixture tests, while the plain test that counts events does it itself. The last
 * test differs in cancelling an operation in mid-request.
 */
#include "box-client/client.hpp"

#include <gtest/gtest.h>

#include <future>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include "box-client/client_fixture_test.hpp"
#include "box-client/log_capture_test.hpp"
#include "platform/runtime/runtime.hpp"
#include "test-support/fake-box/fake_box.hpp"

namespace box_client {
namespace {

namespace asio = boost::asio;
using fake_box::FakeBox;
using fake_box::Reply;
using testing::BoxClientTest;
using testing::item;
using testing::kUser;
using testing_log::Capture;
using namespace std::chrono_literals;

// A listing page holding items first..last-1; `marker` is the raw JSON of
// next_marker (empty for none).
std::string page(int first, int last, std::string_view marker, std::uint32_t limit = 100) {
  // Taking marker as raw JSON lets a caller tell four cases apart: a quoted marker, a quoted empty
  // string, null, and no key at all. page(0, 0, "") yields {"entries":[],"limit":100}.
  std::string body = "{\"entries\":[";
  for (int i = first; i < last; ++i) {
    if (i > first) body += ',';
    body += "{\"id\":\"" + std::to_string(i) + "\",\"type\":\"file\",\"name\":\"f" + std::to_string(i) + "\"}";
  }
  body += "],\"limit\":" + std::to_string(limit);
  if (!marker.empty()) body += ",\"next_marker\":" + std::string(marker);
  body += '}';
  return body;
}

// The item's type is taken as Box sends it, so asking for folder 6 and getting a file is still a
// success. The journal then shows the request as it arrived, which pins the headers that must be
// there and those that must not.
TEST_F(BoxClientTest, GetFolderSendsTheTokenAndNothingElse) {
  box.script("GET", "/2.0/folders/5", Reply::json(200, item("5")));
  box.script("GET", "/2.0/folders/6", Reply::json(200, item("6", "file")));
  auto folder = client("secret-token").folder();
  auto got = run(folder.get_folder("5"));
  ASSERT_TRUE(got) << got.error().display();
  EXPECT_EQ(got->id, "5");
  EXPECT_EQ(got->type, "folder");
  auto file = run(folder.get_folder("6"));  // not checked to be a folder
  ASSERT_TRUE(file);
  EXPECT_EQ(file->type, "file");

  const auto seen = box.journal();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/2.0/folders/5");
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer secret-token");
  EXPECT_EQ(seen[0].header("Accept"), "*/*");
  // A GET without a body has no Content-Type to declare, and headers that an HTTP library may add
  // by itself have to stay out too.
  for (const char* absent : {"User-Agent", "Expect", "Accept-Encoding", "Content-Type"}) {
    EXPECT_EQ(seen[0].header(absent), std::nullopt) << absent;
  }
  EXPECT_EQ(seen[0].body, "");
  // The token appears in no log line.
  for (const auto& e : Capture::get().events()) {
    for (const auto& f : e.fields) EXPECT_EQ(f.value.find("secret-token"), std::string::npos) << e.message;
  }
  // Spans are searched as well, since building the client opens one that shows its base addresses.
  for (const auto& s : Capture::get().spans()) {
    for (const auto& f : s.fields) EXPECT_EQ(f.value.find("secret-token"), std::string::npos) << s.name;
  }
}

// Each id must reach the fake as one segment with nothing lost. Characters such as / ? # are
// escaped so they can't end the segment early; 契 is the three UTF-8 bytes E5 A5 91, hence
// %E5%A5%91; a percent sign becomes %25, so an id that looks encoded is encoded again. Dots are
// unreserved, and the target is compared as received, so ".." also has to arrive without being
// resolved.
TEST_F(BoxClientTest, AnIdIsExactlyOnePathSegment) {
  struct Case {
    std::string id;
    std::string path;
  };
  const Case cases[] = {
      {"a/b?c#d", "/2.0/folders/a%2Fb%3Fc%23d"},
      {"..", "/2.0/folders/.."},
      {".", "/2.0/folders/."},
      {"契約", "/2.0/folders/%E5%A5%91%E7%B4%84"},
      {"a b+c%", "/2.0/folders/a%20b%2Bc%25"},
      {"x-y_z.~1", "/2.0/folders/x-y_z.~1"},
  };
  auto folder = client().folder();
  for (const auto& c : cases) {
    box.script("GET", c.path, Reply::json(200, item("1")));
    auto got = run(folder.get_folder(c.id));
    EXPECT_TRUE(got) << c.id << ": " << got.error().display();
    EXPECT_EQ(box.journal().back().target, c.path) << c.id;
  }
}

// The status is judged before the body. From 200 to 299 the body must decode as an item with
// nothing but white space after it, else the error is Json; 300 is already Api, since 300 - 200 is
// not below 100. For Api errors the event count tells two readings of the body apart: 0 when it
// decoded as a Box error, 1 when it did not and the whole text became the message.
TEST_F(BoxClientTest, StatusAndBodyDecideTheResult) {
  struct Case {
    std::string name;
    Reply reply;
    std::optional<BoxClientError::Kind> kind;  // none: success
    // Left empty for a failure, it skips the comparison, so only the kind is checked.
    std::string display;
    std::size_t error_events;
  };
  Reply html = Reply::text(502, "<html><body>Bad gateway</body></html>", "text/html");
  const Case cases[] = {
      {"200", Reply::json(200, item("5")), std::nullopt, "", 0},
      {"299", Reply::json(299, item("5")), std::nullopt, "", 0},
      {"200 with trailing white space", Reply::json(200, item("5") + " \r\n\t"), std::nullopt, "", 0},
      {"300", Reply::json(300, R"({"type":"error","status":300})"), BoxClientError::Kind::Api,
       "api error: status=300, code=None, message=None", 0},
      {"200 {}", Reply::json(200, "{}"), BoxClientError::Kind::Json,
       "json parse error: missing field `id` at line 1 column 2", 0},
      {"200 empty", Reply::json(200, ""), BoxClientError::Kind::Json,
       "json parse error: EOF while parsing a value at line 1 column 0", 0},
      {"200 second value", Reply::json(200, item("5") + "{}"), BoxClientError::Kind::Json, "", 0},
      {"200 text after", Reply::json(200, item("5") + " x"), BoxClientError::Kind::Json, "", 0},
      {"404 box error", Reply::json(404, R"({"type":"error","status":404,"code":"not_found","message":"Not Found"})"),
       BoxClientError::Kind::Api, R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))", 0},
      {"404 empty", Reply::text(404, ""), BoxClientError::Kind::Api,
       R"(api error: status=404, code=None, message=Some(""))", 1},
      {"502 html", html, BoxClientError::Kind::Api,
       R"(api error: status=502, code=None, message=Some("<html><body>Bad gateway</body></html>"))", 1},
      {"error then text", Reply::json(400, R"({"type":"error","code":"bad"} trailing)"), BoxClientError::Kind::Api,
       R"(api error: status=400, code=None, message=Some("{\"type\":\"error\",\"code\":\"bad\"} trailing"))", 1},
      {"escaped message",
       Reply::json(409, "{\"type\":\"error\",\"code\":\"c\",\"message\":\"\xCC\x81say \\\"no\\\"\\nnow\"}"),
       BoxClientError::Kind::Api, R"(api error: status=409, code=Some("c"), message=Some("\u{301}say \"no\"\nnow"))",
       0},
  };
  auto folder = client().folder();
  for (const auto& c : cases) {
    // Emptied for each case, so the count of Error events at the end belongs to this reply alone.
    Capture::get().clear();
    box.script("GET", "/2.0/folders/5", c.reply);
    auto got = run(folder.get_folder("5"));
    if (!c.kind) {
      EXPECT_TRUE(got) << c.name << ": " << got.error().display();
      continue;
    }
    ASSERT_FALSE(got) << c.name;
    EXPECT_EQ(got.error().kind(), *c.kind) << c.name;
    if (!c.display.empty()) {
      EXPECT_EQ(got.error().display(), c.display) << c.name;
    }
    // Holds for both readings of the body: the status is the reply's own, raw_body is the whole
    // body, and a body that did not decode gets the kind "error" too.
    if (auto* api = got.error().api()) {
      EXPECT_EQ(api->status, c.reply.status) << c.name;
      EXPECT_EQ(api->raw_body, c.reply.body) << c.name;
      EXPECT_EQ(api->error.kind, "error") << c.name;
    }
    if (*c.kind == BoxClientError::Kind::Json) {
      EXPECT_NE(got.error().display().find("json parse error: "), std::string::npos);
      EXPECT_TRUE(got.error().cause().has_value());
    }
    EXPECT_EQ(events_at(platform::log::Level::Error).size(), c.error_events) << c.name;
  }
}

// Box's code and message are lifted to the top of the Api error, while keys without a field stay
// in error.extra, so the item behind a name conflict can still be found through context_info.
TEST_F(BoxClientTest, ApiErrorsKeepTheReplyStatusAndTheWholeBody) {
  auto folder = client().folder();

  // The reply line says 503 and the body 500. The error keeps both, the reply's in status and the
  // body's in error.status, and neither overwrites the other.
  box.script("GET", "/2.0/folders/5", Reply::json(503, R"({"type":"error","status":500,"code":"x"})"));
  auto mismatch = run(folder.get_folder("5"));
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().api()->status, 503);
  EXPECT_EQ(mismatch.error().api()->error.status, std::optional<std::uint16_t>(500));

  box.script("GET", "/2.0/folders/5",
             Reply::json(409, R"({"type":"error","status":409,"code":"item_name_in_use","message":"taken",)"
                              R"("context_info":{"conflicts":[{"id":"9","type":"file"}]},"request_id":"r1"})"));
  auto conflict = run(folder.get_folder("5"));
  ASSERT_FALSE(conflict);
  const auto* api = conflict.error().api();
  ASSERT_NE(api, nullptr);
  EXPECT_EQ(api->code, std::optional<std::string>("item_name_in_use"));
  EXPECT_EQ(api->message, std::optional<std::string>("taken"));
  ASSERT_NE(api->error.extra.find("context_info"), nullptr);
  EXPECT_EQ(api->error.extra.find("context_info")->dump(), R"({"conflicts":[{"id":"9","type":"file"}]})");
  EXPECT_NE(api->error.extra.find("request_id"), nullptr);
  EXPECT_EQ(api->error.extra.size(), 2u);
  // The error was made from Box's reply, not from another error, so it names no cause.
  EXPECT_EQ(conflict.error().cause(), std::nullopt);
  // The debug text holds the same reply twice, once decoded and once as raw_body with its quotes
  // escaped; extra lists context_info before request_id.
  EXPECT_EQ(conflict.error().debug(),
            R"(Api { status: 409, code: Some("item_name_in_use"), message: Some("taken"), error: BoxApiErrorResponse )"
            R"({ kind: "error", status: Some(409), code: Some("item_name_in_use"), message: Some("taken"), extra: )"
            R"({"context_info": {"conflicts":[{"id":"9","type":"file"}]}, "request_id": "r1"} }, raw_body: )"
            R"("{\"type\":\"error\",\"status\":409,\"code\":\"item_name_in_use\",\"message\":\"taken\",)"
            R"(\"context_info\":{\"conflicts\":[{\"id\":\"9\",\"type\":\"file\"}]},\"request_id\":\"r1\"}" })");
  EXPECT_TRUE(events_at(platform::log::Level::Error).empty());
}

// Bodies that can't be read as a Box error still give an Api error: the kind is "error", the
// status is the argument 418, and the body text serves as message. The row {"status":404} shows
// that a number inside such a body is ignored, for error.status is 418 there as well.
TEST(BoxClientErrorTest, FromApiResponseOfBodiesThatAreNotBoxErrors) {
  // U+FFFD, the replacement character, takes the place of bytes that are not valid UTF-8. FF and
  // FE can't begin a character and give one each; E5 A5 is a three-byte character cut short and
  // gives one for both bytes.
  const std::string r = "\xEF\xBF\xBD";
  struct Case {
    std::string body;
    std::string raw_body;
  };
  const Case cases[] = {
      {"", ""},
      {"oops \xFF\xFE tail \xE5\xA5", "oops " + r + r + " tail " + r},
      {R"({"status":404})", R"({"status":404})"},       // no "type"
      {R"({"type":"error")", R"({"type":"error")"},      // cut short
      {R"({"type":"error","status":"404"})", R"({"type":"error","status":"404"})"},
      {"\xEF\xBB\xBF{\"type\":\"error\"}", "\xEF\xBB\xBF{\"type\":\"error\"}"},
  };
  for (const auto& c : cases) {
    Capture::get().clear();
    auto e = BoxClientError::from_api_response(418, c.body);
    ASSERT_EQ(e.kind(), BoxClientError::Kind::Api);
    const auto* api = e.api();
    EXPECT_EQ(api->status, 418);
    EXPECT_EQ(api->raw_body, c.raw_body);
    EXPECT_EQ(api->code, std::nullopt);
    EXPECT_EQ(api->message, std::optional<std::string>(c.raw_body));
    EXPECT_EQ(api->error.kind, "error");
    EXPECT_EQ(api->error.status, std::optional<std::uint16_t>(418));
    EXPECT_EQ(api->error.message, std::optional<std::string>(c.raw_body));
    EXPECT_TRUE(api->error.extra.empty());
    // One event for each body, carrying the decoder's error next to the text that caused it.
    const auto events = Capture::get().events();
    ASSERT_EQ(events.size(), 1u) << c.body;
    EXPECT_EQ(events[0].level, platform::log::Level::Error);
    EXPECT_EQ(events[0].target, "box_client::client");
    EXPECT_EQ(events[0].message, "failed to parse box api error response");
    ASSERT_NE(events[0].field("status"), nullptr);
    EXPECT_EQ(events[0].field("status")->value, "418");
    ASSERT_NE(events[0].field("error"), nullptr);
    EXPECT_EQ(events[0].field("error")->value.rfind("Error(", 0), 0u);
    EXPECT_EQ(events[0].field("raw_body")->value, c.raw_body);
  }

  // The event keeps the first 4 KiB of a long body (on a character
  // boundary); the error keeps all of it.
  Capture::get().clear();
  // Two bytes followed by three-byte characters put a character across the limit. After 1364 of
  // them the body has 2 + 4092 = 4094 bytes, still under 4095, so one more is added and fills
  // bytes 4094 to 4096, counted from 0. A cut after 4096 bytes would keep two of its three, so the
  // logged text stops at 4094.
  std::string body = "ab";
  while (body.size() < 4095) body += "契";
  body += std::string(5000, 'z');
  auto e = BoxClientError::from_api_response(500, body);
  EXPECT_EQ(e.api()->raw_body, body);
  const auto logged = Capture::get().events().at(0).field("raw_body")->value;
  EXPECT_EQ(logged.size(), 4094u);  // 4096 would split a character
  EXPECT_EQ(body.compare(0, logged.size(), logged), 0);
}

// Kinds that wrap another error (Io, Http, Json, Url) repeat its text after their own prefix and
// return it from cause(); OAuth and InvalidResponse hold no other error and have no cause. debug()
// can show more than display(), for instance the raw_body of InvalidResponse. 111 is the number
// Linux uses for connection_refused, so the Io row is tied to that platform.
TEST(BoxClientErrorTest, DisplayDebugAndCauseOfEveryKind) {
  platform::json::Error json;
  json.message = "missing field `id`";
  json.line = 1;
  json.column = 2;
  struct Case {
    BoxClientError error;
    std::string display;
    std::string debug;
    std::optional<std::string> cause;
  };
  const Case cases[] = {
      {BoxClientError(std::make_error_code(std::errc::connection_refused)), "io error: Connection refused",
       R"(Io(Error { category: "generic", code: 111, message: "Connection refused" }))", "Connection refused"},
      {BoxClientError(platform::http_client::Error{"Could not resolve host: x"}),
       "http error: Could not resolve host: x", R"(Http(Error { message: "Could not resolve host: x" }))",
       "Could not resolve host: x"},
      {BoxClientError(json), "json parse error: missing field `id` at line 1 column 2",
       R"(Json(Error("missing field `id`", line: 1, column: 2)))", "missing field `id` at line 1 column 2"},
      {BoxClientError(platform::url::ParseError{platform::url::ParseError::Kind::RelativeUrlWithoutBase}),
       "url parse error: relative URL without a base", "Url(RelativeUrlWithoutBase)", "relative URL without a base"},
      {BoxClientError(BoxClientError::OAuth{"Request failed"}), "oauth error: Request failed",
       R"(OAuth("Request failed"))", std::nullopt},
      {BoxClientError(BoxClientError::InvalidResponse{"upload response missing entries", "{}"}),
       "invalid response: upload response missing entries",
       R"(InvalidResponse { message: "upload response missing entries", raw_body: "{}" })", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
    EXPECT_EQ(c.error.cause(), c.cause);
  }
}

// Three replies are scripted for one path and served in order; the path is given without the
// query, which the journal does show. The next_marker of a page has to turn up in the following
// request, and the null on the third page ends the listing: 100 + 100 + 50 items from three
// requests.
TEST_F(BoxClientTest, ListAllItemsFollowsMarkers) {
  box.script("GET", "/2.0/folders/5/items", Reply::json(200, page(0, 100, R"("m1")")));
  box.script("GET", "/2.0/folders/5/items", Reply::json(200, page(100, 200, R"("m2")")));
  box.script("GET", "/2.0/folders/5/items", Reply::json(200, page(200, 250, "null")));
  auto got = run(client().folder().list_all_items("5", 100));
  ASSERT_TRUE(got) << got.error().display();
  ASSERT_EQ(got->size(), 250u);
  // The ids count up across page borders, so a lost, repeated or swapped page shows up here.
  for (int i = 0; i < 250; ++i) EXPECT_EQ((*got)[i].id, std::to_string(i));
  EXPECT_EQ(targets(), (std::vector<std::string>{"/2.0/folders/5/items?usemarker=true&limit=100",
                                                  "/2.0/folders/5/items?usemarker=true&limit=100&marker=m1",
                                                  "/2.0/folders/5/items?usemarker=true&limit=100&marker=m2"}));

  // Spans: the listing, and one page span under it per request.
  std::vector<testing_log::SpanRecord> pages;
  // Optional, so that a listing span that was never recorded fails the assertion below.
  std::optional<testing_log::SpanRecord> listing;
  for (auto& s : Capture::get().spans()) {
    if (s.name == "list_items") pages.push_back(s);
    if (s.name == "list_all_items") listing = s;
  }
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->target, "box_client::client::box_folder");
  EXPECT_EQ(listing->field("folder_id")->value, "5");
  EXPECT_EQ(listing->field("limit")->value, "Some(100)");
  ASSERT_EQ(pages.size(), 3u);
  // The marker a page was asked for with, not the one it returned: the first page has none, and m2
  // belongs to the third.
  const char* markers[] = {"None", R"(Some("m1"))", R"(Some("m2"))"};
  for (int i = 0; i < 3; ++i) {
    // The parent shows that each page was fetched inside the span of the listing.
    EXPECT_EQ(pages[i].parent, "list_all_items");
    EXPECT_EQ(pages[i].level, platform::log::Level::Info);
    EXPECT_EQ(pages[i].field("limit")->value, "Some(100)");
    EXPECT_EQ(pages[i].field("marker")->value, markers[i]);
  }
  std::size_t fetches = 0;
  for (auto& e : Capture::get().events()) {
    if (e.message == "fetch items") {
      EXPECT_EQ(e.level, platform::log::Level::Debug);
      EXPECT_EQ(e.span, "list_items");
      EXPECT_EQ(e.field("marker")->value, markers[fetches]);
      ++fetches;
    }
  }
  EXPECT_EQ(fetches, 3u);
}

// Goes through the ways a listing ends. It succeeds when a page brings no marker, a null or an
// empty one; the number of items on a page doesn't matter, so even an empty page with a new marker
// leads on. It fails as a whole, without the items already read, when a page fails or a guard
// steps in: the page cap, or a marker seen before.
TEST_F(BoxClientTest, ListingEndsAndFails) {
  struct Case {
    std::string name;
    // May hold more pages than are fetched; targets then shows that the surplus was not requested.
    std::vector<Reply> replies;
    std::uint32_t max_pages;
    std::optional<std::uint32_t> limit;
    bool root;
    std::size_t items;            // when it succeeds
    std::optional<unsigned> api;  // the failing status
    std::vector<std::string> targets;
    // The reason field of the expected Warn event; empty when no guard should act.
    std::string warn_reason;
  };
  const std::string base = "/2.0/folders/5/items?usemarker=true&limit=";
  // Two rows worth tracing: with the markers m1, m2, m1 the third page is read before the repeat
  // is seen, hence 3 pages and 3 items; with max_pages at 2 the third page is not requested, hence
  // 2 and 2. An absent limit is sent as 1000.
  const Case cases[] = {
      {"no limit pages by 1000",
       {Reply::json(200, page(0, 3, R"("a")")), Reply::json(200, page(3, 4, ""))},
       10000, std::nullopt, false, 4, std::nullopt, {base + "1000", base + "1000&marker=a"}, ""},
      {"root folder",
       {Reply::json(200, page(0, 2, "null"))},
       10000, 7, true, 2, std::nullopt, {"/2.0/folders/0/items?usemarker=true&limit=7"}, ""},
      {"an empty folder", {Reply::json(200, page(0, 0, ""))}, 10000, 100, false, 0, std::nullopt, {base + "100"}, ""},
      {"a failing second page drops the first",
       {Reply::json(200, page(0, 100, R"("m1")")), Reply::json(500, R"({"type":"error","status":500,"code":"boom"})")},
       10000, 100, false, 0, 500, {base + "100", base + "100&marker=m1"}, ""},
      {"an empty marker ends it",
       {Reply::json(200, page(0, 2, R"("")")), Reply::json(200, page(2, 4, "null"))},
       10000, 100, false, 2, std::nullopt, {base + "100"}, ""},
      {"an empty page with a new marker goes on",
       {Reply::json(200, page(0, 0, R"("m1")")), Reply::json(200, page(0, 1, "null"))},
       10000, 100, false, 1, std::nullopt, {base + "100", base + "100&marker=m1"}, ""},
      {"a short page with a new marker goes on",
       {Reply::json(200, page(0, 3, R"("m1")")), Reply::json(200, page(3, 4, "null"))},
       10000, 100, false, 4, std::nullopt, {base + "100", base + "100&marker=m1"}, ""},
      {"a repeated marker stops it",
       {Reply::json(200, page(0, 1, R"("m1")")), Reply::json(200, page(1, 2, R"("m2")")),
        Reply::json(200, page(2, 3, R"("m1")"))},
       10000, 100, false, 3, std::nullopt, {base + "100", base + "100&marker=m1", base + "100&marker=m2"},
       "repeated marker"},
      {"the page cap stops it",
       {Reply::json(200, page(0, 1, R"("m1")")), Reply::json(200, page(1, 2, R"("m2")")),
        Reply::json(200, page(2, 3, R"("m3")"))},
       2, 100, false, 2, std::nullopt, {base + "100", base + "100&marker=m1"}, "page cap"},
      {"a page that does not decode",
       {Reply::json(200, R"({"entries":[]})")},
       10000, 100, false, 0, std::nullopt, {base + "100"}, ""},
  };
  for (const auto& c : cases) {
    // A new fake for each case, because a reply left over from one, such as the unused second page
    // after an empty marker, could otherwise answer the next.
    FakeBox fresh;
    Capture::get().clear();
    const std::string path = c.root ? "/2.0/folders/0/items" : "/2.0/folders/5/items";
    for (const auto& r : c.replies) fresh.script("GET", path, r);
    // Settings are filled in by hand, since client() aims at the fixture's own box.
    ClientSettings s;
    s.api_base = fresh.base_url() + "/2.0";
    s.upload_base = fresh.base_url() + "/api/2.0";
    s.redirect_to_http = true;
    s.max_pages = c.max_pages;
    auto folder = BoxClient::with_settings("tok", s).folder();
    auto got = c.root ? run(folder.list_all_root_items(c.limit)) : run(folder.list_all_items("5", c.limit));
    std::vector<std::string> sent;
    for (const auto& seen : fresh.journal()) sent.push_back(seen.target);
    EXPECT_EQ(sent, c.targets) << c.name;
    // This failure has neither a status nor a warning in the table, so it is told by its name;
    // renaming the row alone would make the checks below expect a success.
    const bool decode_failure = c.name == "a page that does not decode";
    if (!c.warn_reason.empty()) {
      // A listing a guard stopped fails; it never passes for a whole one.
      ASSERT_FALSE(got) << c.name;
      ASSERT_NE(got.error().invalid_response(), nullptr) << c.name;
      // Both messages carry page and item counts that follow from the table, so a change to
      // max_pages or to the pages of those rows must be made here too.
      EXPECT_EQ(got.error().display(),
                c.warn_reason == "page cap"
                    ? "invalid response: folder listing stopped: Box had not sent the last page after 2 pages (2 "
                      "items read)"
                    : "invalid response: folder listing stopped: Box sent a page marker again after 3 pages (3 "
                      "items read), so the listing would never end")
          << c.name;
    } else if (c.api || decode_failure) {
      ASSERT_FALSE(got) << c.name;
      if (c.api) {
        ASSERT_NE(got.error().api(), nullptr) << c.name;
        EXPECT_EQ(got.error().api()->status, *c.api);
        EXPECT_EQ(got.error().api()->code, std::optional<std::string>("boom"));
      } else {
        EXPECT_EQ(got.error().display(), "json parse error: missing field `limit` at line 1 column 14");
      }
    } else {
      ASSERT_TRUE(got) << c.name << ": " << got.error().display();
      EXPECT_EQ(got->size(), c.items) << c.name;
    }
    // A warning goes with a guard alone: a page that fails or does not decode is reported through
    // the error and logs no Warn.
    const auto warns = events_at(platform::log::Level::Warn);
    if (c.warn_reason.empty()) {
      EXPECT_TRUE(warns.empty()) << c.name;
    } else {
      ASSERT_EQ(warns.size(), 1u) << c.name;
      EXPECT_EQ(warns[0].message, "folder listing stopped by a paging guard");
      EXPECT_EQ(warns[0].target, "box_client::client::box_folder");
      EXPECT_EQ(warns[0].field("reason")->value, c.warn_reason);
    }
    // The root listing opens a span of its own with the limit as its one field, and its page spans
    // name folder 0. A list_all_items span must not appear as well, or one listing would show up
    // as two.
    if (c.root) {
      bool root_span = false;
      for (auto& sp : Capture::get().spans()) {
        EXPECT_NE(sp.name, "list_all_items");
        if (sp.name == "list_all_root_items") {
          root_span = true;
          EXPECT_EQ(sp.fields.size(), 1u);
          EXPECT_EQ(sp.field("limit")->value, "Some(7)");
        }
        if (sp.name == "list_items") {
          EXPECT_EQ(sp.field("folder_id")->value, "0");
        }
      }
      EXPECT_TRUE(root_span);
    }
  }
}

// A single page request passes its arguments on untouched, while the whole listing fills in 1000
// for an absent limit: here 0 is sent as limit=0, absent stays absent, and an empty marker is
// still sent as marker=. The query is form-encoded, so a space becomes + here but %20 in a path
// segment; é is the bytes C3 A9.
TEST_F(BoxClientTest, ListItemsSendsItsQueryAsGiven) {
  struct Case {
    std::optional<std::uint32_t> limit;
    std::optional<std::string> marker;
    std::string target;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, "/2.0/folders/5/items?usemarker=true"},
      {0, std::nullopt, "/2.0/folders/5/items?usemarker=true&limit=0"},
      {std::nullopt, "", "/2.0/folders/5/items?usemarker=true&marker="},
      {3, "a b&c=d/é", "/2.0/folders/5/items?usemarker=true&limit=3&marker=a+b%26c%3Dd%2F%C3%A9"},
  };
  // Four requests hit this one path, so the reply has to be served repeatedly.
  box.script_always("GET", "/2.0/folders/5/items", Reply::json(200, page(0, 1, R"("next")")));
  auto folder = client().folder();
  for (const auto& c : cases) {
    auto got = run(folder.list_items("5", c.limit, c.marker));
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(got->next_marker, std::optional<std::string>("next"));
    EXPECT_EQ(box.journal().back().target, c.target);
  }
}

TEST_F(BoxClientTest, HandleAccessorsLogAtDebugInTheirSpans) {
  Capture::get().clear();
  auto c = client();
  // Building the client opened a span of its own, which would make the span count below seven
  // instead of six.
  Capture::get().clear();
  (void)c.folder();
  (void)c.file();
  (void)c.file_version();
  (void)c.search();
  (void)c.upload();
  (void)c.user();
  // Compared with the events and spans by position, so this table must keep the order of the calls
  // above.
  const std::pair<std::string, std::string> expected[] = {
      {"folder", "creating BoxFolder handle"},         {"file", "creating BoxFile handle"},
      {"file_version", "creating BoxFileVersion handle"}, {"search", "creating BoxSearch handle"},
      {"upload", "creating BoxUpload handle"},         {"user", "creating BoxUser handle"},
  };
  const auto events = Capture::get().events();
  const auto spans = Capture::get().spans();
  ASSERT_EQ(events.size(), 6u);
  ASSERT_EQ(spans.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(events[i].level, platform::log::Level::Debug);
    EXPECT_EQ(events[i].target, "box_client::client");
    EXPECT_EQ(events[i].message, expected[i].second);
    EXPECT_TRUE(events[i].fields.empty());
    EXPECT_EQ(events[i].span, expected[i].first);
    EXPECT_EQ(spans[i].name, expected[i].first);
    EXPECT_EQ(spans[i].level, platform::log::Level::Info);
    EXPECT_TRUE(spans[i].fields.empty());
  }
  // The server's default filter drops them.
  EXPECT_FALSE(platform::log::Filter::default_filter().enabled(platform::log::Level::Debug, "box_client::client"));

  Capture::get().clear();
  // client() goes through with_settings, yet the span bears the name of the other factory. Two
  // fields, both of them base addresses, also means that the token is not one.
  auto made = client();
  const auto made_spans = Capture::get().spans();
  ASSERT_EQ(made_spans.size(), 1u);
  EXPECT_EQ(made_spans[0].name, "new_with_access_token");
  EXPECT_EQ(made_spans[0].field("api_base")->value, box.base_url() + "/2.0");
  EXPECT_EQ(made_spans[0].field("upload_base")->value, box.base_url() + "/api/2.0");
  EXPECT_EQ(made_spans[0].fields.size(), 2u);
}

// The redirect leads to the fake's second listener, which is another origin, so the follow-up
// request must arrive there without the Authorization header. The caller notices nothing of this
// and gets the item from the final reply.
TEST_F(BoxClientTest, RedirectsDropTheTokenOnAnotherOrigin) {
  box.script("GET", "/2.0/folders/5", Reply::redirect(302, box.base_url(1) + "/elsewhere/5"));
  box.script("GET", "/elsewhere/5", Reply::json(200, item("5")), 1);
  box.script_always("GET", "/2.0/folders/loop", Reply::redirect(302, "/2.0/folders/loop"));
  auto folder = client().folder();
  auto moved = run(folder.get_folder("5"));
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(moved->id, "5");
  const auto seen = box.journal();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].listener, 1);
  EXPECT_EQ(seen[1].header("Authorization"), std::nullopt);

  auto looping = run(folder.get_folder("loop"));
  ASSERT_FALSE(looping);
  EXPECT_EQ(looping.error().kind(), BoxClientError::Kind::Http);
  EXPECT_EQ(looping.error().display(), "http error: Maximum (10) redirects followed");
  // Two requests from the first part, then the original one and the ten redirects that may be
  // followed: 2 + 1 + 10 = 13. The redirect after those fails without another request.
  EXPECT_EQ(box.journal().size(), 2u + 11u);

  // With the real Box addresses only https redirects are followed.
  ClientSettings strict;
  // redirect_to_http keeps its default of false here; that is the difference from client(), whose
  // folder handle followed the same redirect above.
  strict.api_base = box.base_url() + "/2.0";
  strict.upload_base = strict.api_base;
  auto https_only = BoxClient::with_settings("tok", strict).folder();
  box.script("GET", "/2.0/folders/5", Reply::redirect(302, box.base_url(1) + "/elsewhere/5"));
  auto refused = run(https_only.get_folder("5"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), BoxClientError::Kind::Http);
}

// A control character could break up the header line, so a token holding one is refused before a
// connection is opened, which the accepted count of 0 confirms. Tab is the exception and goes
// through.
TEST_F(BoxClientTest, BadTokensAndOversizedRepliesFailWithHttp) {
  box.script_always("GET", "/2.0/folders/5", Reply::json(200, item("5")));
  // The explicit length keeps the NUL inside the string, where a plain literal would end at it.
  const std::string bad_tokens[] = {"tok\r\nX-Evil: 1", "tok\n", std::string("t\0k", 3), "t\x7fk", "t\x01k"};
  for (const auto& token : bad_tokens) {
    auto got = run(client(token).folder().get_folder("5"));
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind(), BoxClientError::Kind::Http);
    EXPECT_EQ(got.error().display(), "http error: invalid value for header Authorization");
  }
  EXPECT_EQ(box.connections_accepted(), 0u);
  EXPECT_TRUE(run(client("t\tk").folder().get_folder("5")));  // a tab is allowed

  // The cap is inclusive: a body of exactly max_body bytes passes, and with a cap one byte lower
  // the same body fails, the message naming the cap.
  const std::size_t size = item("5").size();
  auto exact = run(client("tok", size).folder().get_folder("5"));
  EXPECT_TRUE(exact);
  auto over = run(client("tok", size - 1).folder().get_folder("5"));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().display(), "http error: reply body exceeds " + std::to_string(size - 1) + " bytes");
}

// A 401 becomes an Api error like other failure statuses. When the fake sends a Box error body,
// code and message come from it; with an empty body there is no code and the message is the empty
// text.
TEST_F(BoxClientTest, TokenGate) {
  box.script_always("GET", "/2.0/folders/5", Reply::json(200, item("5")));
  struct Case {
    bool box_body;
    std::string token;
    std::string display;
  };
  const Case cases[] = {
      {true, "right", ""},
      {true, "wrong", R"(api error: status=401, code=Some("unauthorized"), message=Some("Unauthorized"))"},
      {false, "wrong", R"(api error: status=401, code=None, message=Some(""))"},
  };
  for (const auto& c : cases) {
    // Set again in each round, because box_body decides which kind of refusal the fake sends.
    box.require_token("right", c.box_body);
    auto got = run(client(c.token).folder().get_folder("5"));
    if (c.display.empty()) {
      EXPECT_TRUE(got);
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().api()->status, 401);
      EXPECT_EQ(got.error().display(), c.display);
    }
  }
}

TEST_F(BoxClientTest, HandlesShareOnePoolAndOutliveTheirClient) {
  box.script_always("GET", "/2.0/folders/5", Reply::json(200, item("5")));
  std::optional<BoxClient> c = client();
  auto a = c->folder();
  auto b = c->folder();
  // From here on only the copies inside a and b keep the HTTP client and its pool alive.
  c.reset();
  auto one = run(a.get_folder("5"));
  auto two = run(b.get_folder("5"));
  EXPECT_TRUE(one);
  EXPECT_TRUE(two);
  // Two handles and two requests one after another used one connection, so the second took it over
  // from the first. This is checked before the parallel part, where requests in flight together
  // may need more.
  EXPECT_EQ(box.connections_accepted(), 1u);

  // Used at once from several coroutines.
  std::vector<std::future<BoxResult<BoxItemEntry>>> futures;
  for (int i = 0; i < 6; ++i) {
    futures.push_back(asio::co_spawn(rt.context(), (i % 2 ? a : b).get_folder("5"), asio::use_future));
  }
  // get() waits for the operation and rethrows what it threw, so a and b stay alive until the last
  // one has finished.
  for (auto& f : futures) EXPECT_TRUE(f.get());
}

// Cancels a listing during its second page and expects two things soon: the coroutine ends with
// operation_aborted, and the fake sees the connection close. The second reply is held back for 10
// s, so being done within 5 s shows that the cancellation ended the request, not the reply.
TEST_F(BoxClientTest, DroppingAListingClosesItsConnection) {
  platform::runtime::Runtime one{1};
  box.script("GET", "/2.0/folders/5/items", Reply::json(200, page(0, 2, R"("m1")")));
  Reply slow = Reply::json(200, page(2, 4, "null"));
  slow.delay = 10s;
  box.script("GET", "/2.0/folders/5/items", slow);
  asio::cancellation_signal signal;
  // The completion handler runs on the other runtime, so a promise carries its verdict back to the
  // test thread.
  std::promise<bool> aborted;
  {
    // The client and the folder handle are gone at the end of this block while the listing goes
    // on, so the operation has to own what it needs from them.
    auto folder = client().folder();
    asio::co_spawn(one.context(), folder.list_all_items("5", 2),
                   asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e, auto&&...) {
                     // Stays false when the listing succeeds or fails in another way, so only a
                     // real abort passes the test.
                     bool was = false;
                     try {
                       if (e) std::rethrow_exception(e);
                     } catch (const boost::system::system_error& err) {
                       was = err.code() == asio::error::operation_aborted;
                     } catch (...) {
                     }
                     // Reached on each path through the handler, exceptions included, so the wait
                     // below ends as soon as the operation completes.
                     aborted.set_value(was);
                   }));
  }
  // Once the second request has arrived the listing is known to be waiting for its reply; an
  // earlier signal could hit the first page instead.
  ASSERT_TRUE(box.wait_requests(2, 10s));
  const auto start = std::chrono::steady_clock::now();
  // A cancellation signal must not be used from two threads at once, so it is emitted on the
  // context that runs the coroutine instead of directly from the test thread.
  asio::post(one.context(), [&] { signal.emit(asio::cancellation_type::terminal); });
  EXPECT_TRUE(aborted.get_future().get());
  EXPECT_TRUE(box.wait_closed_by_peer(1, 5s));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace box_client
