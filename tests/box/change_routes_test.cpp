// The Box routes that change the account, end to end against the fake Box:
// rename and move, folder creation, deletion, locks and shared links. The
// server logs at debug level, so the test also sees that no password is
// ever written.
#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <memory>
#include <optional>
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

// Distinctive enough to be searched for in the whole server log. It is spliced unescaped into JSON
// literals below, so it must not contain quotes or backslashes.
constexpr std::string_view kPassword = "pw-Zq7-secret";
// The access token "new" is the one the tests pass to require_token, so a request sent with the
// refreshed token is accepted.
constexpr std::string_view kTokenReply =
    R"({"access_token":"new","refresh_token":"r2","expires_in":3600,"token_type":"bearer"})";
// These lines mirror kTokenReply field by field and are compared as a whole vector, so their order
// counts too. Change both constants together.
const std::vector<std::string> kNewTokenHeaders = {"x-box-new-access-token: new", "x-box-new-refresh-token: r2",
                                                   "x-box-new-expires-in: 3600"};
// The fixed end of the 400 text; the test puts the refused value in front of it.
constexpr std::string_view kInvalidAccessEnd = ". Expected one of: open, company, collaborators";

class ChangeRoutesTest : public box_test::SuiteWithServer<ChangeRoutesTest> {
 protected:
  // The debug log is read for secrets.
 public:
  // At a quieter level the search for the password would prove little, because the detailed lines
  // would be missing from the log.
  static std::map<std::string, std::string> server_env() { return {{"NIMA_SERVER_LOG", "debug"}}; }

 protected:
  // Tests that loop over cases call fresh() again for each one, so that no script or journal entry
  // carries over.
  void SetUp() override { fresh(); }

  // A clean fake: file 7 and folder 5 exist, folders can be created.
  void fresh() {
    // Clearing comes first, since it would also drop whatever was scripted before it. For the same
    // reason a test scripts its own failures after fresh(), not before.
    box().clear();
    api_ = std::make_unique<BoxApi>(box());
    api_->file("7", fake_box::file_json("7", "a.txt"));
    api_->folder("5", fake_box::folder_json("5", "d"));
    api_->folder_creation();
    // The last argument picks listener 1, the token endpoint, which token_requests() counts. A
    // refresh therefore succeeds whenever the server tries one, and a test that expects none has
    // to check the count.
    box().script_always("POST", "/oauth2/token", Reply::json(200, std::string(kTokenReply)), 1);
  }


  // Credentials plus a refresh token. expires_in is in seconds from now and is sent as an absolute
  // Unix time: at time 1000, a value of 30 gives "1030". Left out, the server knows no expiry and
  // refreshes only after a 401; with a small value it refreshes before calling Box.
  static std::vector<std::string> refreshable(std::optional<long> expires_in = std::nullopt) {
    auto headers = box_test::credentials();
    headers.push_back("X-Box-Refresh-Token: r1");
    if (expires_in) headers.push_back("X-Box-Token-Expires-At: " + std::to_string(std::time(nullptr) + *expires_in));
    return headers;
  }

  // A request; with a body it is sent as JSON.
  Response send(const std::string& method, const std::string& path, std::optional<std::string> body = std::nullopt,
                std::vector<std::string> headers = box_test::credentials()) {
    // Without a body there is no Content-Type header either, as for the DELETE routes. An empty
    // string still counts as a body here; only nullopt means none.
    if (body) headers.push_back("Content-Type: application/json");
    return box_test::send(server(), method, path, std::move(headers), body.value_or(""));
  }

  // What reached the REST listener: method, target and body of each request.
  std::vector<std::string> seen() {
    std::vector<std::string> out;
    for (const auto& s : box().journal()) {
      // Only listener 0 is the REST side; token requests are left out. An entry reads like PUT
      // /2.0/files/7 {"name":"b"}, and without a body it ends after the target, with no trailing
      // space.
      if (s.listener == 0) out.push_back(s.method + " " + s.target + (s.body.empty() ? "" : " " + s.body));
    }
    return out;
  }
  std::size_t token_requests() {
    std::size_t n = 0;
    // The comparison adds 1 for a request to the token listener and 0 for others.
    for (const auto& s : box().journal()) n += s.listener == 1;
    return n;
  }

  std::unique_ptr<BoxApi> api_;
};


// The reply's status and entry id, or its message.
struct Outcome {
  // "success" or "error" as the server sent it, or "not json", which outcome_of() makes up itself.
  std::string status;
  std::string detail;  // entry id, or message
};
Outcome outcome_of(const Response& r) {
  // With exceptions off, a body that does not parse becomes a discarded value, which is not an
  // object. The raw text then ends up in the detail, so a failed expectation shows what the server
  // really sent.
  const Json body = Json::parse(r.body, nullptr, false);
  if (!body.is_object()) return {"not json", r.body};
  if (body["status"] == "success") {
    // A success without an entry object, such as the reply to a deletion, gives an empty detail.
    return {"success", body.contains("entry") && body["entry"].is_object() ? body["entry"]["id"].get<std::string>() : ""};
  }
  return {body["status"].get<std::string>(), body["message"].is_string() ? body["message"].get<std::string>() : ""};
}

TEST_F(ChangeRoutesTest, RenameAndMove) {
  struct Case {
    std::string request;
    std::string box_body;  // empty: no change, the item is read
  };
  // Null means the same as a missing field and unknown fields are ignored, so the second case
  // changes nothing. An empty name is still a value and is passed on. The array form is
  // positional: name first, then parent_id. parent_id becomes a nested parent object for Box.
  const Case cases[] = {
      {"{}", ""},
      {R"({"name":null,"parent_id":null,"other":1})", ""},
      {R"({"name":"b.txt"})", R"({"name":"b.txt"})"},
      {R"({"name":"n","parent_id":"9"})", R"({"name":"n","parent":{"id":"9"}})"},
      {R"({"parent_id":"9"})", R"({"parent":{"id":"9"}})"},
      {R"({"name":""})", R"({"name":""})"},
      {R"(["n","9"])", R"({"name":"n","parent":{"id":"9"}})"},
  };
  // Files and folders take the same bodies, so both routes run through one table.
  for (const auto& [route, box_path, id] : {std::tuple{"/box/files/7", "/2.0/files/7", "7"},
                                            std::tuple{"/box/folders/5", "/2.0/folders/5", "5"}}) {
    for (const auto& c : cases) {
      fresh();
      const Response r = send("PUT", route, c.request);
      EXPECT_EQ(r.status, 200) << route << " " << c.request;
      const Outcome o = outcome_of(r);
      EXPECT_EQ(o.status, "success") << route << " " << c.request << ": " << r.body;
      EXPECT_EQ(o.detail, id);
      // For the file route, an empty box_body expects "GET /2.0/files/7", and {"name":"b.txt"}
      // expects "PUT /2.0/files/7" followed by that body.
      const std::string expected = c.box_body.empty() ? "GET " + std::string(box_path)
                                                      : "PUT " + std::string(box_path) + " " + c.box_body;
      // Comparing the whole list also proves that exactly one request was made: no read before or
      // after the change.
      EXPECT_EQ(seen(), std::vector<std::string>{expected}) << route << " " << c.request;
    }
  }
  // The reply carries the item as Box has it after the change.
  fresh();
  const Json moved = Json::parse(send("PUT", "/box/files/7", R"({"name":"b.txt","parent_id":"9"})").body);
  EXPECT_EQ(moved["entry"]["name"], "b.txt");
  EXPECT_EQ(moved["entry"]["parent"]["id"], "9");
}

TEST_F(ChangeRoutesTest, CreateFolder) {
  // The unknown field x must not reach Box, which the exact body expected below confirms.
  const Response r = send("POST", "/box/folders", R"({"name":"d","parent_id":"0","x":[]})");
  const Json body = Json::parse(r.body);
  EXPECT_EQ(body["status"], "success") << r.body;
  EXPECT_EQ(body["entry"]["id"], "100");
  EXPECT_EQ(body["entry"]["name"], "d");
  EXPECT_EQ(body["entry"]["parent"]["id"], "0");
  EXPECT_EQ(seen(), std::vector<std::string>{R"(POST /2.0/folders {"name":"d","parent":{"id":"0"}})"});

  // Refused bodies: no Box call, and no credentials needed for the refusal.
  struct Refused {
    std::string request;
    std::string text;
  };
  // Both fields are required here, so a null name is refused, whereas a rename treats it as
  // absent. The id must be a string: the number 0 is not converted.
  const Refused refused[] = {
      {R"({"parent_id":"0"})", "missing field `name`"},
      {R"({"name":null,"parent_id":"0"})", "name"},
      {R"({"name":"d"})", "missing field `parent_id`"},
      {R"({"name":"d","parent_id":0})", "parent_id"},
  };
  for (const auto& c : refused) {
    fresh();
    // The explicit {} replaces the default credentials with no headers at all. Getting 422 and not
    // 401 shows that the body is read before the credentials are checked.
    const Response no = send("POST", "/box/folders", c.request, {});
    EXPECT_EQ(no.status, 422) << c.request << ": " << no.body;
    EXPECT_NE(no.body.find(c.text), std::string::npos) << no.body;
    EXPECT_TRUE(seen().empty()) << c.request;
  }

  fresh();
  // This overrides the folder creation that fresh() set up, so Box reports a name conflict.
  box().script("POST", "/2.0/folders",
               fake_box::box_error(409, "item_name_in_use", "Item with the same name already exists"));
  // The raw text is compared, which pins the key order, the null entry and the escaping. The
  // backslashes are part of the JSON. The second literal needs the delimiter j because its text
  // contains a parenthesis followed by a quote, which would end a plain raw string.
  EXPECT_EQ(send("POST", "/box/folders", R"({"name":"d","parent_id":"0"})").body,
            R"({"status":"error","entry":null,"message":"Failed to create folder: api error: status=409, )"
            R"j(code=Some(\"item_name_in_use\"), message=Some(\"Item with the same name already exists\")"})j");
}

TEST_F(ChangeRoutesTest, Delete) {
  struct Case {
    std::string route;
    std::vector<std::string> headers;
    std::vector<std::string> box;  // what Box receives
    std::string body;
  };
  const auto creds = box_test::credentials();
  // recursive=false sends the same request as no parameter, and other parameters are dropped. %74
  // is a percent-encoded t, so that value is decoded to true before it is compared. Nothing is set
  // up for id 8, so the fake answers with its own 404, which comes back as an error inside a 200
  // reply.
  const Case cases[] = {
      {"/box/files/7", creds, {"DELETE /2.0/files/7"}, R"({"status":"success","message":null})"},
      {"/box/folders/5", creds, {"DELETE /2.0/folders/5"}, R"({"status":"success","message":null})"},
      {"/box/folders/5?recursive=false", creds, {"DELETE /2.0/folders/5"}, R"({"status":"success","message":null})"},
      {"/box/folders/5?recursive=true&x=y", creds, {"DELETE /2.0/folders/5?recursive=true"},
       R"({"status":"success","message":null})"},
      {"/box/folders/5?recursive=%74rue", creds, {"DELETE /2.0/folders/5?recursive=true"},
       R"({"status":"success","message":null})"},
      {"/box/files/8", creds, {"DELETE /2.0/files/8"},
       R"j({"status":"error","message":"Failed to delete file: api error: status=404, code=Some(\"not_found\"), message=Some(\"nothing scripted\")"})j"},
      {"/box/folders/8", creds, {"DELETE /2.0/folders/8"},
       R"j({"status":"error","message":"Failed to delete folder: api error: status=404, code=Some(\"not_found\"), message=Some(\"nothing scripted\")"})j"},
  };
  for (const auto& c : cases) {
    fresh();
    const Response r = send("DELETE", c.route, std::nullopt, c.headers);
    EXPECT_EQ(r.status, 200) << c.route;
    EXPECT_EQ(r.body, c.body) << c.route;
    EXPECT_EQ(seen(), c.box) << c.route;
  }

  // A query that does not read: 400, even without credentials.
  for (const char* query : {"?recursive=1", "?recursive=TRUE", "?recursive=", "?recursive=true&recursive=true"}) {
    fresh();
    const Response r = send("DELETE", std::string("/box/folders/5") + query, std::nullopt, {});
    EXPECT_EQ(r.status, 400) << query;
    // Only the start is compared; the reason that follows differs between a bad value and a
    // repeated parameter.
    EXPECT_TRUE(r.body.starts_with("Failed to deserialize query string: ")) << query << ": " << r.body;
    EXPECT_TRUE(seen().empty()) << query;
  }

}

TEST_F(ChangeRoutesTest, Lock) {
  struct Case {
    std::string method;
    std::optional<std::string> request;
    std::string box_body;
  };
  // Locking is a PUT on the file with a lock object, unlocking the same PUT with null. The access
  // is "lock" whatever the client sends for it. Null options are left out, but an empty string and
  // false are values and are passed on. The array form is positional: expires_at, then
  // is_download_prevented.
  const Case cases[] = {
      {"POST", "{}", R"({"lock":{"access":"lock"}})"},
      {"POST", R"({"expires_at":null,"is_download_prevented":null,"access":"x"})", R"({"lock":{"access":"lock"}})"},
      {"POST", R"({"expires_at":"","is_download_prevented":false})",
       R"({"lock":{"access":"lock","expires_at":"","is_download_prevented":false}})"},
      {"POST", R"(["2030-01-01T00:00:00Z",true])",
       R"({"lock":{"access":"lock","expires_at":"2030-01-01T00:00:00Z","is_download_prevented":true}})"},
      {"DELETE", std::nullopt, R"({"lock":null})"},
  };
  for (const auto& c : cases) {
    fresh();
    const Response r = send(c.method, "/box/files/7/lock", c.request);
    const Outcome o = outcome_of(r);
    EXPECT_EQ(o.status, "success") << c.method << " " << c.request.value_or("") << ": " << r.body;
    EXPECT_EQ(seen(), std::vector<std::string>{"PUT /2.0/files/7 " + c.box_body});
  }
  fresh();
  // The table above checks what Box receives; this checks that the reply shows the lock as the
  // fake stored it.
  const Json locked = Json::parse(send("POST", "/box/files/7/lock", R"({"is_download_prevented":true})").body);
  EXPECT_EQ(locked["entry"]["lock"]["is_download_prevented"], true);

  for (const char* bad : {R"({"expires_at":5})", R"({"is_download_prevented":"true"})"}) {
    fresh();
    // As for folder creation, a field of the wrong type is refused before the missing credentials
    // are noticed.
    const Response r = send("POST", "/box/files/7/lock", bad, {});
    EXPECT_EQ(r.status, 422) << bad;
    EXPECT_TRUE(seen().empty()) << bad;
  }
  for (const auto& [method, prefix] : {std::pair{"POST", "Failed to lock file: "}, std::pair{"DELETE", "Failed to unlock file: "}}) {
    fresh();
    box().script("PUT", "/2.0/files/7", fake_box::box_error(404, "not_found", "Not Found"));
    // The method is a char pointer here, so it is turned into a string to compare text and not
    // addresses. Only the POST carries a body.
    const Response r = send(method, "/box/files/7/lock", std::string(method) == "POST" ? std::optional<std::string>("{}") : std::nullopt);
    // outcome_of() has already parsed the JSON, so the quotes appear without the backslashes seen
    // in comparisons of raw bodies.
    EXPECT_EQ(outcome_of(r).detail,
              std::string(prefix) + R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))");
  }
}

TEST_F(ChangeRoutesTest, SharedLink) {
  // The access level is checked after the credentials, before any refresh.
  for (const char* access : {"Open", "", " open", "public"}) {
    fresh();
    const std::string request = Json{{"access", access}}.dump();
    // A token with 10 seconds left would be refreshed before the Box call. The empty journal below
    // therefore shows that the level is refused before that refresh.
    const Response r = send("PUT", "/box/files/7/shared-link", request, refreshable(10));
    EXPECT_EQ(r.status, 400) << access;
    EXPECT_EQ(r.content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(r.body, "Invalid shared link access: " + std::string(access) + std::string(kInvalidAccessEnd));
    EXPECT_TRUE(box().journal().empty()) << access;  // neither Box nor the token endpoint
    // The same bad level without credentials gives 401 and not 400, so the credentials are checked
    // first.
    const Response anonymous = send("PUT", "/box/files/7/shared-link", request, {});
    EXPECT_EQ(anonymous.status, 401) << access;
  }

  const std::string password(kPassword);
  struct Case {
    std::string method;
    std::optional<std::string> request;
    std::string box_body;
  };
  // The first case sends its fields in a different order from the one Box receives, which shows
  // that the body is rebuilt and not forwarded. can_download moves into a permissions object. An
  // empty request still sends an empty shared_link, while DELETE sends null. An empty password is
  // passed on, but null fields are dropped.
  const Case cases[] = {
      {"PUT", R"({"unshared_at":"2030-01-01T00:00:00Z","can_download":false,"password":")" + password + R"(","access":"open"})",
       R"({"shared_link":{"access":"open","password":")" + password +
           R"(","permissions":{"can_download":false},"unshared_at":"2030-01-01T00:00:00Z"}})"},
      {"PUT", "{}", R"({"shared_link":{}})"},
      {"PUT", R"({"access":null,"can_download":true})", R"({"shared_link":{"permissions":{"can_download":true}}})"},
      {"PUT", R"({"access":"company","password":""})", R"({"shared_link":{"access":"company","password":""}})"},
      {"PUT", R"(["collaborators",null,null,null])", R"({"shared_link":{"access":"collaborators"}})"},
      {"DELETE", std::nullopt, R"({"shared_link":null})"},
  };
  for (const auto& c : cases) {
    fresh();
    const Response r = send(c.method, "/box/files/7/shared-link", c.request);
    EXPECT_EQ(outcome_of(r).status, "success") << c.method << " " << c.request.value_or("") << ": " << r.body;
    EXPECT_EQ(seen(), std::vector<std::string>{"PUT /2.0/files/7 " + c.box_body});
  }
  fresh();
  const Json shared = Json::parse(send("PUT", "/box/files/7/shared-link", R"({"access":"company"})").body);
  EXPECT_EQ(shared["entry"]["shared_link"]["access"], "company");

  for (const auto& [method, prefix] :
       {std::pair{"PUT", "Failed to set shared link: "}, std::pair{"DELETE", "Failed to remove shared link: "}}) {
    fresh();
    box().script("PUT", "/2.0/files/7", fake_box::box_error(404, "not_found", "Not Found"));
    const bool put = std::string(method) == "PUT";
    const Response r = send(method, "/box/files/7/shared-link", put ? std::optional<std::string>("{}") : std::nullopt);
    EXPECT_EQ(outcome_of(r).detail,
              std::string(prefix) + R"(api error: status=404, code=Some("not_found"), message=Some("Not Found"))");
  }
  fresh();
  // A field of the wrong type is refused while the body is read, ahead of the credentials. An
  // unknown access level is still a valid string, so it gets past that stage and meets the
  // credentials check first.
  EXPECT_EQ(send("PUT", "/box/files/7/shared-link", R"({"can_download":"yes"})", {}).status, 422);
  EXPECT_TRUE(seen().empty());

  // The password went to Box (first case) and nowhere else.
  EXPECT_TRUE(server().wait_for_log("creating BoxFile handle"));
  // The wait above matters: seeing a known log line first shows that the log is being captured, so
  // finding no password means more than an empty log.
  EXPECT_EQ(server().stderr_text().find(password), std::string::npos);
}

// Each change route: a Box failure, a 401 without a refresh token, missing
// credentials and a body that is not JSON, in one table.
TEST_F(ChangeRoutesTest, FailuresOfEveryRoute) {
  struct Route {
    std::string method;
    std::string path;
    std::optional<std::string> body;
    std::string box_method;
    std::string box_path;
    std::string prefix;
  };
  // The Box method and path differ from the route's own for locks and shared links, which are all
  // PUTs on the file. The script has to be set on the Box side of each pair, or the failure would
  // never be served.
  const Route routes[] = {
      {"PUT", "/box/files/7", R"({"name":"b"})", "PUT", "/2.0/files/7", "Failed to update file: "},
      {"DELETE", "/box/files/7", std::nullopt, "DELETE", "/2.0/files/7", "Failed to delete file: "},
      {"POST", "/box/files/7/lock", "{}", "PUT", "/2.0/files/7", "Failed to lock file: "},
      {"DELETE", "/box/files/7/lock", std::nullopt, "PUT", "/2.0/files/7", "Failed to unlock file: "},
      {"PUT", "/box/files/7/shared-link", "{}", "PUT", "/2.0/files/7", "Failed to set shared link: "},
      {"DELETE", "/box/files/7/shared-link", std::nullopt, "PUT", "/2.0/files/7", "Failed to remove shared link: "},
      {"POST", "/box/folders", R"({"name":"d","parent_id":"0"})", "POST", "/2.0/folders", "Failed to create folder: "},
      {"DELETE", "/box/folders/5", std::nullopt, "DELETE", "/2.0/folders/5", "Failed to delete folder: "},
      {"PUT", "/box/folders/5", R"({"name":"b"})", "PUT", "/2.0/folders/5", "Failed to update folder: "},
  };
  for (const auto& route : routes) {
    const std::string name = route.method + " " + route.path;
    // A Box 500 with its error body.
    fresh();
    box().script(route.box_method, route.box_path, fake_box::box_error(500, "internal_server_error", "Boom"));
    Response r = send(route.method, route.path, route.body);
    // A Box failure is not passed on as an HTTP status: the reply is 200 and the error is in the
    // body.
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_EQ(outcome_of(r).status, "error") << name << ": " << r.body;
    EXPECT_EQ(outcome_of(r).detail,
              route.prefix + R"(api error: status=500, code=Some("internal_server_error"), message=Some("Boom"))")
        << name;

    // A 401 without a refresh token is not retried.
    fresh();
    // The default credentials carry the token "tok", so requiring "new" makes Box refuse the first
    // call.
    box().require_token("new", true);
    r = send(route.method, route.path, route.body);
    EXPECT_TRUE(outcome_of(r).detail.starts_with(route.prefix + "api error: status=401")) << name << ": " << r.body;
    EXPECT_EQ(token_requests(), 0u) << name;
    // One Box request and no token request: without a refresh token the 401 is final.
    EXPECT_EQ(seen().size(), 1u) << name;

    // Missing credentials: 401 in plain text, nothing sent.
    fresh();
    r = send(route.method, route.path, route.body, {});
    EXPECT_EQ(r.status, 401) << name;
    // The whole journal is checked, not just seen(), so a call to the token endpoint would fail
    // this too.
    EXPECT_TRUE(box().journal().empty()) << name;

    // A body that is not JSON, where the route reads one.
    if (route.body) {
      fresh();
      r = send(route.method, route.path, std::string("{"));
      // Either status is accepted, because the point here is that the broken body is refused
      // before anything is sent.
      EXPECT_TRUE(r.status == 400 || r.status == 422) << name << ": " << r.status;
      EXPECT_TRUE(box().journal().empty()) << name;
    }
  }
  box_test::expect_no_nonce(box(), server());
}

// After a Box 401 with a refresh token: one refresh, then the same change
// again (same target, same body) with the new token, and the new tokens on
// the reply. The password of the retried shared link is still never logged.
TEST_F(ChangeRoutesTest, ARefreshAfter401RetriesTheSameChange) {
  const std::string password(kPassword);
  struct Case {
    std::string method;
    std::string path;
    std::optional<std::string> body;
    std::string box_request;  // method, target and body Box receives, twice
  };
  // Each request is written as seen() formats it. The loop expects it twice, so a retry that lost
  // its query, such as recursive=true, or its body would fail.
  const Case cases[] = {
      {"PUT", "/box/files/7", R"({"name":"b"})", R"(PUT /2.0/files/7 {"name":"b"})"},
      {"DELETE", "/box/files/7", std::nullopt, "DELETE /2.0/files/7"},
      {"POST", "/box/files/7/lock", R"({"expires_at":"t"})", R"(PUT /2.0/files/7 {"lock":{"access":"lock","expires_at":"t"}})"},
      {"DELETE", "/box/files/7/lock", std::nullopt, R"(PUT /2.0/files/7 {"lock":null})"},
      {"PUT", "/box/files/7/shared-link", R"({"access":"open","password":")" + password + R"("})",
       R"(PUT /2.0/files/7 {"shared_link":{"access":"open","password":")" + password + R"("}})"},
      {"DELETE", "/box/files/7/shared-link", std::nullopt, R"(PUT /2.0/files/7 {"shared_link":null})"},
      {"POST", "/box/folders", R"({"name":"d","parent_id":"0"})", R"(POST /2.0/folders {"name":"d","parent":{"id":"0"}})"},
      {"DELETE", "/box/folders/5?recursive=true", std::nullopt, "DELETE /2.0/folders/5?recursive=true"},
      {"PUT", "/box/folders/5", R"({"parent_id":"9"})", R"(PUT /2.0/folders/5 {"parent":{"id":"9"}})"},
  };
  for (const auto& c : cases) {
    const std::string name = c.method + " " + c.path;
    fresh();
    box().require_token("new", true);
    // No expiry is given, so nothing is refreshed in advance: the first call goes out with "tok",
    // gets a 401, and only then is the refresh token used.
    const Response r = send(c.method, c.path, c.body, refreshable());
    EXPECT_EQ(outcome_of(r).status, "success") << name << ": " << r.body;
    EXPECT_EQ(box_test::new_token_header_lines(r), kNewTokenHeaders) << name;
    EXPECT_EQ(token_requests(), 1u) << name;
    EXPECT_EQ(seen(), (std::vector<std::string>{c.box_request, c.box_request})) << name;
    std::vector<std::string> tokens;
    for (const auto& s : box().journal()) {
      // A missing header is recorded as "-", so it shows up as a mismatch in the comparison.
      if (s.listener == 0) tokens.push_back(s.header("Authorization").value_or("-"));
    }
    EXPECT_EQ(tokens, (std::vector<std::string>{"Bearer tok", "Bearer new"})) << name;
  }
  EXPECT_TRUE(server().wait_for_log("creating BoxFile handle"));
  EXPECT_EQ(server().stderr_text().find(password), std::string::npos);

  // A proactive refresh, then a Box failure: the error with the new tokens,
  // no second refresh.
  fresh();
  // This 401 is scripted for the request itself and does not depend on the token, so even the
  // refreshed token is refused.
  box().script("PUT", "/2.0/files/7", fake_box::box_error(401, "unauthorized", "Unauthorized"));
  // With 30 seconds left, the token is refreshed before the lock is sent. The 401 that follows
  // must not start a second refresh, so one token request and one Box request are expected. The
  // error reply still carries the new tokens, since otherwise the caller would never learn them.
  const Response r = send("POST", "/box/files/7/lock", std::string("{}"), refreshable(30));
  EXPECT_TRUE(outcome_of(r).detail.starts_with("Failed to lock file: api error: status=401")) << r.body;
  EXPECT_EQ(box_test::new_token_header_lines(r), kNewTokenHeaders);
  EXPECT_EQ(token_requests(), 1u);
  EXPECT_EQ(seen().size(), 1u);
}

}  // namespace
