/*
 * Checks how the body of a failed Box reply is decoded into BoxApiErrorResponse and which bodies
 * are refused. The first test decodes good bodies and compares the fields, with unknown keys
 * gathered in extra; the second hands run_cases a table of bad bodies, each with the error text
 * expected. Both work on literal strings, with no server involved.
 */
#include "box-client/api_error.hpp"

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

constexpr auto decode = outcome<BoxApiErrorResponse>;

TEST(BoxApiErrorResponse, Decodes) {
  auto full = testing::decoded<BoxApiErrorResponse>(
      R"({"type":"error","status":409,"code":"item_name_in_use","message":"Item with the same name already exists",)"
      R"("context_info":{"conflicts":{"type":"file","id":"12","name":"a.docx"}},"request_id":"abc"})");
  EXPECT_EQ(full.kind, "error");
  EXPECT_EQ(full.status, 409);
  EXPECT_EQ(full.code, "item_name_in_use");
  EXPECT_EQ(full.message, "Item with the same name already exists");
  // Keys without a field of their own land in extra. The expected map lists them, and the keys
  // inside conflicts, in another order than the body, so the comparison must not depend on key
  // order.
  EXPECT_EQ(full.extra, (JsonFieldMap{{"request_id", "abc"},
                                      {"context_info", nlohmann::json::parse(
                                                           R"({"conflicts":{"id":"12","name":"a.docx","type":"file"}})")}}));

  auto bare = testing::decoded<BoxApiErrorResponse>(R"({"type":"error"})");
  EXPECT_EQ(bare, (BoxApiErrorResponse{"error", std::nullopt, std::nullopt, std::nullopt, {}}));

  // An explicit null in an optional field reads like a missing key, and type may come last.
  auto nulls = testing::decoded<BoxApiErrorResponse>(R"({"status":null,"code":null,"message":null,"type":"x"})");
  EXPECT_EQ(nulls, (BoxApiErrorResponse{"x", std::nullopt, std::nullopt, std::nullopt, {}}));

  // 65535 is the largest value the 16-bit status holds; the 70000 refused below is past it.
  EXPECT_EQ(testing::decoded<BoxApiErrorResponse>(R"({"type":"error","status":65535})").status, 65535);
}

TEST(BoxApiErrorResponse, Refuses) {
  // A column tells how far the reader had got: {"type":"error", takes 16 characters, "status": 9
  // more and "404" 5, hence column 30. A missing key is noticed only at the closing brace.
  run_cases({
      {decode, R"({"type":"error","status":"404"})",
       "invalid type: string \"404\", expected u16 at line 1 column 30"},
      {decode, R"({"type":"error","status":70000})", "invalid value: integer `70000`, expected u16 at line 1 column 30"},
      {decode, R"({"type":"error","status":-1})", "invalid value: integer `-1`, expected u16"},
      {decode, R"({"type":"error","status":404.0})", "invalid type: floating point `404.0`, expected u16"},
      {decode, R"({"status":404,"code":"x"})", "missing field `type` at line 1 column 25"},
      {decode, R"({"type":"error","type":"error"})", "duplicate field `type` at line 1 column 22"},
      {decode, R"({"type":"a","code":null,"code":"b"})", "duplicate field `code`"},
      {decode, R"({"type":null})", "invalid type: null, expected a string at line 1 column 12"},
      {decode, R"({"type":"error","message":7})", "invalid type: integer `7`, expected a string"},
      {decode, R"({"Type":"error"})", "missing field `type`"},
      {decode, "[\"error\"]", "invalid type: sequence, expected struct BoxApiErrorResponse at line 1 column 0"},
      {decode, R"({"type":"error"} trailing)", "trailing characters at line 1 column 18"},
  });
}

}  // namespace
}  // namespace box_client
