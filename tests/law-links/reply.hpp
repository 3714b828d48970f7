// The paragraphs of a /tarn/parse reply, for the end-to-end tests.
#pragma once

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/harness/harness.hpp"

namespace law_links_reply {

// Posts `body` to /tarn/parse and answers the paragraphs of its one document.
// A refused request or a failed reply is a test failure and gives no
// paragraphs.
inline nlohmann::json parse_paragraphs(const nima_test::ServerProcess& server, const nlohmann::json& body) {
  auto r = nima_test::post_json(server, "/tarn/parse", body.dump());
  EXPECT_EQ(r.status, 200);
  const auto reply = nlohmann::json::parse(r.body, nullptr, false);
  if (reply.is_discarded() || reply.value("status", "") != "success") {
    ADD_FAILURE() << r.body.substr(0, 500);
    return nlohmann::json::array();
  }
  return reply["result"][0]["paragraphs"];
}

}  // namespace law_links_reply
