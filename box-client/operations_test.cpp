// The file, folder-change, version, user and search operations against the
// loopback fake Box: what each sends, and what it makes of Box's replies.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "box-client/client.hpp"
#include "box-client/client_fixture_test.hpp"
#include "box-client/test_support.hpp"
#include "test-support/fake-box/box_api.hpp"

namespace box_client {
namespace {

using fake_box::Reply;
using testing::BoxClientTest;
using testing::item;
using testing::kUser;
using testing_log::Capture;
namespace asio = boost::asio;
using Item = BoxResult<BoxItemEntry>;

constexpr std::string_view kNotFound = R"({"type":"error","status":404,"code":"not_found","message":"Not Found"})";

// A version entry and a page of `count` of them.
std::string version(int n) {
  return R"({"id":"v)" + std::to_string(n) + R"(","type":"file_version","sha1":"s)" + std::to_string(n) + "\"}";
}
std::string versions_page(int first, int count, std::string_view total_count,
                          std::string_view order = R"({"by":"created_at","direction":"DESC"})") {
  std::string body = "{\"entries\":[";
  for (int i = 0; i < count; ++i) {
    if (i > 0) body += ',';
    body += version(first + i);
  }
  body += "],\"total_count\":" + std::string(total_count) + ",\"limit\":1000,\"offset\":0";
  if (!order.empty()) body += ",\"order\":" + std::string(order);
  body += '}';
  return body;
}

TEST_F(BoxClientTest, FileChangesSendTheirBodies) {
  struct Case {
    std::string name;
    std::function<asio::awaitable<Item>(const BoxFile&)> call;
    std::string body;
  };
  const Case cases[] = {
      {"rename", [](const BoxFile& f) { return f.update_file("7", {"b.txt", std::nullopt}); }, R"({"name":"b.txt"})"},
      {"rename and move", [](const BoxFile& f) { return f.update_file("7", {"n", "9"}); },
       R"({"name":"n","parent":{"id":"9"}})"},
      {"move", [](const BoxFile& f) { return f.update_file("7", {std::nullopt, "9"}); }, R"({"parent":{"id":"9"}})"},
      {"empty name", [](const BoxFile& f) { return f.update_file("7", {"", std::nullopt}); }, R"({"name":""})"},
      {"lock", [](const BoxFile& f) { return f.lock_file("7", std::nullopt, std::nullopt); },
       R"({"lock":{"access":"lock"}})"},
      {"lock with both", [](const BoxFile& f) { return f.lock_file("7", "", false); },
       R"({"lock":{"access":"lock","expires_at":"","is_download_prevented":false}})"},
      {"lock until", [](const BoxFile& f) { return f.lock_file("7", "2030-01-01T00:00:00Z", std::nullopt); },
       R"({"lock":{"access":"lock","expires_at":"2030-01-01T00:00:00Z"}})"},
      {"unlock", [](const BoxFile& f) { return f.unlock_file("7"); }, R"({"lock":null})"},
      {"share nothing", [](const BoxFile& f) { return f.set_shared_link("7", {}); }, R"({"shared_link":{}})"},
      {"share all",
       [](const BoxFile& f) {
         return f.set_shared_link("7", {SharedLinkAccess::Open, "2030-01-01T00:00:00Z", "p", false});
       },
       R"({"shared_link":{"access":"open","password":"p","permissions":{"can_download":false},"unshared_at":"2030-01-01T00:00:00Z"}})"},
      {"share download only",
       [](const BoxFile& f) { return f.set_shared_link("7", {std::nullopt, std::nullopt, std::nullopt, true}); },
       R"({"shared_link":{"permissions":{"can_download":true}}})"},
      {"share company, empty password",
       [](const BoxFile& f) { return f.set_shared_link("7", {SharedLinkAccess::Company, std::nullopt, "", std::nullopt}); },
       R"({"shared_link":{"access":"company","password":""}})"},
      {"share collaborators",
       [](const BoxFile& f) { return f.set_shared_link("7", {SharedLinkAccess::Collaborators, {}, {}, {}}); },
       R"({"shared_link":{"access":"collaborators"}})"},
      {"unshare", [](const BoxFile& f) { return f.remove_shared_link("7"); }, R"({"shared_link":null})"},
  };
  box.script_always("PUT", "/2.0/files/7", Reply::json(200, item("7", "file")));
  const BoxFile file = client().file();
  for (const auto& c : cases) {
    const std::size_t before = box.journal().size();
    auto got = run(c.call(file));
    ASSERT_TRUE(got) << c.name << ": " << got.error().display();
    EXPECT_EQ(got->id, "7");
    const auto seen = box.journal();
    ASSERT_EQ(seen.size(), before + 1) << c.name;
    EXPECT_EQ(seen.back().method, "PUT") << c.name;
    EXPECT_EQ(seen.back().target, "/2.0/files/7") << c.name;
    EXPECT_EQ(seen.back().body, c.body) << c.name;
    EXPECT_EQ(seen.back().header("Content-Type"), "application/json") << c.name;
  }
  // The password is no span field; the lock's options are, in debug form.
  for (const auto& s : Capture::get().spans()) {
    for (const auto& f : s.fields) EXPECT_EQ(f.value.find("\"p\""), std::string::npos) << s.name;
    if (s.name == "set_shared_link") {
      ASSERT_EQ(s.fields.size(), 1u);
      EXPECT_EQ(s.fields[0].name, "file_id");
    }
  }
  std::vector<std::string> lock_fields;
  for (const auto& s : Capture::get().spans()) {
    if (s.name != "lock_file") continue;
    std::string line;
    for (const auto& f : s.fields) line += f.name + "=" + f.value + " ";
    lock_fields.push_back(line);
  }
  EXPECT_EQ(lock_fields, (std::vector<std::string>{
                             "expires_at=None is_download_prevented=None file_id=7 ",
                             R"(expires_at=Some("") is_download_prevented=Some(false) file_id=7 )",
                             R"(expires_at=Some("2030-01-01T00:00:00Z") is_download_prevented=None file_id=7 )",
                         }));
}

TEST_F(BoxClientTest, ChangeRepliesAreJudgedLikeEveryRecord) {
  struct Case {
    Reply reply;
    std::string display;  // empty: success
  };
  const Case cases[] = {
      {Reply::json(200, item("7", "file")), ""},
      {Reply::json(404, std::string(kNotFound)), R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))"},
      {Reply::json(200, ""), "json parse error: EOF while parsing a value at line 1 column 0"},
      {Reply::json(200, "[]"), ""},
      {Reply::json(200, item("7", "file") + " x"), ""},
  };
  const BoxFile file = client().file();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    box.script("PUT", "/2.0/files/7", cases[i].reply);
    auto got = run(file.unlock_file("7"));
    if (i == 0) {
      EXPECT_TRUE(got);
      continue;
    }
    ASSERT_FALSE(got) << i;
    if (!cases[i].display.empty()) {
      EXPECT_EQ(got.error().display(), cases[i].display);
    }
    if (cases[i].reply.status == 200) {
      EXPECT_EQ(got.error().kind(), BoxClientError::Kind::Json) << i;
    }
  }
  // A failure whose body cannot be read is Http, not Api.
  Reply cut = Reply::json(500, std::string(kNotFound));
  cut.truncate_at = 5;
  box.script("PUT", "/2.0/files/7", cut);
  auto got = run(file.unlock_file("7"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind(), BoxClientError::Kind::Http);
}

TEST_F(BoxClientTest, UpdatesWithNothingToChangeReadTheItem) {
  const BoxClient c = client();
  box.script("GET", "/2.0/files/7", Reply::json(200, item("7", "file")));
  box.script("GET", "/2.0/folders/5", Reply::json(200, item("5")));
  box.script("GET", "/2.0/files/8", Reply::json(404, std::string(kNotFound)));
  auto file = run(c.file().update_file("7", {}));
  ASSERT_TRUE(file) << file.error().display();
  EXPECT_EQ(file->id, "7");
  auto folder = run(c.folder().update_folder("5", {}));
  ASSERT_TRUE(folder) << folder.error().display();
  EXPECT_EQ(folder->id, "5");
  auto missing = run(c.file().update_file("8", {}));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().api()->status, 404);
  EXPECT_EQ(targets(), (std::vector<std::string>{"/2.0/files/7", "/2.0/folders/5", "/2.0/files/8"}));
  for (const auto& seen : box.journal()) EXPECT_EQ(seen.method, "GET");
  std::vector<std::string> nesting;
  for (const auto& s : Capture::get().spans()) {
    if (s.name == "get_file" || s.name == "get_folder") nesting.push_back(s.parent + ">" + s.name);
  }
  EXPECT_EQ(nesting, (std::vector<std::string>{"update_file>get_file", "update_folder>get_folder",
                                               "update_file>get_file"}));
}

TEST_F(BoxClientTest, FolderChanges) {
  box.script("POST", "/2.0/folders", Reply::json(201, item("12")));
  box.script("POST", "/2.0/folders", Reply::json(201, item("12") + " {}"));
  box.script("POST", "/2.0/folders",
             Reply::json(409, R"({"type":"error","status":409,"code":"item_name_in_use","message":"Item with the same name already exists"})"));
  box.script_always("PUT", "/2.0/folders/5", Reply::json(200, item("5")));
  const BoxFolder folder = client().folder();

  auto made = run(folder.create_folder("d", "0"));
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(made->id, "12");
  auto trailing = run(folder.create_folder("d", "0"));
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().kind(), BoxClientError::Kind::Json);
  auto conflict = run(folder.create_folder("d", "0"));
  ASSERT_FALSE(conflict);
  EXPECT_EQ(conflict.error().display(),
            R"(api error: status=409, code=Some("item_name_in_use"), message=Some("Item with the same name already exists"))");
  auto seen = box.journal();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].body, R"({"name":"d","parent":{"id":"0"}})");
  EXPECT_EQ(seen[0].header("Content-Type"), "application/json");

  struct Case {
    BoxItemUpdate changes;
    std::string body;
  };
  const Case cases[] = {
      {{"b", std::nullopt}, R"({"name":"b"})"},
      {{std::nullopt, "9"}, R"({"parent":{"id":"9"}})"},
      {{"n", "9"}, R"({"name":"n","parent":{"id":"9"}})"},
      {{"", std::nullopt}, R"({"name":""})"},
  };
  for (const auto& c : cases) {
    auto got = run(folder.update_folder("5", c.changes));
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(box.journal().back().method, "PUT");
    EXPECT_EQ(box.journal().back().target, "/2.0/folders/5");
    EXPECT_EQ(box.journal().back().body, c.body);
  }
  const auto spans = Capture::get().spans();
  bool saw_create = false;
  for (const auto& s : spans) {
    if (s.name != "create_folder") continue;
    saw_create = true;
    ASSERT_EQ(s.fields.size(), 1u);
    EXPECT_EQ(s.fields[0].name, "parent_id");
    EXPECT_EQ(s.fields[0].value, "0");
  }
  EXPECT_TRUE(saw_create);
}

TEST_F(BoxClientTest, DeletionsJudgeTheStatusFirst) {
  // A success whose body never comes is still a success: it is not read.
  Reply no_body = Reply::json(200, std::string(200, 'x'));
  no_body.truncate_at = 0;
  Reply cut_failure = Reply::json(500, std::string(kNotFound));
  cut_failure.truncate_at = 3;
  struct Case {
    std::string name;
    bool folder;
    bool recursive;
    Reply reply;
    std::string target;
    std::string display;  // empty: success
  };
  const Case cases[] = {
      {"file 204", false, false, Reply::text(204, ""), "/2.0/files/7", ""},
      {"file 200 unread", false, false, no_body, "/2.0/files/7", ""},
      {"file 404", false, false, Reply::json(404, std::string(kNotFound)), "/2.0/files/7",
       R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))"},
      {"file failure unreadable", false, false, cut_failure, "/2.0/files/7", "http error: "},
      {"folder", true, false, Reply::text(204, ""), "/2.0/folders/5", ""},
      {"folder recursive", true, true, Reply::text(204, ""), "/2.0/folders/5?recursive=true", ""},
      {"folder 200 unread", true, true, no_body, "/2.0/folders/5?recursive=true", ""},
      {"folder 404", true, false, Reply::json(404, std::string(kNotFound)), "/2.0/folders/5",
       R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))"},
  };
  const BoxClient c = client();
  for (const auto& k : cases) {
    box.script("DELETE", k.folder ? "/2.0/folders/5" : "/2.0/files/7", k.reply);
    auto got = k.folder ? run(c.folder().delete_folder("5", k.recursive)) : run(c.file().delete_file("7"));
    EXPECT_EQ(box.journal().back().method, "DELETE") << k.name;
    EXPECT_EQ(box.journal().back().target, k.target) << k.name;
    if (k.display.empty()) {
      EXPECT_TRUE(got) << k.name << ": " << got.error().display();
    } else {
      ASSERT_FALSE(got) << k.name;
      EXPECT_TRUE(got.error().display().starts_with(k.display)) << k.name << ": " << got.error().display();
    }
  }
  for (const auto& s : Capture::get().spans()) {
    if (s.name != "delete_folder") continue;
    ASSERT_EQ(s.fields.size(), 2u);
    EXPECT_EQ(s.fields[0].name, "recursive");
    EXPECT_EQ(s.fields[1].name, "folder_id");
  }
}

// A download read to its end as one text, or the error of its start or of
// its end.
boost::asio::awaitable<BoxResult<std::string>> whole(boost::asio::awaitable<BoxResult<BoxDownload>> op) {
  auto download = co_await std::move(op);
  if (!download) co_return platform::Failure(std::move(download).error());
  std::string out;
  for (;;) {
    auto piece = co_await download->body->next();
    if (piece.error) co_return platform::Failure(BoxClientError(std::move(*piece.error)));
    if (piece.end) co_return out;
    out += piece.bytes;
  }
}

TEST_F(BoxClientTest, DownloadsReturnTheBytesAsTheyAre) {
  const std::string binary("a\0b\xff\xfe\n", 6);
  box.script("GET", "/2.0/files/7/content", Reply::text(200, binary, "application/octet-stream"));
  box.script("GET", "/2.0/files/7/content", Reply::text(200, "", "application/octet-stream"));
  box.script("GET", "/2.0/files/7/content", Reply::text(202, "later"));
  box.script("GET", "/2.0/files/7/content", Reply::json(404, std::string(kNotFound)));
  box.script("GET", "/2.0/files/7/content", Reply::redirect(302, box.base_url(1) + "/dl/7"));
  box.script("GET", "/dl/7", Reply::text(200, binary, "application/octet-stream"), 1);
  const BoxClient c = client("secret");
  const BoxFile file = c.file();
  auto bytes = run(whole(file.download_file("7")));
  ASSERT_TRUE(bytes) << bytes.error().display();
  EXPECT_EQ(*bytes, binary);
  auto empty = run(whole(file.download_file("7")));
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, "");
  auto accepted = run(whole(file.download_file("7")));
  ASSERT_TRUE(accepted);
  EXPECT_EQ(*accepted, "later");
  auto missing = run(whole(file.download_file("7")));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))");
  auto moved = run(whole(file.download_file("7")));
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(*moved, binary);
  auto seen = box.journal();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[4].header("Authorization"), "Bearer secret");
  EXPECT_EQ(seen[5].listener, 1);
  EXPECT_EQ(seen[5].header("Authorization"), std::nullopt);

  // Versions: the id form-encoded into the one query pair, empty included.
  box.script_always("GET", "/2.0/files/7/content", Reply::text(200, "old"));
  const BoxFileVersion versions = c.file_version();
  for (const auto& [id, target] : std::vector<std::pair<std::string, std::string>>{
           {"v1", "/2.0/files/7/content?version=v1"},
           {"", "/2.0/files/7/content?version="},
           {"a b&c", "/2.0/files/7/content?version=a+b%26c"}}) {
    auto old = run(whole(versions.download_file_version("7", id)));
    ASSERT_TRUE(old) << old.error().display();
    EXPECT_EQ(*old, "old");
    EXPECT_EQ(box.journal().back().target, target);
  }
  const auto debug = events_at(platform::log::Level::Debug);
  std::size_t version_events = 0;
  for (const auto& e : debug) {
    if (e.message == "download file version") {
      ++version_events;
      EXPECT_EQ(e.span, "download_file_version");
      ASSERT_NE(e.field("version_id"), nullptr);
    }
  }
  EXPECT_EQ(version_events, 3u);
}

TEST_F(BoxClientTest, DownloadsPastTheCapFailAndStopReading) {
  const std::string content(4096, 'z');
  box.script_always("GET", "/2.0/files/7/content", Reply::text(200, content));
  // The cap of other replies does not bound downloads.
  auto small_records = run(whole(client("tok", 10).file().download_file("7")));
  ASSERT_TRUE(small_records) << small_records.error().display();
  EXPECT_EQ(small_records->size(), content.size());

  const BoxClient exact = client("tok", platform::http_client::kDefaultMaxBodyBytes, 10000, content.size());
  EXPECT_TRUE(run(whole(exact.file().download_file("7"))));
  const std::size_t before = box.connections_accepted();
  const BoxClient capped = client("tok", platform::http_client::kDefaultMaxBodyBytes, 10000, content.size() - 1);
  for (int i = 0; i < 2; ++i) {
    auto over = i == 0 ? run(whole(capped.file().download_file("7"))) : run(whole(capped.file_version().download_file_version("7", "v")));
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error().kind(), BoxClientError::Kind::Http);
    EXPECT_EQ(over.error().display(), "http error: download exceeds 4095 bytes");
  }
  // Each refused download dropped its connection rather than reading on.
  EXPECT_EQ(box.connections_accepted(), before + 2);
}

TEST_F(BoxClientTest, VersionPagesAndTheirQuery) {
  box.script_always("GET", "/2.0/files/7/versions", Reply::json(200, versions_page(1, 2, "2")));
  const BoxFileVersion v = client().file_version();
  auto none = run(v.list_file_versions("7", std::nullopt, std::nullopt));
  ASSERT_TRUE(none) << none.error().display();
  EXPECT_EQ(none->entries.size(), 2u);
  EXPECT_EQ(none->total_count, 2u);
  ASSERT_TRUE(run(v.list_file_versions("7", 5, 0)));
  ASSERT_TRUE(run(v.list_file_versions("7", std::nullopt, 3)));
  EXPECT_EQ(targets(), (std::vector<std::string>{"/2.0/files/7/versions", "/2.0/files/7/versions?limit=5&offset=0",
                                                 "/2.0/files/7/versions?offset=3"}));
  std::vector<std::string> fields;
  for (const auto& e : events_at(platform::log::Level::Debug)) {
    if (e.message != "fetch file versions") continue;
    std::string line;
    for (const auto& f : e.fields) line += f.name + "=" + f.value + " ";
    fields.push_back(line);
  }
  EXPECT_EQ(fields, (std::vector<std::string>{"file_id=7 limit=None offset=None ",
                                              "file_id=7 limit=Some(5) offset=Some(0) ",
                                              "file_id=7 limit=None offset=Some(3) "}));
}

TEST_F(BoxClientTest, WholeVersionHistories) {
  constexpr std::string_view kMax = "18446744073709551615";
  struct Case {
    std::string name;
    std::optional<std::uint32_t> limit;
    std::vector<Reply> pages;
    std::uint32_t max_pages;
    std::vector<std::string> targets;
    std::size_t entries;
    std::uint64_t total_count;
    std::string warn_reason;  // empty: no WARN
    std::string display;      // empty: success
  };
  auto ok = [](int first, int count, std::string_view total) { return Reply::json(200, versions_page(first, count, total)); };
  const std::string q = "/2.0/files/7/versions?limit=1000&offset=";
  const Case cases[] = {
      {"empty history", std::nullopt, {ok(0, 0, "0")}, 10000, {q + "0"}, 0, 0, "", ""},
      {"exactly one page", std::nullopt, {ok(0, 1000, "1000")}, 10000, {q + "0"}, 1000, 1000, "", ""},
      {"one more", std::nullopt, {ok(0, 1000, "1001"), ok(1000, 1, "1001")}, 10000, {q + "0", q + "1000"}, 1001, 1001, "", ""},
      {"2500", std::nullopt, {ok(0, 1000, "2500"), ok(1000, 1000, "2500"), ok(2000, 500, "2500")}, 10000,
       {q + "0", q + "1000", q + "2000"}, 2500, 2500, "", ""},
      {"short and empty pages go on", std::nullopt, {ok(0, 3, "2500"), ok(3, 0, "2500"), ok(3, 2, "2500")}, 10000,
       {q + "0", q + "1000", q + "2000"}, 5, 2500, "", ""},
      {"the last total_count decides", std::nullopt, {ok(0, 1000, "5000"), ok(1000, 1, "1500")}, 10000,
       {q + "0", q + "1000"}, 1001, 1500, "", ""},
      {"a limit of its own", 2, {ok(0, 2, "3"), ok(2, 1, "3")}, 10000,
       {"/2.0/files/7/versions?limit=2&offset=0", "/2.0/files/7/versions?limit=2&offset=2"}, 3, 3, "", ""},
      {"a limit of 0 means 1000", 0, {ok(0, 1, "1")}, 10000, {q + "0"}, 1, 1, "", ""},
      {"an endless total_count stops at the page cap", std::nullopt, {ok(0, 1, kMax), ok(1, 1, kMax), ok(2, 1, kMax)},
       3, {q + "0", q + "1000", q + "2000"}, 0, 0, "page cap",
       "invalid response: version listing stopped: Box's total_count 18446744073709551615 was not reached after 3 "
       "pages (3 versions read)"},
      {"a failing second page fails it all", std::nullopt,
       {ok(0, 1000, "2000"),
        Reply::json(401, R"({"type":"error","status":401,"code":"unauthorized","message":"Unauthorized"})")},
       10000, {q + "0", q + "1000"}, 0, 0, "",
       R"(api error: status=401, code=Some("unauthorized"), message=Some("Unauthorized"))"},
  };
  for (const auto& c : cases) {
    box.clear();
    Capture::get().clear();
    for (const auto& p : c.pages) box.script("GET", "/2.0/files/7/versions", p);
    auto got = run(client("tok", platform::http_client::kDefaultMaxBodyBytes, c.max_pages)
                       .file_version()
                       .list_all_file_versions("7", c.limit));
    EXPECT_EQ(targets(), c.targets) << c.name;
    std::vector<std::string> reasons;
    for (const auto& e : events_at(platform::log::Level::Warn)) {
      EXPECT_EQ(e.message, "version listing stopped by a paging guard");
      EXPECT_EQ(e.span, "list_all_file_versions");
      reasons.push_back(e.field("reason") != nullptr ? e.field("reason")->value : "?");
    }
    EXPECT_EQ(reasons, c.warn_reason.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warn_reason})
        << c.name;
    if (!c.display.empty()) {
      ASSERT_FALSE(got) << c.name;
      EXPECT_EQ(got.error().display(), c.display) << c.name;
      continue;
    }
    ASSERT_TRUE(got) << c.name << ": " << got.error().display();
    EXPECT_EQ(got->entries.size(), c.entries) << c.name;
    EXPECT_EQ(got->total_count, c.total_count) << c.name;
    ASSERT_TRUE(got->order.has_value()) << c.name;
    if (!got->entries.empty()) {
      EXPECT_EQ(got->entries.front().id, "v0") << c.name;
    }
  }
}

TEST_F(BoxClientTest, CurrentUser) {
  struct Case {
    std::string body;
    std::string display;  // empty: success
  };
  const Case cases[] = {
      {std::string(kUser), ""},
      {R"({"id":"1","type":"user"} )" "\r\n\t", ""},
      {R"({"id":"1","type":"user"} x)", "json parse error: trailing characters at line 1 column 26"},
      {R"({"type":"user"})", "json parse error: missing field `id` at line 1 column 15"},
  };
  const BoxUserHandle user = client().user();
  for (const auto& c : cases) {
    box.script("GET", "/2.0/users/me", Reply::json(200, c.body));
    auto got = run(user.get_me());
    EXPECT_EQ(box.journal().back().target, "/2.0/users/me");
    if (c.display.empty()) {
      ASSERT_TRUE(got) << c.body << ": " << got.error().display();
      continue;
    }
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().display(), c.display);
  }
  box.script("GET", "/2.0/users/me", Reply::json(200, R"({"id":"1","type":"user","x":1})"));
  auto bare = run(user.get_me());
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->name, std::nullopt);
  EXPECT_EQ(bare->avatar_url, std::nullopt);
  EXPECT_EQ(bare->extra.size(), 1u);
}

TEST(BoxSearchRequestTest, QueryPairs) {
  using Pairs = platform::url::QueryPairs;
  struct Case {
    std::string name;
    std::function<void(BoxSearchRequest&)> set;
    Pairs pairs;
  };
  const Case cases[] = {
      {"nothing", [](BoxSearchRequest&) {}, {}},
      {"empty query", [](BoxSearchRequest& r) { r.query = ""; }, {{"query", ""}}},
      {"scope", [](BoxSearchRequest& r) { r.scope = "user_content"; }, {{"scope", "user_content"}}},
      {"empty list", [](BoxSearchRequest& r) { r.file_extensions = std::vector<std::string>{}; }, {}},
      {"extensions", [](BoxSearchRequest& r) { r.file_extensions = {{"pdf", "docx"}}; }, {{"file_extensions", "pdf,docx"}}},
      {"created from", [](BoxSearchRequest& r) { r.created_at_range = BoxSearchDateRange{"x", std::nullopt}; },
       {{"created_at_range", "x,"}}},
      {"updated to", [](BoxSearchRequest& r) { r.updated_at_range = BoxSearchDateRange{std::nullopt, "y"}; },
       {{"updated_at_range", ",y"}}},
      {"size from", [](BoxSearchRequest& r) { r.size_range = BoxSearchSizeRange{1024, std::nullopt}; },
       {{"size_range", "1024,"}}},
      {"size both", [](BoxSearchRequest& r) { r.size_range = BoxSearchSizeRange{0, 18446744073709551615u}; },
       {{"size_range", "0,18446744073709551615"}}},
      {"owners", [](BoxSearchRequest& r) { r.owner_user_ids = {{"1"}}; }, {{"owner_user_ids", "1"}}},
      {"updaters", [](BoxSearchRequest& r) { r.recent_updater_user_ids = {{"1", "2"}}; },
       {{"recent_updater_user_ids", "1,2"}}},
      {"ancestors", [](BoxSearchRequest& r) { r.ancestor_folder_ids = {{"0", "a,b"}}; },
       {{"ancestor_folder_ids", "0,a,b"}}},
      {"content types", [](BoxSearchRequest& r) { r.content_types = {{"name", "tags"}}; },
       {{"content_types", "name,tags"}}},
      {"type", [](BoxSearchRequest& r) { r.type = "file"; }, {{"type", "file"}}},
      {"trash", [](BoxSearchRequest& r) { r.trash_content = "non_trashed_only"; }, {{"trash_content", "non_trashed_only"}}},
      {"mdfilters",
       [](BoxSearchRequest& r) {
         r.mdfilters = BoxSearchMetadataFilter{"enterprise", "contract", {nlohmann::json{{"z", 1}, {"a", "b"}}, 2}};
       },
       {{"mdfilters", R"({"scope":"enterprise","template_key":"contract","filters":[{"a":"b","z":1},2]})"}}},
      {"mdfilters without filters", [](BoxSearchRequest& r) { r.mdfilters = BoxSearchMetadataFilter{"s", "t", {}}; },
       {{"mdfilters", R"({"scope":"s","template_key":"t","filters":[]})"}}},
      {"sort", [](BoxSearchRequest& r) { r.sort = "modified_at"; }, {{"sort", "modified_at"}}},
      {"direction", [](BoxSearchRequest& r) { r.direction = "ASC"; }, {{"direction", "ASC"}}},
      {"limit 0", [](BoxSearchRequest& r) { r.limit = 0; }, {{"limit", "0"}}},
      {"shared links false", [](BoxSearchRequest& r) { r.include_recent_shared_links = false; },
       {{"include_recent_shared_links", "false"}}},
      {"shared links true", [](BoxSearchRequest& r) { r.include_recent_shared_links = true; },
       {{"include_recent_shared_links", "true"}}},
      {"fields", [](BoxSearchRequest& r) { r.fields = {{"id", "name"}}; }, {{"fields", "id,name"}}},
      {"offset", [](BoxSearchRequest& r) { r.offset = 4294967295u; }, {{"offset", "4294967295"}}},
      {"deleted users", [](BoxSearchRequest& r) { r.deleted_user_ids = {{"3"}}; }, {{"deleted_user_ids", "3"}}},
      {"range without ends", [](BoxSearchRequest& r) { r.deleted_at_range = BoxSearchDateRange{}; }, {}},
      {"deleted range", [](BoxSearchRequest& r) { r.deleted_at_range = BoxSearchDateRange{"a", "b"}; },
       {{"deleted_at_range", "a,b"}}},
  };
  for (const auto& c : cases) {
    BoxSearchRequest r;
    c.set(r);
    EXPECT_EQ(r.to_query_pairs(), c.pairs) << c.name;
  }
  // Every field at once: the declared order.
  BoxSearchRequest all;
  for (const auto& c : cases) c.set(all);
  std::vector<std::string> keys;
  for (const auto& [k, v] : all.to_query_pairs()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "query", "scope", "file_extensions", "created_at_range", "updated_at_range", "size_range",
                      "owner_user_ids", "recent_updater_user_ids", "ancestor_folder_ids", "content_types", "type",
                      "trash_content", "mdfilters", "sort", "direction", "limit", "include_recent_shared_links",
                      "fields", "offset", "deleted_user_ids", "deleted_at_range"}));
}

TEST_F(BoxClientTest, SearchSendsThePairsAndReturnsThePage) {
  const std::string page =
      R"({"entries":[{"id":"1","type":"file","name":"a"},{"id":"2","type":"web_link","name":"w"}],"total_count":3,"limit":30,"offset":0,"x":true})";
  box.script_always("GET", "/2.0/search", Reply::json(200, page));
  const BoxSearch search = client().search();
  struct Case {
    std::function<void(BoxSearchRequest&)> set;
    std::string target;
  };
  const Case cases[] = {
      {[](BoxSearchRequest&) {}, "/2.0/search"},
      {[](BoxSearchRequest& r) { r.query = "contract"; r.scope = "user_content"; },
       "/2.0/search?query=contract&scope=user_content"},
      {[](BoxSearchRequest& r) { r.query = "a b"; r.offset = 20; }, "/2.0/search?query=a+b&offset=20"},
      {[](BoxSearchRequest& r) { r.file_extensions = {{"pdf", "docx"}}; }, "/2.0/search?file_extensions=pdf%2Cdocx"},
      {[](BoxSearchRequest& r) { r.mdfilters = BoxSearchMetadataFilter{"s", "t", {}}; },
       "/2.0/search?mdfilters=%7B%22scope%22%3A%22s%22%2C%22template_key%22%3A%22t%22%2C%22filters%22%3A%5B%5D%7D"},
  };
  for (const auto& c : cases) {
    BoxSearchRequest r;
    c.set(r);
    auto got = run(search.search_items(std::move(r)));
    ASSERT_TRUE(got) << got.error().display();
    EXPECT_EQ(box.journal().back().target, c.target);
    EXPECT_EQ(got->entries.size(), 2u);  // the client filters nothing
    EXPECT_EQ(got->total_count, 3u);
    EXPECT_EQ(got->extra.size(), 1u);
  }
  std::vector<std::string> spans;
  for (const auto& s : Capture::get().spans()) {
    if (s.name != "search_items") continue;
    std::string line;
    for (const auto& f : s.fields) line += f.name + "=" + f.value + " ";
    spans.push_back(line);
  }
  ASSERT_EQ(spans.size(), std::size(cases));
  EXPECT_EQ(spans[0], "query=None limit=None offset=None ");
  EXPECT_EQ(spans[2], R"(query=Some("a b") limit=None offset=Some(20) )");

  for (const char* key : {"entries", "total_count", "limit", "offset"}) {
    nlohmann::json partial = nlohmann::json::parse(page);
    partial.erase(key);
    box.script("GET", "/2.0/search", Reply::json(200, partial.dump()));
    auto got = run(search.search_items({}));
    ASSERT_FALSE(got) << key;
    EXPECT_EQ(got.error().kind(), BoxClientError::Kind::Json) << key;
    EXPECT_TRUE(got.error().display().starts_with("json parse error: missing field `" + std::string(key) + "`"))
        << got.error().display();
  }
}

TEST(BoxFileVersionFullTest, FromCurrentFile) {
  auto file = testing::decoded<BoxItemEntry>(
      R"({"id":"7","type":"file","name":"a.txt","created_at":"c","modified_at":"m","size":12,"sha1":"own","version_number":"3",)"
      R"("file_version":{"id":"v9","type":"file_version","sha1":"s9"},)"
      R"("created_by":{"id":"1","type":"user","name":"A","login":"a"},)"
      R"("modified_by":{"id":"2","type":"user","name":"B","login":"b","extra_key":[1]},)"
      R"("owned_by":{"id":"1","type":"user","name":"A","login":"a"},"item_status":"active"})");
  auto current = BoxFileVersionFull::from_current_file(file);
  ASSERT_TRUE(current.has_value());
  std::string out;
  write_json(out, *current);
  EXPECT_EQ(out,
            R"({"id":"v9","type":"file_version","sha1":"s9","name":"a.txt","size":12,"created_at":null,"modified_at":"m",)"
            R"("modified_by":{"id":"2","type":"user","name":"B","login":"b","extra_key":[1]},"trashed_at":null,"trashed_by":null,)"
            R"("restored_at":null,"restored_by":null,"purged_at":null,"uploader_display_name":null,"version_number":"3"})");
  file.file_version.reset();
  file.size.reset();
  EXPECT_FALSE(BoxFileVersionFull::from_current_file(file).has_value());
}

// The fake's stock endpoints answer the client as Box does: pages cut by
// limit and offset, changes kept and reflected, deletions forgotten.
TEST_F(BoxClientTest, StockEndpointsOfTheFakeAnswerLikeBox) {
  fake_box::BoxApi api(box);
  api.file("7", fake_box::file_json("7", "a.txt"));
  api.versions("7", 2500, /*hold_for_file=*/false);
  api.folder_creation();
  const BoxClient c = client();

  auto history = run(c.file_version().list_all_file_versions("7", std::nullopt));
  ASSERT_TRUE(history) << history.error().display();
  EXPECT_EQ(history->entries.size(), 2500u);
  EXPECT_EQ(history->entries.back().id, "v2499");
  EXPECT_EQ(history->total_count, 2500u);

  auto renamed = run(c.file().update_file("7", {"b.txt", "9"}));
  ASSERT_TRUE(renamed) << renamed.error().display();
  EXPECT_EQ(renamed->name, "b.txt");
  ASSERT_TRUE(renamed->parent.has_value());
  EXPECT_EQ(renamed->parent->id, "9");
  auto locked = run(c.file().lock_file("7", "2030-01-01T00:00:00Z", true));
  ASSERT_TRUE(locked) << locked.error().display();
  ASSERT_TRUE(locked->lock.has_value());
  EXPECT_EQ(locked->lock->expired_at, "2030-01-01T00:00:00Z");
  EXPECT_TRUE(locked->lock->is_download_prevented);
  auto shared = run(c.file().set_shared_link("7", {SharedLinkAccess::Company, std::nullopt, "p", false}));
  ASSERT_TRUE(shared) << shared.error().display();
  ASSERT_TRUE(shared->shared_link.has_value());
  EXPECT_EQ(shared->shared_link->access, "company");
  EXPECT_TRUE(shared->shared_link->is_password_enabled);
  auto unlocked = run(c.file().unlock_file("7"));
  ASSERT_TRUE(unlocked) << unlocked.error().display();
  EXPECT_FALSE(unlocked->lock.has_value());
  EXPECT_EQ(unlocked->name, "b.txt");  // earlier changes kept

  auto made = run(c.folder().create_folder("d", "0"));
  ASSERT_TRUE(made) << made.error().display();
  EXPECT_EQ(made->id, "100");
  EXPECT_EQ(made->name, "d");
  auto moved = run(c.folder().update_folder("100", {std::nullopt, "5"}));
  ASSERT_TRUE(moved) << moved.error().display();
  EXPECT_EQ(moved->parent->id, "5");
  EXPECT_TRUE(run(c.folder().delete_folder("100", true)));
  auto gone = run(c.folder().get_folder("100"));
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().api()->status, 404);

  // A queued failure is served before the stock endpoint.
  box.script("DELETE", "/2.0/files/7", fake_box::box_error(409, "conflict", "Locked"));
  auto refused = run(c.file().delete_file("7"));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display(), R"(api error: status=409, code=Some("conflict"), message=Some("Locked"))");
  EXPECT_TRUE(run(c.file().delete_file("7")));
  EXPECT_FALSE(api.record("7").has_value());
}

}  // namespace
}  // namespace box_client
