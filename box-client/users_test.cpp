/*
 * Checks how the two user records are read from JSON, written back and refused. Accepted bodies
 * are decoded and compared field by field, with unknown keys expected in `extra`; refused ones go
 * through a table that pairs a body with its error text.
 */
#include "box-client/users.hpp"

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

// Shorthands that let a table row choose which record its body is decoded as.
constexpr auto mini = outcome<BoxMiniUserSummary>;
constexpr auto user = outcome<BoxUser>;

TEST(Users, Decode) {
  auto m = testing::decoded<BoxMiniUserSummary>(
      R"({"id":"1","type":"user","name":"Ann","login":"a@example.com","o":{"k":[1]},"n":3})");
  EXPECT_EQ(m.extra, (JsonFieldMap{{"o", {{"k", {1}}}}, {"n", 3}}));
  EXPECT_EQ(testing::written(m), R"({"id":"1","type":"user","name":"Ann","login":"a@example.com","o":{"k":[1]},"n":3})");

  auto u = testing::decoded<BoxUser>(R"({"id":"1","type":"user"})");
  EXPECT_FALSE(u.name || u.login || u.avatar_url);
  // Writing does not mirror the input: the three fields absent from it come back as null.
  EXPECT_EQ(testing::written(u), R"({"id":"1","type":"user","name":null,"login":null,"avatar_url":null})");
  // The escaped key spells name2, which is not a field, so it must reach `extra` under its decoded
  // spelling and leave `name` empty.
  auto full = testing::decoded<BoxUser>(
      R"({"id":"1","type":"user","name":null,"login":"a@b","avatar_url":"https://x/a.png","\u006eame2":"x","language":"ja"})");
  EXPECT_FALSE(full.name);
  EXPECT_EQ(full.login, "a@b");
  EXPECT_EQ(full.avatar_url, "https://x/a.png");
  EXPECT_EQ(full.extra, (JsonFieldMap{{"name2", "x"}, {"language", "ja"}}));
  // A key spelt with an escape is the field it spells.
  EXPECT_EQ(testing::decoded<BoxUser>(R"({"\u0069d":"7","type":"user"})").id, "7");
}

TEST(Users, Refuse) {
  // In the first row column 35 is the closing brace, the point where login is known to be missing.
  // A repeated key is refused even if its first value was null or both values agree. Keys are
  // case-sensitive, so "ID" beside "id" is just an unknown field.
  run_cases({
      {mini, R"({"id":"1","type":"user","name":"n"})", "missing field `login` at line 1 column 35"},
      {mini, R"({"id":"1","type":"user","name":"n","login":null})", "invalid type: null, expected a string"},
      {mini, R"({"name":"n"})", "missing field `id`"},
      {mini, R"({"id":"1","id":"1"})", "duplicate field `id`"},
      {mini, R"({"id":1})", "invalid type: integer `1`, expected a string"},
      {mini, "null", "invalid type: null, expected struct BoxMiniUserSummary"},
      {user, R"({"login":"x"})", "missing field `id`"},
      {user, R"({"id":"1"})", "missing field `type`"},
      {user, R"({"id":"1","type":"user","name":null,"name":"x"})", "duplicate field `name`"},
      {user, R"({"id":"1","type":"user","avatar_url":false})", "invalid type: boolean `false`, expected a string"},
      {user, R"({"id":"1","type":"user","ID":"x"})", "ok"},
  });
}

}  // namespace
}  // namespace box_client
