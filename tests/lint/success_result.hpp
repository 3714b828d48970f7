// The "result" of a lint route's successful answer, for the lint route suites.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"

namespace lint_route_test {

// The "result" of `server`'s answer to `request` at `path`; an answer that is
// not 200 with status "success" fails the test (its body shown, cut at 400
// bytes).
inline nlohmann::json success_result(const nima_test::ServerProcess& server, const std::string& path,
                                     const nlohmann::json& request) {
  auto r = nima_test::post_json(server, path, request.dump());
  EXPECT_EQ(r.status, 200) << r.error << r.body.substr(0, 400);
  nlohmann::json body = nlohmann::json::parse(r.body, nullptr, false);
  EXPECT_EQ(body.value("status", ""), "success") << r.body.substr(0, 400);
  return body["result"];
}

}  // namespace lint_route_test
