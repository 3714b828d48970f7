// A Box search whose query is too long for a URL: refused with a text that says
// so, and nothing is sent to Box.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/box/box_support.hpp"

namespace {

class BoxUrlTest : public box_test::SuiteWithServer<BoxUrlTest> {};

TEST_F(BoxUrlTest, SearchQueryTooLongForAUrlIsRefusedWithoutCallingBox) {
  struct Case {
    std::string name;
    std::string query;
  };
  std::string japanese;
  for (int i = 0; i < 10000; ++i) japanese += "契約";  // 9 bytes each once percent-encoded
  const Case cases[] = {
      {"ASCII", std::string(70000, 'q')},
      {"percent-encoded", japanese},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = box_test::send(server(), "POST", "/box/search",
                                  {"Content-Type: application/json", box_test::credentials()[0],
                                   box_test::credentials()[1], box_test::credentials()[2]},
                                  nlohmann::json{{"query", c.query}}.dump());
    ASSERT_EQ(r.status, 200) << r.error;
    const auto reply = nlohmann::json::parse(r.body);
    EXPECT_EQ(reply["status"], "error");
    const std::string message = reply["message"];
    EXPECT_EQ(message.rfind("Failed to search items: http error: request URL too long: ", 0), 0u) << message;
    EXPECT_NE(message.find(" bytes, at most 65536"), std::string::npos) << message;
    EXPECT_TRUE(box().journal().empty());
  }
  // A query that fits still goes to Box.
  box_test::send(server(), "POST", "/box/search",
                 {"Content-Type: application/json", box_test::credentials()[0], box_test::credentials()[1],
                  box_test::credentials()[2]},
                 R"({"query":"contract"})");
  ASSERT_EQ(box().journal().size(), 1u);
  EXPECT_EQ(box().journal()[0].path(), "/2.0/search");
}

}  // namespace
