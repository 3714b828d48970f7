#include "box-client/representations.hpp"

#include <string>

#include <gtest/gtest.h>

#include "box-client/test_support.hpp"

namespace box_client {
namespace {

using testing::outcome;
using testing::run_cases;

constexpr auto reps = outcome<Representations>;

// One entry with its five keys; `rest` adds keys to the entry.
std::string entry_with(std::string_view info, std::string_view rest = "") {
  std::string body = R"({"content":{"url_template":"https://x/{+asset_path}?a={b}"},"info":)" + std::string(info) +
                     R"(,"properties":{"dimensions":"32x32","paged":"false","thumb":"true"},"representation":"jpg",)"
                     R"("status":{"state":"pending"})";
  if (!rest.empty()) body += "," + std::string(rest);
  return body + "}";
}

std::string list_of(std::string_view entry) { return R"({"entries":[)" + std::string(entry) + "]}"; }

TEST(Representations, Decode) {
  auto empty = testing::decoded<Representations>(R"({"entries":[]})");
  EXPECT_TRUE(empty.entries.empty() && empty.extra.empty());

  const std::string body = R"({"entries":[)" + entry_with(R"({"url":"https://api/x","u":1})", R"("e":[true])") +
                           R"(],"count":1})";
  auto r = testing::decoded<Representations>(body);
  ASSERT_EQ(r.entries.size(), 1u);
  const RepresentationEntry& e = r.entries[0];
  EXPECT_EQ(e.content.url_template, "https://x/{+asset_path}?a={b}");
  EXPECT_EQ(e.info.extra, (JsonFieldMap{{"u", 1}}));
  EXPECT_EQ(e.properties.paged, "false");
  EXPECT_EQ(e.status.state, "pending");
  EXPECT_EQ(e.extra, (JsonFieldMap{{"e", {true}}}));
  EXPECT_EQ(r.extra, (JsonFieldMap{{"count", 1}}));
  EXPECT_EQ(testing::written(r), body);
}

TEST(Representations, Refuse) {
  run_cases({
      {reps, "{}", "missing field `entries`"},
      {reps, R"({"entries":null})", "invalid type: null, expected a sequence"},
      {reps, R"({"entries":[null]})", "invalid type: null, expected struct RepresentationEntry"},
      {reps, R"({"entries":[{"content":{"url_template":"u"}}]})", "missing field `info`"},
      {reps, R"({"entries":[{"representation":"png"}]})", "missing field `content`"},
      {reps, list_of(entry_with("null")), "invalid type: null, expected struct RepresentationInfo"},
      {reps, list_of(entry_with("{}")), "missing field `url`"},
      {reps, list_of(entry_with(R"({"URL":"u"})")), "missing field `url`"},
      {reps, list_of(entry_with(R"({"url":"u"})", R"("content":{})")), "duplicate field `content`"},
      {reps, list_of(R"({"properties":{"dimensions":"1","paged":true}})"), "invalid type: boolean `true`, expected a string"},
      {reps, list_of(R"({"properties":{"dimensions":1}})"), "invalid type: integer `1`, expected a string"},
      {reps, list_of(R"({"properties":{"paged":"p","thumb":"t"}})"), "missing field `dimensions`"},
      {reps, list_of(R"({"status":{}})"), "missing field `state`"},
      {reps, list_of(R"({"content":[]})"), "invalid type: sequence, expected struct RepresentationContent"},
  });
}

}  // namespace
}  // namespace box_client
