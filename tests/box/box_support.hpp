// Shared pieces of the end-to-end Box route tests: the real server started
// with the Box routes and pointed at a fake Box, and requests carrying the
// nonce and the Box credentials.
//
//   fake_box::FakeBox box;
//   auto server = box_test::start_server(box);
//   auto r = box_test::send(*server, "GET", "/box/list-root-items", box_test::credentials());
//   box_test::expect_no_nonce(box, *server);   // the nonce never reaches Box
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "test-support/fake-box/fake_box.hpp"
#include "tests/harness/harness.hpp"

namespace box_test {

// The API base the server is pointed at: the fake's first listener.
inline std::string api_base(const fake_box::FakeBox& box) { return box.base_url() + "/2.0"; }
// The token endpoint: on the fake's second listener, outside its token gate.
inline std::string token_url(const fake_box::FakeBox& box) { return box.base_url(1) + "/oauth2/token"; }

// nima-server with --enable-box-integration, its Box endpoints on the fake.
inline std::unique_ptr<nima_test::ServerProcess> start_server(const fake_box::FakeBox& box,
                                                              std::map<std::string, std::string> env = {}) {
  nima_test::ServerOptions options;
  options.args = {"--enable-box-integration"};
  options.env = std::move(env);
  options.env.emplace("NIMA_BOX_API_BASE_URL", api_base(box));
  options.env.emplace("NIMA_BOX_UPLOAD_BASE_URL", box.base_url() + "/upload");
  options.env.emplace("NIMA_BOX_TOKEN_URL", token_url(box));
  return nima_test::ServerProcess::start(options);
}

// One fake Box and one server started against it for a whole test suite; the
// fake's journal and scripts are cleared before each test. `Suite` is the
// fixture deriving from it, so each suite has its own pair; a suite that
// needs more server environment declares its own public static `server_env()`.
template <class Suite>
class SuiteWithServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    box_ = std::make_unique<fake_box::FakeBox>();
    server_ = start_server(*box_, Suite::server_env());
  }
  static void TearDownTestSuite() {
    server_.reset();
    box_.reset();
  }
  void SetUp() override { box_->clear(); }

  static std::map<std::string, std::string> server_env() { return {}; }
  static fake_box::FakeBox& box() { return *box_; }
  static nima_test::ServerProcess& server() { return *server_; }

  inline static std::unique_ptr<fake_box::FakeBox> box_;
  inline static std::unique_ptr<nima_test::ServerProcess> server_;
};

// The Box credential headers: "X-Box-Authorization: Bearer <token>" and the client id and secret.
inline std::vector<std::string> credentials(const std::string& token = "tok") {
  return {"X-Box-Authorization: Bearer " + token, "X-Box-Client-Id: cid", "X-Box-Client-Secret: sec"};
}

// A request with the nonce in Authorization and `headers` after it.
inline nima_test::Response send(const nima_test::ServerProcess& server, const std::string& method,
                                const std::string& path, std::vector<std::string> headers, std::string body = {},
                                bool http2 = false) {
  nima_test::RequestOptions options;
  options.method = method;
  options.headers = {server.bearer()};
  options.headers.insert(options.headers.end(), headers.begin(), headers.end());
  options.body = std::move(body);
  options.has_body = !options.body.empty();
  options.http2 = http2;
  return nima_test::request(server.base_url() + path, options);
}

// The first value of a response header (name in any case), or empty.
inline std::string header(const nima_test::Response& r, std::string_view name) {
  for (const auto& line : r.headers) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon != name.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < colon; ++i) same = same && std::tolower(static_cast<unsigned char>(line[i])) ==
                                                               std::tolower(static_cast<unsigned char>(name[i]));
    if (!same) continue;
    std::string value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ')) value.erase(0, 1);
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return value;
  }
  return {};
}

// The names of the response's x-box-new-* headers, in order.
inline std::vector<std::string> new_token_header_lines(const nima_test::Response& r) {
  std::vector<std::string> out;
  for (std::string line : r.headers) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("x-box-new-", 0) == 0) out.push_back(lower.substr(0, lower.find(':')) + line.substr(line.find(':')));
  }
  return out;
}

// The nonce appears in no request the fake received, in no header and no body.
inline void expect_no_nonce(const fake_box::FakeBox& box, const nima_test::ServerProcess& server) {
  for (const auto& seen : box.journal()) {
    EXPECT_EQ(seen.target.find(server.nonce()), std::string::npos) << seen.target;
    EXPECT_EQ(seen.body.find(server.nonce()), std::string::npos) << seen.target;
    for (const auto& [name, value] : seen.headers) {
      EXPECT_EQ(value.find(server.nonce()), std::string::npos) << name << " of " << seen.target;
    }
  }
}

}  // namespace box_test
