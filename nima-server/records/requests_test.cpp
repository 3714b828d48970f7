/*
 * Pins how read_body turns request bodies into records: the decoded values on success, and the
 * status and exact text, down to the column, on refusal. Bodies that should decode go through
 * accept, which hands the record back for the test to inspect; tables of bodies that should fail
 * go through expect_refusals. Records are tried both as JSON objects and as arrays whose elements
 * follow the field order in json_record. The tests share no state, so their order does not matter.
 */
#include "nima-server/records/requests.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace r = nima_server::records;
using platform::json::read_body;
using platform::json::Refusal;

constexpr std::string_view kJson = "application/json";

// In the tables below, 400 goes with an early end or trailing characters, and 422 with a value
// that does not fit the record. A surplus array element counts as trailing characters, so
// ["a",[],3] is a 400.
struct RefusalCase {
  std::string body;
  unsigned status;
  std::string text;  // the reader's text, after the framework's prefix
};

// Adds the prefix that belongs to the status, so the tables hold just the reader's own text; a
// status other than 422 or 400 leaves the text as it is.
std::string prefixed(unsigned status, const std::string& text) {
  if (status == 422) return "Failed to deserialize the JSON body into the target type: " + text;
  if (status == 400) return "Failed to parse the request body as JSON: " + text;
  return text;
}

template <class T>
void expect_refusals(const std::vector<RefusalCase>& cases) {
  for (const auto& c : cases) {
    auto result = read_body<T>(kJson, c.body);
    // A fatal assertion leaves this helper, since an accepted body has no error to compare. The
    // rest of the table is then skipped, but the calling test goes on.
    ASSERT_FALSE(result.ok()) << "accepted: " << c.body;
    EXPECT_EQ(result.error().status, c.status) << c.body;
    EXPECT_EQ(result.error().body, prefixed(c.status, c.text)) << c.body;
  }
}

// Reads a body that should decode. ASSERT macros need a void function, so a refusal is recorded as
// a non-fatal failure and a default record is returned, on which the caller's later checks still
// run.
template <class T>
T accept(std::string_view body, std::optional<std::string_view> content_type = kJson) {
  auto result = read_body<T>(content_type, body);
  if (!result) {
    ADD_FAILURE() << "refused: " << body << " -> " << result.error().body;
    return T{};
  }
  return std::move(result).value();
}

TEST(RequestRecords, LintCheckRequest) {
  // The body itself is valid here, so the 415 comes from the content type alone, whether absent or
  // naming another type.
  for (auto ct : {std::optional<std::string_view>{}, std::optional<std::string_view>{"text/plain"}}) {
    auto result = read_body<r::LintCheckRequest>(ct, R"({"lintId":"a","texts":[]})");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().status, 415u);
    EXPECT_EQ(result.error().body, "Expected request with `Content-Type: application/json`");
  }
  // The media type is matched without regard to case, and a charset parameter does not spoil the
  // match.
  auto upper = accept<r::LintCheckRequest>(R"({"lintId":"a","texts":["x"]})", "APPLICATION/JSON; CHARSET=UTF-8");
  EXPECT_EQ(upper.lint_id, "a");

  // An unknown key is skipped even when repeated, and whitespace after the closing brace is
  // allowed.
  auto object = accept<r::LintCheckRequest>(R"({"x":1,"x":2,"lintId":"a","texts":["x","y"]})" "\n \r\n");
  auto array = accept<r::LintCheckRequest>(R"(["a",["x","y"]])");
  EXPECT_EQ(object.lint_id, array.lint_id);
  EXPECT_EQ(object.texts, array.texts);
  EXPECT_EQ(array.texts, (std::vector<std::string>{"x", "y"}));

  // Columns count from 1, with 0 for an empty body. A missing field is reported at the closing
  // brace, column 14 of {"lintId":"a"}. A repeated key is reported at the end of its second name,
  // column 22, so it makes no difference whether the two values are equal.
  expect_refusals<r::LintCheckRequest>({
      {"", 400, "EOF while parsing a value at line 1 column 0"},
      {R"({"lintId":"a"})", 422, "missing field `texts` at line 1 column 14"},
      {R"({"lintId":"a","texts":[1]})", 422, "texts[0]: invalid type: integer `1`, expected a string at line 1 column 24"},
      {R"({"lintId":"a","lintId":"b","texts":[]})", 422, "duplicate field `lintId` at line 1 column 22"},
      {R"({"lintId":"a","lintId":"a","texts":[]})", 422, "duplicate field `lintId` at line 1 column 22"},
      {R"(["a"])", 422, "invalid length 1, expected struct LintCheckRequest with 2 elements at line 1 column 5"},
      {R"(["a",[],3])", 400, "trailing characters at line 1 column 9"},
      {R"({"lintId":"a","texts":[]}{"lintId":"a","texts":[]})", 400, "trailing characters at line 1 column 26"},
      {R"({"lintId":"a","texts":null})", 422, "texts: invalid type: null, expected a sequence at line 1 column 26"},
      {R"({"lintId":null,"texts":[]})", 422, "lintId: invalid type: null, expected a string at line 1 column 14"},
      {R"({"LintId":"a","texts":[]})", 422, "missing field `lintId` at line 1 column 25"},
      {"true", 422, "invalid type: boolean `true`, expected struct LintCheckRequest at line 1 column 4"},
  });
}

TEST(RequestRecords, SmallRecords) {
  auto prh = accept<r::PrhCheckRequest>(R"({"texts":["x"]})");
  EXPECT_FALSE(prh.lint_id.has_value());
  EXPECT_EQ(prh.texts, std::vector<std::string>{"x"});
  EXPECT_FALSE(accept<r::PrhCheckRequest>(R"({"lintId":null,"texts":[]})").lint_id.has_value());
  EXPECT_EQ(accept<r::PrhCheckRequest>(R"(["id",[]])").lint_id, "id");
  expect_refusals<r::PrhCheckRequest>({
      {R"(["id"])", 422, "invalid length 1, expected struct PrhCheckRequest with 2 elements at line 1 column 6"},
      {R"({"lintId":"a"})", 422, "missing field `texts` at line 1 column 14"},
  });

  // The outer array stands for the record and the inner one for texts.
  EXPECT_EQ(accept<r::PassiveVoiceCheckRequest>(R"([["a"]])").texts, std::vector<std::string>{"a"});
  // The cut-off body is a 400 even though reading had already reached texts, which is why the path
  // still precedes the message.
  expect_refusals<r::PassiveVoiceCheckRequest>({
      {"[]", 422, "invalid length 0, expected struct PassiveVoiceCheckRequest with 1 element at line 1 column 2"},
      {R"({"texts":["a",)", 400, "texts: EOF while parsing a value at line 1 column 14"},
  });

  // Inside the raw string the JSON text has doubled backslashes, an escape that decodes to the
  // single ones of the expected path.
  EXPECT_EQ(accept<r::PrhInitializeRequest>(R"({"path":"C:\\rules\\prh.json"})").path, "C:\\rules\\prh.json");
  expect_refusals<r::PrhInitializeRequest>({
      {"{}", 422, "missing field `path` at line 1 column 2"},
      {"[]", 422, "invalid length 0, expected struct PrhInitializeRequest with 1 element at line 1 column 2"},
  });

  EXPECT_EQ(accept<r::ParseRequest>(R"({"xml":"<w:document/>"})").xml, "<w:document/>");
  expect_refusals<r::ParseRequest>({
      {R"({"xml":5})", 422, "xml: invalid type: integer `5`, expected a string at line 1 column 8"},
  });
}

TEST(RequestRecords, LawLinksParseRequest) {
  auto only_text = accept<r::LawLinksParseRequest>(R"({"parseText":"..."})");
  EXPECT_EQ(only_text.parse_text, "...");
  EXPECT_FALSE(only_text.numbering_style || only_text.law_code || only_text.as_of_date);
  // By position, an absent optional value has to be written as null; the object form above can
  // simply leave the key out.
  auto full = accept<r::LawLinksParseRequest>(R"(["t",null,"409","5020101"])");
  EXPECT_FALSE(full.numbering_style.has_value());
  EXPECT_EQ(full.law_code, "409");
  EXPECT_EQ(full.as_of_date, "5020101");
  // Refusals name the record TarnParseRequest, the name given in json_record, not the C++ type.
  // Optional fields at the end do not shorten the array: three elements are refused just as one
  // is.
  expect_refusals<r::LawLinksParseRequest>({
      {R"({"jkgStyle":"horizontal"})", 422, "missing field `parseText` at line 1 column 25"},
      {R"(["t"])", 422, "invalid length 1, expected struct TarnParseRequest with 4 elements at line 1 column 5"},
      {R"(["t",null,null])", 422, "invalid length 3, expected struct TarnParseRequest with 4 elements at line 1 column 15"},
  });
}

TEST(RequestRecords, SearchRequestAndOptions) {
  const std::vector<std::string> defaults{"docx", "xlsx", "pptx", "txt"};
  auto empty_options = accept<r::search::SearchRequest>(R"({"searchId":"s","pattern":"p","paths":["d"],"options":{}})");
  auto no_options = accept<r::search::SearchRequest>(R"({"searchId":"s","pattern":"p","paths":["d"]})");
  for (const auto* o : {&empty_options.options, &no_options.options}) {
    EXPECT_FALSE(o->case_insensitive);
    EXPECT_EQ(o->max_depth, 1u);
    EXPECT_EQ(o->extensions, defaults);
    EXPECT_FALSE(o->modified_after.has_value());
    EXPECT_TRUE(o->exclude_keywords.empty());
    EXPECT_TRUE(o->exclude_folders.empty());
    EXPECT_TRUE(o->skip_hidden);
  }
  // options is a Default field in last place, so an array of three elements is enough.
  auto short_array = accept<r::search::SearchRequest>(R"(["s","p",["d"]])");
  EXPECT_EQ(short_array.options.extensions, defaults);

  // Each option gets a value other than its default, so a key that is ignored or tied to the wrong
  // member shows up.
  auto full = accept<r::search::SearchRequest>(
      R"({"searchId":"s","pattern":"p","paths":["a","b"],"options":{"caseInsensitive":true,"maxDepth":0,)"
      R"("extensions":["txt"],"modifiedAfter":-5,"excludeKeywords":["k"],"excludeFolders":["f"],"skipHidden":false}})");
  EXPECT_EQ(full.paths, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(full.options.case_insensitive);
  EXPECT_EQ(full.options.max_depth, 0u);
  EXPECT_EQ(full.options.extensions, std::vector<std::string>{"txt"});
  EXPECT_EQ(full.options.modified_after, -5);
  EXPECT_EQ(full.options.exclude_keywords, std::vector<std::string>{"k"});
  EXPECT_EQ(full.options.exclude_folders, std::vector<std::string>{"f"});
  EXPECT_FALSE(full.options.skip_hidden);

  // Four of the seven options suffice: modifiedAfter, the fourth, is Optional and must be given,
  // if only as null, while the three Default fields after it may be missing. The table below has
  // the same array without the null, refused with length 3.
  auto options_array = accept<r::search::SearchRequest>(R"(["s","p",[],[false,2,["txt"],null]])");
  EXPECT_EQ(options_array.options.max_depth, 2u);
  EXPECT_TRUE(options_array.options.skip_hidden);
  EXPECT_FALSE(accept<r::search::SearchRequest>(
                   R"({"searchId":"s","pattern":"p","paths":[],"options":{"modifiedAfter":null}})")
                   .options.modified_after.has_value());

  // A null is refused for options although the key may be left out: Default covers an absent key,
  // not a null value. A negative maxDepth is an invalid value, but a number written with a
  // fraction is an invalid type, even 1.0.
  expect_refusals<r::search::SearchRequest>({
      {R"({"searchId":"s","pattern":"p","paths":[],"options":{"maxDepth":-1}})", 422,
       "options.maxDepth: invalid value: integer `-1`, expected u64 at line 1 column 65"},
      {R"({"searchId":"s","pattern":"p","paths":[],"options":{"maxDepth":2.5}})", 422,
       "options.maxDepth: invalid type: floating point `2.5`, expected u64 at line 1 column 66"},
      {R"({"searchId":"s","pattern":"p","paths":[],"options":{"extensions":[1]}})", 422,
       "options.extensions[0]: invalid type: integer `1`, expected a string at line 1 column 67"},
      {R"({"searchId":"s","pattern":"p","paths":[],"options":{"modifiedAfter":1.0}})", 422,
       "options.modifiedAfter: invalid type: floating point `1.0`, expected i64 at line 1 column 71"},
      {R"({"searchId":"s","pattern":"p","paths":[],"options":null})", 422,
       "options: invalid type: null, expected struct SearchOptionRequest at line 1 column 55"},
      {R"(["s","p",[],[false,2,["txt"]]])", 422,
       "[3]: invalid length 3, expected struct SearchOptionRequest with 7 elements at line 1 column 29"},
      {R"({"searchId":"s","pattern":"p"})", 422, "missing field `paths` at line 1 column 30"},
      {R"(["s","p"])", 422, "invalid length 2, expected struct SearchRequest with 4 elements at line 1 column 9"},
  });
}

}  // namespace
