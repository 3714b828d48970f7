/*
 * Tests the rules that hold for a reply body as a whole, whichever record it is read into: syntax
 * errors, what may follow the value, how positions are counted and how deep nesting may go. Cases
 * run through `outcome` for a given record, or through `value_outcome` for a body read as a bare
 * JSON value. Many expected columns are exact, so changing such a body means counting its bytes
 * again.
 */
#include "box-client/json_body.hpp"

#include <string>

#include <gtest/gtest.h>

#include "box-client/api_error.hpp"
#include "box-client/file_version.hpp"
#include "box-client/item.hpp"
#include "box-client/pages.hpp"
#include "box-client/test_support.hpp"
#include "box-client/users.hpp"

namespace box_client {
namespace {

using testing::Case;
using testing::outcome;
using testing::run_cases;

std::string value_outcome(std::string_view body) {
  auto result = json_value::from_bytes(body);
  if (!result) return result.error().positioned();
  // Gives the kept value along with the success, so a case can see sorted keys and rewritten
  // numbers.
  return "ok " + platform::json::dump(*result);
}

// The whole-body entry points, each as a decoder of the tables.
constexpr std::string (*kEntryPoints[])(std::string_view) = {
    outcome<BoxItemEntry>,        outcome<BoxFolderItemsPage>, outcome<BoxSearchItemsPage>,
    outcome<BoxFileVersionsPage>, outcome<BoxUser>,            outcome<BoxApiErrorResponse>,
};

TEST(WholeBody, WhatNoRecordAccepts) {
  for (auto decode : kEntryPoints) {
    run_cases({
        {decode, "", "EOF while parsing a value at line 1 column 0"},
        {decode, "\r\n", "EOF while parsing a value at line 2 column 0"},
        {decode, " \t", "EOF while parsing a value at line 1 column 2"},
        {decode, "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {decode, "{", "EOF while parsing an object at line 1 column 1"},
        {decode, "{\"id\" 1}", "expected `:` at line 1 column 7"},
        {decode, "{1:2}", "key must be a string at line 1 column 2"},
        {decode, "{\"a\":1,}", "trailing comma at line 1 column 8"},
        {decode, "{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {decode, "nul", "EOF while parsing a value at line 1 column 3"},
        {decode, "nulx", "expected ident at line 1 column 4"},
    });
  }
  // Kept out of the loop because the message names the record.
  EXPECT_EQ(outcome<BoxItemEntry>("[]"), "invalid type: sequence, expected struct BoxItemEntry at line 1 column 0");
  EXPECT_EQ(outcome<BoxUser>("null"), "invalid type: null, expected struct BoxUser at line 1 column 4");
  EXPECT_EQ(outcome<BoxSearchItemsPage>("\"p\""),
            "invalid type: string \"p\", expected struct BoxSearchItemsPage at line 1 column 3");
  EXPECT_EQ(outcome<BoxApiErrorResponse>("<html>"), "expected value at line 1 column 1");
}

TEST(WholeBody, OnlyWhiteSpaceMayFollowTheRecord) {
  const std::string user = R"({"id":"1","type":"user"})";
  // The columns below build on this length: a byte directly after the record is at 25, one after a
  // space at 26.
  ASSERT_EQ(user.size(), 24u);
  // A form feed is not JSON white space. The zero byte is built by count because a literal "\0"
  // would append nothing.
  run_cases({
      {outcome<BoxUser>, user + " x", "trailing characters at line 1 column 26"},
      {outcome<BoxUser>, user + "{}", "trailing characters at line 1 column 25"},
      {outcome<BoxUser>, user + "\f", "trailing characters at line 1 column 25"},
      {outcome<BoxUser>, user + std::string(1, '\0'), "trailing characters at line 1 column 25"},
      {outcome<BoxUser>, user + "\n" + user, "trailing characters at line 2 column 1"},
      {outcome<BoxUser>, user + "\n\t \r\n", "ok"},
  });
  BoxUser decoded = testing::decoded<BoxUser>(user + "\n\t \r\n");
  EXPECT_EQ(decoded.id, "1");
  EXPECT_EQ(decoded.type, "user");
  EXPECT_FALSE(decoded.name || decoded.login || decoded.avatar_url);
  EXPECT_TRUE(decoded.extra.empty());
}

TEST(WholeBody, PositionsCountBytesAndLineFeeds) {
  // The two characters take three bytes each: 9 bytes through the opening quote, 6 of text and 7
  // through the next colon put the 1 at column 23.
  run_cases({
      // A multi-byte character counts its bytes.
      {outcome<BoxUser>, "{\"name\":\"日本\",\"id\":1}", "invalid type: integer `1`, expected a string at line 1 column 23"},
      // A carriage return alone starts no line.
      {outcome<BoxUser>, "\r\r{}", "missing field `id` at line 1 column 4"},
      {outcome<BoxUser>, "{\n\"id\":\n1}", "invalid type: integer `1`, expected a string at line 3 column 1"},
      // Invalid UTF-8 inside a string is named after its closing quote.
      {outcome<BoxUser>, "{\"id\":\"\xff\"}", "invalid unicode code point at line 1 column 9"},
  });
}

TEST(WholeBody, NestingBudgetCountsFromTheTop) {
  // Left unclosed, as the error comes on opening. The object takes one level, so the 127th bracket
  // would be level 128; with 5 bytes before the brackets it stands at 5 + 127 = 132.
  std::string deep = "{\"x\":" + std::string(127, '[');
  EXPECT_EQ(outcome<BoxUser>(deep), "recursion limit exceeded at line 1 column 132");

  // 126 arrays under an unknown key, inside the record's own object: the
  // deepest nesting that still reads, kept whole.
  std::string arrays = std::string(126, '[') + std::string(126, ']');
  BoxUser user = testing::decoded<BoxUser>(R"({"id":"1","type":"user","x":)" + arrays + "}");
  ASSERT_NE(user.extra.find("x"), nullptr);
  EXPECT_EQ(platform::json::dump(*user.extra.find("x")), arrays);

  // Records and lists take their levels too: 125 arrays under a key of a
  // listed item overflow (page, list, item, then the arrays).
  std::string page = R"({"limit":1,"entries":[{"id":"1","type":"file","name":"a","x":)";
  // Page, list and item take three levels: 3 + 124 = 127 still reads, 3 + 125 = 128 does not.
  EXPECT_EQ(outcome<BoxFolderItemsPage>(page + std::string(124, '[') + std::string(124, ']') + "}]}"), "ok");
  EXPECT_TRUE(testing::matches(outcome<BoxFolderItemsPage>(page + std::string(125, '[') + std::string(125, ']') + "}]}"),
                               "recursion limit exceeded"));
}

TEST(WholeBody, AnyValue) {
  // With no record around it, the value has the full 127 levels to itself. Of the two `b` keys the
  // later value, 4, is kept and no duplicate is reported.
  run_cases({
      {value_outcome, "12", "ok 12"},
      {value_outcome, " \"x\"\n", "ok \"x\""},
      {value_outcome, "[1,-2,2.50,null]", "ok [1,-2,2.5,null]"},
      {value_outcome, R"({"b":1,"a":{"d":2,"c":3},"b":4})", R"(ok {"a":{"c":3,"d":2},"b":4})"},
      {value_outcome, "1 2", "trailing characters at line 1 column 3"},
      {value_outcome, "", "EOF while parsing a value at line 1 column 0"},
      {value_outcome, std::string(127, '[') + std::string(127, ']'), "ok " + std::string(127, '[') + std::string(127, ']')},
      {value_outcome, std::string(128, '['), "recursion limit exceeded at line 1 column 128"},
  });
}

}  // namespace
}  // namespace box_client
