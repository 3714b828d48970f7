// The Box routes as a whole: every path and method of the route table exists
// with --enable-box-integration and none without it; the methods of one path
// are in table order; GET routes answer HEAD; a wrong method is refused
// before the nonce check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/box/box_support.hpp"
#include "test-support/fake-box/fake_box.hpp"
#include "tests/harness/harness.hpp"

namespace {

struct Row {
  std::string path;  // with its parameter filled in
  std::vector<std::string> methods;  // in registration order
};

// The Box rows of the route table, in order.
const std::vector<Row>& box_rows() {
  static const std::vector<Row> rows = {
      {"/box/get-access-token", {"POST"}},
      {"/box/refresh-access-token", {"POST"}},
      {"/box/list-root-items", {"GET"}},
      {"/box/list-folder-items/5", {"GET"}},
      {"/box/download-file/7", {"GET"}},
      {"/box/upload/preflight", {"POST"}},
      {"/box/upload", {"POST"}},
      {"/box/upload/7/preflight", {"POST"}},
      {"/box/upload/7", {"POST"}},
      {"/box/search", {"POST"}},
      {"/box/list-file-versions/7", {"GET"}},
      {"/box/files/7", {"GET", "DELETE", "PUT"}},
      {"/box/files/7/lock", {"POST", "DELETE"}},
      {"/box/files/7/shared-link", {"PUT", "DELETE"}},
      {"/box/folders", {"POST"}},
      {"/box/folders/5", {"DELETE", "PUT"}},
      {"/box/users/me", {"GET"}},
  };
  return rows;
}

// The Allow header a 405 answer gives for a row: its methods in order, HEAD
// after GET.
std::string allow_of(const Row& row) {
  std::string allow;
  for (const auto& m : row.methods) {
    if (!allow.empty()) allow += ',';
    allow += m;
    if (m == "GET") allow += ",HEAD";
  }
  return allow;
}

nima_test::Response call(const nima_test::ServerProcess& server, const std::string& method, const std::string& path,
                         bool with_nonce) {
  nima_test::RequestOptions options;
  options.method = method;
  options.has_body = false;
  if (with_nonce) options.headers.push_back(server.bearer());
  options.timeout_ms = 10000;
  return nima_test::request(server.base_url() + path, options);
}

TEST(BoxRouteTableTest, EveryRouteExistsOnlyWithTheFlag) {
  fake_box::FakeBox box;
  auto with_flag = box_test::start_server(box);
  nima_test::ServerOptions plain;
  auto without_flag = nima_test::ServerProcess::start(plain);

  std::size_t pairs = 0;
  for (const auto& row : box_rows()) {
    for (const auto& method : row.methods) {
      ++pairs;
      // No credentials: each route refuses (401, or its own early answer),
      // but it is there.
      const auto r = call(*with_flag, method, row.path, true);
      EXPECT_TRUE(r.error.empty()) << method << " " << row.path << ": " << r.error;
      EXPECT_NE(r.status, 404) << method << " " << row.path;
      EXPECT_NE(r.status, 405) << method << " " << row.path;
      EXPECT_EQ(call(*without_flag, method, row.path, true).status, 404) << method << " " << row.path;
      if (method == "GET") {
        const auto head = call(*with_flag, "HEAD", row.path, true);
        EXPECT_NE(head.status, 404) << "HEAD " << row.path;
        EXPECT_NE(head.status, 405) << "HEAD " << row.path;
      }
    }
    // A method the path lacks: 405 without the nonce, listing the path's
    // methods in table order.
    const auto wrong = call(*with_flag, "PATCH", row.path, false);
    EXPECT_EQ(wrong.status, 405) << row.path;
    EXPECT_EQ(box_test::header(wrong, "allow"), allow_of(row)) << row.path;
    EXPECT_EQ(call(*without_flag, "PATCH", row.path, false).status, 404) << row.path;
  }
  EXPECT_EQ(pairs, 22u);
  // Nothing reached Box: every request lacked the credentials or its body.
  EXPECT_TRUE(box.journal().empty());
}

}  // namespace
