/*
 * Pins down the exact error text, category and byte position that the JSON reader gives for good
 * and bad input, mostly through whole decodes rather than single reader calls. The record types in
 * namespace rec are fixtures whose json_record and json_enum descriptions tell from_text how to
 * fill them. Bad inputs go in tables of ErrorCase to expect_errors, which decodes them through
 * error_of and compares Error::text(), so a changed word, path or column fails a test. Accepted
 * inputs are decoded with from_text directly and their values compared. The last tests drive a
 * Reader step by step, then check the content-type test and the refusal status and text of
 * read_body. The tests share no mutable state and may run in any order.
 */
#include <cmath>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/body.hpp"
#include "platform/json/decode.hpp"
#include "platform/json/reader.hpp"

namespace rec {

using platform::json::field;
using platform::json::Presence;

// Both fields are required, so this is the fixture for missing-field errors and for array forms
// that end too early.
struct Check {
  std::string lint_id;
  std::vector<std::string> texts;
};
// The function must stand in the record's own namespace: type_identity<Check> makes rec an
// associated namespace, so an unqualified call finds it by argument-dependent lookup. The order of
// the fields is also the order of the array form, so `["a",[1]]` reports its fault under `[1][0]`,
// texts being position 1.
constexpr auto json_record(std::type_identity<Check>) {
  return platform::json::record("Check", field<&Check::lint_id>("lintId", Presence::Required),
                                field<&Check::texts>("texts", Presence::Required));
}

// An optional field placed before a required one. The object form may leave lintId out, but the
// array form must hold its place with null, as in `[null,["y"]]`.
struct Prh {
  std::optional<std::string> lint_id;
  std::vector<std::string> texts;
};
constexpr auto json_record(std::type_identity<Prh>) {
  return platform::json::record("Prh", field<&Prh::lint_id>("lintId", Presence::OptionalTrailing),
                                field<&Prh::texts>("texts", Presence::Required));
}

// The member initializers are the values that absent Default fields keep, so changing one here
// changes what the defaults test expects. Values other than zero, such as 1 and true, show that
// the initializer is kept and not a zeroed field.
struct Options {
  bool case_insensitive = false;
  std::uint64_t max_depth = 1;
  std::vector<std::string> extensions{"docx", "txt"};
  std::optional<std::int64_t> modified_after;
  bool skip_hidden = true;
};
// The Optional field at position 3 decides how short the array form may be. `[true,1,[],null]` is
// accepted because only the Default field skipHidden is left off, while `[true,1,[]]` is refused
// because modifiedAfter has no place.
constexpr auto json_record(std::type_identity<Options>) {
  return platform::json::record("Options",
                                field<&Options::case_insensitive>("caseInsensitive", Presence::Default),
                                field<&Options::max_depth>("maxDepth", Presence::Default),
                                field<&Options::extensions>("extensions", Presence::Default),
                                field<&Options::modified_after>("modifiedAfter", Presence::Optional),
                                field<&Options::skip_hidden>("skipHidden", Presence::Default));
}

// Nests one record in another, so that errors carry a two-part path such as options.maxDepth. The
// options field may be absent but not null, since Default supplies a value only when the key is
// missing.
struct Search {
  std::string search_id;
  Options options;
};
constexpr auto json_record(std::type_identity<Search>) {
  return platform::json::record("Search", field<&Search::search_id>("searchId", Presence::Required),
                                field<&Search::options>("options", Presence::Default));
}

enum class Color { Red, Green, Blue };
// The names are matched with regard to case, and unknown-variant errors list them in the order
// given here.
constexpr auto json_enum(std::type_identity<Color>) {
  return platform::json::variants<Color>({{"Red", Color::Red}, {"Green", Color::Green}, {"Blue", Color::Blue}});
}

// Both fields may be missing at the end of the array form, so even `[]` decodes, giving Red and no
// n.
struct Paint {
  Color color = Color::Red;
  std::optional<std::int32_t> n;
};
constexpr auto json_record(std::type_identity<Paint>) {
  return platform::json::record("Paint", field<&Paint::color>("color", Presence::Default),
                                field<&Paint::n>("n", Presence::OptionalTrailing));
}

// Both fields are Optional rather than OptionalTrailing: `{}` is accepted, yet the array form
// needs both places filled, as in `[null,null]`.
struct Lock {
  std::optional<std::string> expires_at;
  std::optional<bool> prevent;
};
constexpr auto json_record(std::type_identity<Lock>) {
  return platform::json::record("Lock", field<&Lock::expires_at>("expires_at", Presence::Optional),
                                field<&Lock::prevent>("is_download_prevented", Presence::Optional));
}

struct OnlyObject {
  std::string id;
};
// Built with object_record, which refuses the array form as a wrong type instead of reading values
// by position.
constexpr auto json_record(std::type_identity<OnlyObject>) {
  return platform::json::object_record("OnlyObject", field<&OnlyObject::id>("id", Presence::Required));
}

}  // namespace rec

namespace {

using platform::json::Category;
using platform::json::Error;
using platform::json::from_text;

// Decodes the text and gives back only the error, or nullopt when the text was accepted. The error
// is copied out because the result it lives in ends with this call.
template <class T>
std::optional<Error> error_of(std::string_view text) {
  auto r = from_text<T>(text);
  if (!r) return r.error();
  return std::nullopt;
}

// One refused input with what it must produce. As text is compared with Error::text(), it starts
// with the path when the fault lies inside the value.
struct ErrorCase {
  std::string input;
  std::string text;  // full text: path, message and position
  Category category;
};

// ASSERT_TRUE guards the dereference of the empty optional and returns from this function only:
// the first input wrongly accepted ends its table, but the calling test goes on. A wrong text or
// category is recorded and the loop continues. GoogleTest needs a void return type for ASSERT
// macros.
template <class T>
void expect_errors(const std::vector<ErrorCase>& cases) {
  for (const auto& c : cases) {
    auto e = error_of<T>(c.input);
    ASSERT_TRUE(e.has_value()) << "accepted: " << c.input;
    EXPECT_EQ(e->text(), c.text) << "input: " << c.input;
    EXPECT_EQ(e->category, c.category) << "input: " << c.input;
  }
}

// Short names keep the tables readable. The category matters beyond the message: read_body answers
// Data errors with status 422, and Syntax and Eof errors with 400.
constexpr auto D = Category::Data;
constexpr auto S = Category::Syntax;
constexpr auto E = Category::Eof;

// Covers one record in both its forms, from empty input to trailing text. Most rows differ from a
// neighbour by one byte, which shows where the reader stands when it raises the error.
TEST(RecordErrors, RequiredFieldsObjectAndArrayForms) {
  // A duplicate is raised once the key is read, before its colon. In the first such row the second
  // "lintId" fills bytes 15 to 22, giving column 22. A space after the key moves it to 23, and a
  // closing brace is taken in as well, giving 34. A missing field is likewise named after the
  // brace, at 14 or 15. Columns count bytes: the three-byte character in the last row puts the end
  // of `false` at column 30, not 28. A byte order mark is not white space, so it fails at column
  // 1.
  expect_errors<rec::Check>({
      {"", "EOF while parsing a value at line 1 column 0", E},
      {"  \r\n", "EOF while parsing a value at line 2 column 0", E},
      {R"({"lintId":"a"})", "missing field `texts` at line 1 column 14", D},
      {R"({"lintId":"a" })", "missing field `texts` at line 1 column 15", D},
      {R"({"texts":[]})", "missing field `lintId` at line 1 column 12", D},
      {R"({"lintId":"a","texts":[1]})", "texts[0]: invalid type: integer `1`, expected a string at line 1 column 24", D},
      {R"({"lintId":"a","texts":["x",{}]})", "texts[1]: invalid type: map, expected a string at line 1 column 27", D},
      {R"({"lintId":"a","texts":null})", "texts: invalid type: null, expected a sequence at line 1 column 26", D},
      {R"({"lintId":"a","texts":"x"})", "texts: invalid type: string \"x\", expected a sequence at line 1 column 25", D},
      {R"({"lintId":-1.5,"texts":[]})", "lintId: invalid type: floating point `-1.5`, expected a string at line 1 column 14", D},
      {R"({"lintId":"a","lintId":"b","texts":[]})", "duplicate field `lintId` at line 1 column 22", D},
      {R"({"lintId":"a","lintId" :"b","texts":[]})", "duplicate field `lintId` at line 1 column 23", D},
      {R"({"lintId":"a","texts":[],"lintId"})", "duplicate field `lintId` at line 1 column 34", D},
      {R"(["a"])", "invalid length 1, expected struct Check with 2 elements at line 1 column 5", D},
      {R"([])", "invalid length 0, expected struct Check with 2 elements at line 1 column 2", D},
      {R"(["a", [], 3])", "trailing characters at line 1 column 11", S},
      {R"(["a",[],])", "trailing comma at line 1 column 9", S},
      {R"(["a",[1]])", "[1][0]: invalid type: integer `1`, expected a string at line 1 column 7", D},
      {R"({"lintId":"a","texts":[]} x)", "trailing characters at line 1 column 27", S},
      {R"({"lintId":"a","texts":[]}{})", "trailing characters at line 1 column 26", S},
      {"5", "invalid type: integer `5`, expected struct Check at line 1 column 1", D},
      {"null", "invalid type: null, expected struct Check at line 1 column 4", D},
      {"\"x\"", "invalid type: string \"x\", expected struct Check at line 1 column 3", D},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1", S},
      {R"({"lintId":"a","texts":["x",]})", "texts: trailing comma at line 1 column 28", S},
      {R"({"lintId":"a","texts":["x" "y"]})", "texts: expected `,` or `]` at line 1 column 28", S},
      {R"({"lintId":"a","texts":["x")", "texts: EOF while parsing a list at line 1 column 26", E},
      {R"({"lintId":"a" "texts":[]})", "expected `,` or `}` at line 1 column 15", S},
      {R"({"lintId" "a"})", "expected `:` at line 1 column 11", S},
      {R"({"lintId")", "EOF while parsing an object at line 1 column 9", E},
      {R"({"lintId":)", "lintId: EOF while parsing a value at line 1 column 10", E},
      {R"({"lintId":tru})", "lintId: expected ident at line 1 column 14", S},
      {R"({"lintId":nul)", "lintId: EOF while parsing a value at line 1 column 13", E},
      {R"({1:2})", "key must be a string at line 1 column 2", S},
      {R"({"lintId":"a",})", "trailing comma at line 1 column 15", S},
      {R"({"lintId":"a",)", "EOF while parsing a value at line 1 column 14", E},
      {R"({"lintId":"a","texts":[]},)", "trailing characters at line 1 column 26", S},
      {"{\n\"lintId\": \"a\",\n\"texts\": [true]\n}",
       "texts[0]: invalid type: boolean `true`, expected a string at line 3 column 14", D},
      {"{\"lintId\":\"\xE3\x81\x82\",\"texts\":[false]}",
       "texts[0]: invalid type: boolean `false`, expected a string at line 1 column 30", D},
  });
}

TEST(RecordErrors, UnknownKeysAreSkippedButMustBeWellFormed) {
  // The unknown key x comes three times without an error, since duplicates are refused only for
  // fields the record declares. The skipped values include nesting, an escape, an exponent and -0.
  auto ok = from_text<rec::Check>(R"({"x":1,"x":{"a":[1,2.5e3,"\u0041",null,true]},"lintId":"a","texts":[],"x":-0})");
  ASSERT_TRUE(ok.ok());
  // The path stops at the unknown key: a fault in the second element of foo is reported under
  // `foo`, not `foo[1]`, unlike faults in fields that are decoded. The key in the last row appears
  // unescaped, with a real line feed, while its column still counts the two bytes of `\n` in the
  // input.
  expect_errors<rec::Check>({
      {R"({"foo":[1,}])", "foo: expected value at line 1 column 11", S},
      {R"({"foo":{"a" 1}})", "foo: expected `:` at line 1 column 13", S},
      {R"({"foo":{1:1}})", "foo: key must be a string at line 1 column 9", S},
      {R"({"foo":[1 2]})", "foo: expected `,` or `]` at line 1 column 11", S},
      {R"({"foo":01})", "foo: invalid number at line 1 column 9", S},
      {R"({"foo":"\x"})", "foo: invalid escape at line 1 column 10", S},
      {R"({"foo":[)", "foo: EOF while parsing a list at line 1 column 8", E},
      {R"({"a\nb":x})", "a\nb: expected value at line 1 column 9", S},
  });
}

TEST(RecordErrors, OptionalTrailingAndDefaults) {
  auto prh = from_text<rec::Prh>(R"({"texts":["x"]})");
  ASSERT_TRUE(prh.ok());
  EXPECT_FALSE(prh.value().lint_id.has_value());
  // The null fills position 0 and leaves lint_id empty, so the list lands in texts at position 1.
  auto prh_null = from_text<rec::Prh>(R"([null,["y"]])");
  ASSERT_TRUE(prh_null.ok());
  EXPECT_EQ(prh_null.value().texts, std::vector<std::string>{"y"});
  // In `["x"]` the string is taken as lintId, so it is texts that is missing and the length given
  // is 1. Being optional does not make lintId accept another type: the integer is still refused.
  expect_errors<rec::Prh>({
      {R"(["x"])", "invalid length 1, expected struct Prh with 2 elements at line 1 column 5", D},
      {R"([ ])", "invalid length 0, expected struct Prh with 2 elements at line 1 column 3", D},
      {R"({"lintId":1,"texts":[]})", "lintId: invalid type: integer `1`, expected a string at line 1 column 11", D},
  });

  // With the options key absent, the whole nested record comes from its member initializers.
  auto s = from_text<rec::Search>(R"({"searchId":"s"})");
  ASSERT_TRUE(s.ok());
  const auto& o = s.value().options;
  EXPECT_FALSE(o.case_insensitive);
  EXPECT_EQ(o.max_depth, 1u);
  EXPECT_EQ(o.extensions, (std::vector<std::string>{"docx", "txt"}));
  EXPECT_FALSE(o.modified_after.has_value());
  EXPECT_TRUE(o.skip_hidden);

  // The nested record in array form, one value short. The number is the largest u64, the empty
  // list replaces the default extensions rather than adding to them, and the missing fifth value
  // leaves skip_hidden true.
  auto arr = from_text<rec::Search>(R"(["s",[true,18446744073709551615,[],-5]])");
  ASSERT_TRUE(arr.ok());
  const auto& a = arr.value().options;
  EXPECT_TRUE(a.case_insensitive);
  EXPECT_EQ(a.max_depth, 18446744073709551615u);
  EXPECT_TRUE(a.extensions.empty());
  EXPECT_EQ(a.modified_after, -5);
  EXPECT_TRUE(a.skip_hidden);

  // An integer outside the target's range is an invalid value, but a number of another kind is an
  // invalid type. So -1 for u64 is an invalid value, while 1e2 is refused as floating point
  // although it is whole. 18446744073709551616 is one past the largest u64, is read as floating
  // point and so becomes a type error; 9223372036854775808 still fits u64 and is an invalid value
  // for i64. The duplicate maxDepth is reported under `options`, the object that holds both keys,
  // not under the field.
  expect_errors<rec::Search>({
      {R"({"searchId":"s","options":{"maxDepth":-1}})",
       "options.maxDepth: invalid value: integer `-1`, expected u64 at line 1 column 40", D},
      {R"({"searchId":"s","options":{"maxDepth":1.5}})",
       "options.maxDepth: invalid type: floating point `1.5`, expected u64 at line 1 column 41", D},
      {R"({"searchId":"s","options":{"maxDepth":1e2}})",
       "options.maxDepth: invalid type: floating point `100.0`, expected u64 at line 1 column 41", D},
      {R"({"searchId":"s","options":{"maxDepth":18446744073709551616}})",
       "options.maxDepth: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 58", D},
      {R"({"searchId":"s","options":{"maxDepth":null}})",
       "options.maxDepth: invalid type: null, expected u64 at line 1 column 42", D},
      {R"({"searchId":"s","options":{"maxDepth":"1"}})",
       "options.maxDepth: invalid type: string \"1\", expected u64 at line 1 column 41", D},
      {R"({"searchId":"s","options":{"extensions":["a",2]}})",
       "options.extensions[1]: invalid type: integer `2`, expected a string at line 1 column 46", D},
      {R"({"searchId":"s","options":{"skipHidden":1}})",
       "options.skipHidden: invalid type: integer `1`, expected a boolean at line 1 column 41", D},
      {R"({"searchId":"s","options":{"modifiedAfter":9223372036854775808}})",
       "options.modifiedAfter: invalid value: integer `9223372036854775808`, expected i64 at line 1 column 62", D},
      {R"({"searchId":"s","options":null})", "options: invalid type: null, expected struct Options at line 1 column 30", D},
      {R"({"searchId":"s","options":[false,3]})",
       "options: invalid length 2, expected struct Options with 5 elements at line 1 column 35", D},
      {R"({"searchId":"s","options":{"maxDepth":1,"maxDepth":2}})",
       "options: duplicate field `maxDepth` at line 1 column 50", D},
      {R"(["s",[true,1,[],null,true,0]])", "[1]: trailing characters at line 1 column 27", S},
  });
}

TEST(RecordErrors, ArrayFormIsNotAcceptedByObjectOnlyRecords) {
  // The column is 0 because the type is refused on seeing the bracket, before it is taken. In the
  // second row the braces are taken, so the missing field is named at column 2.
  expect_errors<rec::OnlyObject>({
      {"[]", "invalid type: sequence, expected struct OnlyObject at line 1 column 0", D},
      {"{}", "missing field `id` at line 1 column 2", D},
  });
  // One null fills only the first of two Optional places. The two lines after this table show that
  // both nulls, or an object with no keys, are accepted.
  expect_errors<rec::Lock>({
      {"[null]", "invalid length 1, expected struct Lock with 2 elements at line 1 column 6", D},
  });
  EXPECT_TRUE(from_text<rec::Lock>("[null,null]").ok());
  EXPECT_TRUE(from_text<rec::Lock>("{}").ok());
}

TEST(RecordErrors, Enumerations) {
  auto green = from_text<rec::Paint>(R"({"color":"Green"})");
  ASSERT_TRUE(green.ok());
  EXPECT_EQ(green.value().color, rec::Color::Green);
  // The object form of a variant, one key with a null value, also takes white space around the key
  // and the value.
  auto blue = from_text<rec::Paint>(R"({"color":{ "Blue" : null }})");
  ASSERT_TRUE(blue.ok());
  EXPECT_EQ(blue.value().color, rec::Color::Blue);
  auto empty = from_text<rec::Paint>("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(empty.value().color, rec::Color::Red);
  EXPECT_FALSE(empty.value().n.has_value());

  // A value that is neither a string nor an object gives a Syntax error at its first byte, even
  // when it is well-formed JSON such as null. The object form must hold exactly one key: after
  // `"Red":null` a comma is refused. In `{"Red":1}` the path goes on into the variant, giving
  // `color.Red`. The two n rows with large integers lie one step outside the i32 range on either
  // side.
  expect_errors<rec::Paint>({
      {R"({"color":"green"})",
       "color: unknown variant `green`, expected one of `Red`, `Green`, `Blue` at line 1 column 16", D},
      {R"({"color":null})", "color: expected value at line 1 column 10", S},
      {R"({"color":1})", "color: expected value at line 1 column 10", S},
      {R"({"color":{"Red":1}})", "color.Red: invalid type: integer `1`, expected unit at line 1 column 17", D},
      {R"({"color":{"Red":null,"Blue":null}})", "color: expected value at line 1 column 20", S},
      {R"({"color":{"Pink":null}})",
       "color: unknown variant `Pink`, expected one of `Red`, `Green`, `Blue` at line 1 column 16", D},
      {R"({"color":{1:null}})", "color: invalid type: integer `1`, expected variant identifier at line 1 column 11", D},
      {R"({"n":2147483648})", "n: invalid value: integer `2147483648`, expected i32 at line 1 column 15", D},
      {R"({"n":-2147483649})", "n: invalid value: integer `-2147483649`, expected i32 at line 1 column 16", D},
      {R"({"n":2.0})", "n: invalid type: floating point `2.0`, expected i32 at line 1 column 8", D},
      {R"(["Red",1,2])", "trailing characters at line 1 column 10", S},
  });
}

// A refusal names the text the client sent as far as its first 128 bytes
// (cut on a character boundary), then "..." and its length: a value of any
// size gets a refusal of a few hundred bytes that still says which field
// and what was wrong. Texts up to 128 bytes are shown whole.
TEST(RecordErrors, LongTextsAreCutInRefusals) {
  // Exactly 128 bytes, the longest text shown whole; it also serves as the expected start of
  // longer texts that are cut.
  const std::string a128(128, 'a');
  const std::string mb(1 << 20, 'a');
  // The three-byte character covers bytes 128 to 130, so a cut at 128 would split it. The shown
  // part therefore ends after 127 letters, while the length given is the full 127 + 3 + 1000 =
  // 1130 bytes.
  const std::string kana = std::string(127, 'a') + "\xE3\x81\x82" + std::string(1000, 'b');  // あ across byte 128
  // Columns are built from the bytes before the long text, its size and what follows.
  // `{"lintId":"a","texts":"` is 23 bytes, so with the 128 letters and the closing quote the first
  // row stands at column 152. Cutting the text in the message never changes the column. In the
  // duplicate row the long text is not quoted at all, and in the last row it is the path's key
  // that gets cut.
  expect_errors<rec::Check>({
      {R"({"lintId":"a","texts":")" + a128 + R"("})",
       "texts: invalid type: string \"" + a128 + "\", expected a sequence at line 1 column " +
           std::to_string(23 + 128 + 1),
       D},
      {R"({"lintId":"a","texts":")" + mb + R"("})",
       "texts: invalid type: string \"" + a128 + "\"...[1048576 bytes], expected a sequence at line 1 column " +
           std::to_string(23 + mb.size() + 1),
       D},
      {R"({"lintId":"a","texts":[")" + kana + R"("],"texts":1})",
       "duplicate field `texts` at line 1 column " + std::to_string(24 + kana.size() + 10), D},
      {R"({"lintId":")" + kana + R"(","texts":")" + kana + R"("})",
       "texts: invalid type: string \"" + std::string(127, 'a') + "\"...[1130 bytes], expected a sequence at line 1 column " +
           std::to_string(11 + kana.size() + 11 + kana.size() + 1),
       D},
      {"{\"" + mb + "\":[" + std::string(200, '[') + "]}",
       a128 + "...[1048576 bytes]: recursion limit exceeded at line 1 column " + std::to_string(2 + mb.size() + 2 + 127),
       S},
  });
  // The cut mark and length stand inside the backticks, as part of the variant's shown name.
  expect_errors<rec::Paint>({
      {R"({"color":")" + mb + R"("})",
       "color: unknown variant `" + a128 + "...[1048576 bytes]`, expected one of `Red`, `Green`, `Blue` at line 1 column " +
           std::to_string(10 + mb.size() + 1),
       D},
  });
}

TEST(Nesting, LimitHoldsInsideRecordsAndSkippedValues) {
  // Builds a valid Check whose unknown key x holds the given number of nested arrays. The record's
  // own object takes a level too, so the total depth is one more than the argument.
  auto body = [](int depth) {
    return R"({"x":)" + std::string(static_cast<std::size_t>(depth), '[') +
           std::string(static_cast<std::size_t>(depth), ']') + R"(,"lintId":"a","texts":[]})";
  };
  // 126 arrays and the object make 127 open levels, the deepest accepted. One more array would be
  // the 128th level and fails on its bracket: `{"x":` is 5 bytes, and the 127th bracket after it
  // is byte 132.
  EXPECT_TRUE(from_text<rec::Check>(body(126)).ok());
  expect_errors<rec::Check>({{body(127), "x: recursion limit exceeded at line 1 column 132", S}});
  // Far deeper than any stack could recurse.
  std::string deep = R"({"x":)" + std::string(1'000'000, '[');
  // Gives the same column as the shorter case, so the reader stops at the limit instead of
  // scanning on to find that the brackets are never closed.
  expect_errors<rec::Check>({{deep, "x: recursion limit exceeded at line 1 column 132", S}});
  std::string deep_value(1'000'000, '[');
  EXPECT_EQ(error_of<nlohmann::json>(deep_value)->message, "recursion limit exceeded");
  // Depth is given back when values close.
  std::string wide = "[";
  // Opens 30,000 arrays in all but never stands deeper than 101 levels. If closing an array did
  // not return its level, the budget would run out within the second group.
  for (int k = 0; k < 300; ++k) wide += std::string(100, '[') + std::string(100, ']') + ",";
  wide += "0]";
  EXPECT_TRUE(from_text<nlohmann::json>(wide).ok());
}

// Configuration files: skipped values cost no nesting level, and an early
// end of an array form names the first position that has no default.
TEST(ConfigMode, SkippedDepthAndInvalidLengthPosition) {
  using platform::json::Reader;
  // The same shape that fails at 127 arrays in Request mode passes here with 100,000.
  std::string deep = R"({"x":)" + std::string(100'000, '[') + std::string(100'000, ']') + R"(,"lintId":"a","texts":[]})";
  EXPECT_TRUE(from_text<rec::Check>(deep, Reader::Mode::Config).ok());
  // The end of the input is what stops the skip, not a depth limit, so the message is about the
  // unclosed list.
  auto unclosed = from_text<rec::Check>(R"({"x":)" + std::string(100'000, '['), Reader::Mode::Config);
  ASSERT_FALSE(unclosed.ok());
  EXPECT_EQ(unclosed.error().message, "EOF while parsing a list");
  // Values that are read still count.
  std::string nested_texts = R"({"lintId":"a","texts":)" + std::string(200, '[');
  // The first bracket enters texts and the second stands where a string is wanted, so the read
  // fails on the type there.
  auto read_deep = from_text<rec::Check>(nested_texts, Reader::Mode::Config);
  ASSERT_FALSE(read_deep.ok());
  EXPECT_EQ(read_deep.error().message, "invalid type: sequence, expected a string");

  // One array form with the error expected in each mode; an empty text means that the mode accepts
  // the input.
  struct Case {
    std::string input;
    std::string request;
    std::string config;
  } cases[] = {
      // Options: Default, Default, Default, Optional, Default.
      {"[true,1,[],null]", "", ""},
      {"[true]", "invalid length 1, expected struct Options with 5 elements at line 1 column 6",
       "invalid length 3, expected struct Options with 5 elements at line 1 column 6"},
      {"[true,1,[]]", "invalid length 3, expected struct Options with 5 elements at line 1 column 11",
       "invalid length 3, expected struct Options with 5 elements at line 1 column 11"},
      {"[]", "invalid length 0, expected struct Options with 5 elements at line 1 column 2",
       "invalid length 3, expected struct Options with 5 elements at line 1 column 2"},
  };
  // The modes differ only in the number they report. For `[true]`, Request gives the count of
  // values, 1, while Config passes over positions 1 and 2, which have defaults, and gives 3, the
  // place of modifiedAfter. For `[true,1,[]]` the two numbers happen to agree. The column is after
  // the closing bracket in both modes.
  for (const auto& c : cases) {
    for (auto mode : {Reader::Mode::Request, Reader::Mode::Config}) {
      auto r = from_text<rec::Options>(c.input, mode);
      const std::string& want = mode == Reader::Mode::Config ? c.config : c.request;
      if (want.empty()) {
        EXPECT_TRUE(r.ok()) << c.input;
      } else {
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error().text(), want) << c.input;
      }
    }
  }
}

TEST(Maps, TextKeysLaterValueWins) {
  using Map = std::unordered_map<std::string, std::vector<std::uint64_t>>;
  // The second list for a replaces the first instead of being appended, and a repeated key is no
  // error here, unlike in a record.
  auto m = from_text<Map>(R"({"a":[1,2],"b":[],"a":[3]})");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m.value(), (Map{{"a", {3}}, {"b", {}}}));
  // Keys of a map and positions in its lists join in one path, so the bad element is found under
  // `a[0]`. The array is refused before its bracket is taken, hence column 0.
  expect_errors<Map>({
      {"null", "invalid type: null, expected a map at line 1 column 4", D},
      {"[]", "invalid type: sequence, expected a map at line 1 column 0", D},
      {R"({"a":[-1]})", "a[0]: invalid value: integer `-1`, expected u64 at line 1 column 8", D},
      {R"({"a":1})", "a: invalid type: integer `1`, expected a sequence at line 1 column 6", D},
  });
}

TEST(Strings, EscapesUtf8AndTheirFaults) {
  struct Good {
    std::string input;
    std::string value;
  };
  for (const auto& g : std::vector<Good>{
           {R"("a\u00e9\n\t\/\\\"")", "a\xC3\xA9\n\t/\\\""},
           {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
           {R"("\u3042x")", "\xE3\x81\x82x"},
           {"\"\xE6\x97\xA5\xE6\x9C\xAC\"", "\xE6\x97\xA5\xE6\x9C\xAC"},
           {R"("")", ""},
       }) {
    auto r = from_text<std::string>(g.input);
    // GoogleTest evaluates the streamed operands only when the check fails, so error() is not
    // called on a good result.
    ASSERT_TRUE(r.ok()) << g.input << " " << r.error().text();
    EXPECT_EQ(r.value(), g.value);
  }
  expect_errors<std::string>({
      {R"("\ude00")", "lone leading surrogate in hex escape at line 1 column 7", S},
      {R"("\ud83d")", "unexpected end of hex escape at line 1 column 8", S},
      {R"("\ud83dx")", "unexpected end of hex escape at line 1 column 8", S},
      {R"("\ud83d\n")", "unexpected end of hex escape at line 1 column 9", S},
      {R"("\ud83d\u0041")", "lone leading surrogate in hex escape at line 1 column 13", S},
      {R"("\u12)", "EOF while parsing a string at line 1 column 5", E},
      {R"("\u12zz")", "invalid escape at line 1 column 7", S},
      {R"("\q")", "invalid escape at line 1 column 3", S},
      {R"("\)", "EOF while parsing a string at line 1 column 2", E},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3", S},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3", S},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 5", S},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 4", S},
      {"\"\xE3\x81\" ", "invalid unicode code point at line 1 column 4", S},
      {"\"\xFF\\q\"", "invalid escape at line 1 column 4", S},
      {R"("abc)", "EOF while parsing a string at line 1 column 4", E},
      {"5", "invalid type: integer `5`, expected a string at line 1 column 1", D},
  });
  // The message shows the string's decoded value escaped again, while column 8 counts the bytes of
  // the input with its closing quote. A word that ends early is Eof, and a wrong letter inside it
  // is a Syntax error.
  expect_errors<bool>({
      {R"("a\"b\n")", "invalid type: string \"a\\\"b\\n\", expected a boolean at line 1 column 8", D},
      {"fals", "EOF while parsing a value at line 1 column 4", E},
      {"trUe", "expected ident at line 1 column 3", S},
  });
}

// Long strings go through the block scan and the escape-run decoder; faults
// deep inside them keep the positions of a byte-by-byte reading.
TEST(Strings, LongRunsAndEscapeRuns) {
  const std::string ja = "\xE5\xA5\x91\xE7\xB4\x84\xE6\x9B\xB8";  // three kanji, nine bytes
  std::string long_ja;
  for (int k = 0; k < 40; ++k) long_ja += ja;  // 360 bytes
  std::string escaped_ja;
  for (int k = 0; k < 120; ++k) escaped_ja += R"(\u5951\u7d04\u66f8)";  // 1080 bytes out, past one buffer
  std::string escaped_value;
  for (int k = 0; k < 120; ++k) escaped_value += ja;
  std::string pairs, pairs_value;
  for (int k = 0; k < 100; ++k) {
    pairs += R"(\ud83d\ude00\n)";
    pairs_value += "\xF0\x9F\x98\x80\n";
  }
  struct Good {
    std::string input;
    std::string value;
  };
  // The inputs are raw text only, escapes only, surrogate pairs mixed with short escapes, and raw
  // runs on both sides of two escapes, so the reader must switch between the two ways of reading.
  for (const auto& g : std::vector<Good>{
           {"\"" + long_ja + "\"", long_ja},
           {"\"" + escaped_ja + "\"", escaped_value},
           {"\"" + pairs + "\"", pairs_value},
           {"\"" + long_ja + R"(\"\u3042)" + long_ja + "\"", long_ja + "\"\xE3\x81\x82" + long_ja},
       }) {
    auto r = from_text<std::string>(g.input);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(r.value(), g.value);
    // Compares with nlohmann's own parser too, so a mistake in the values built by hand above
    // cannot hide one in the reader.
    EXPECT_EQ(r.value(), nlohmann::json::parse(g.input).get<std::string>());
  }
  // All these inputs stay on one line, so only the column has to be worked out.
  auto at = [](std::size_t column) { return " at line 1 column " + std::to_string(column); };
  // Each offset counts the bytes around the long run. In the first row these are the opening
  // quote, the bad byte and the closing quote: 2 * 360 + 3 = 723. In the second row the three
  // bytes of one character are split by `\n`, and they must not be joined across it. In the
  // escape-run rows escaped_ja.size() counts the escapes as written, 18 bytes a group, not their
  // decoded length.
  expect_errors<std::string>({
      // A bad byte after a long run, the fault named after the closing quote.
      {"\"" + long_ja + "\xFF" + long_ja + "\"", "invalid unicode code point" + at(2 * long_ja.size() + 3), S},
      // A sequence cut by an escape is not well-formed.
      {"\"" + long_ja + "\xE5\xA5\\n\x91\"", "invalid unicode code point" + at(long_ja.size() + 7), S},
      // A later fault in the string wins over the bad byte.
      {"\"\xFF" + long_ja + "\\q\"", "invalid escape" + at(long_ja.size() + 4), S},
      {"\"" + long_ja + "\x1F\"", "control character (\\u0000-\\u001F) found while parsing a string" + at(long_ja.size() + 2), S},
      // Faults inside an escape run, after good escapes.
      {"\"" + escaped_ja + R"(\u12zz")", "invalid escape" + at(escaped_ja.size() + 7), S},
      {"\"" + escaped_ja + R"(\ud83d\u0041")", "lone leading surrogate in hex escape" + at(escaped_ja.size() + 13), S},
      {"\"" + escaped_ja + R"(\ude00")", "lone leading surrogate in hex escape" + at(escaped_ja.size() + 7), S},
      {"\"" + escaped_ja + R"(\x")", "invalid escape" + at(escaped_ja.size() + 3), S},
      {"\"" + escaped_ja + R"(\u30)", "EOF while parsing a string" + at(escaped_ja.size() + 5), E},
      {"\"" + long_ja, "EOF while parsing a string" + at(long_ja.size() + 1), E},
  });
  // A bad byte at every place of a block, in an otherwise ASCII string,
  // whether or not the closing quote shares its block.
  for (std::size_t k = 0; k < 40; ++k) {
    // The text between the quotes is always 41 bytes, so only the bad byte moves and the closing
    // quote stays put. Odd k adds 16 spaces after the quote, so that there is input beyond it. The
    // byte 0xF5 can never occur in UTF-8, wherever it stands.
    const std::string input = "\"" + std::string(k, 'x') + "\xF5" + std::string(40 - k, 'x') + "\"" + std::string(k % 2 ? 16 : 0, ' ');
    const auto e = error_of<std::string>(input);
    ASSERT_TRUE(e.has_value()) << k;
    EXPECT_EQ(e->message, "invalid unicode code point") << k;
  }
}

// Wide escapes are decoded two at a time: every other kind of escape, and
// faults, at each place of a run and with the closing quote near or far.
TEST(Strings, EscapeKindsAtEveryPlaceOfARun) {
  const std::string wide = R"(\u5951)";
  // Chosen by how each is decoded: results of one to four bytes, hex digits in both cases, a
  // surrogate pair, a short escape, and the edges U+07FF, the last two-byte character, and U+0800,
  // the first of three bytes.
  const std::string others[] = {R"(\u0041)", R"(\u00e9)", R"(\u00E9)", R"(\ud83d\ude00)", R"(\n)", R"(\u5B57)",
                                R"(\uFFFF)", R"(\u0800)", R"(\u07ff)"};
  // Going from 0 to 7 wide escapes puts the odd one at both even and odd places, so it falls on
  // either half of a pair.
  for (std::size_t k = 0; k < 8; ++k) {
    std::string before;
    for (std::size_t j = 0; j < k; ++j) before += wide;
    for (const std::string& other : others) {
      // With 0 or 1 escapes after it, the closing quote is near; with 5 there is room for further
      // pairs.
      for (std::size_t after : {0, 1, 2, 5}) {
        std::string input = "\"" + before + other;
        for (std::size_t j = 0; j < after; ++j) input += wide;
        input += "\"";
        auto r = from_text<std::string>(input);
        ASSERT_TRUE(r.ok()) << input << ": " << r.error().text();
        EXPECT_EQ(r.value(), nlohmann::json::parse(input).get<std::string>()) << input;
      }
    }
    // The bad digit sits at the end, at the start and in the middle, yet the column is the same
    // for all three: the opening quote, 6 bytes for each earlier escape and the 6 of the bad one.
    // For k = 2 that is 1 + 12 + 6 = 19.
    for (const std::string bad : {R"(\u12zz)", R"(\uZZ12)", R"(\u5g51)"}) {
      const auto e = error_of<std::string>("\"" + before + bad + wide + wide + "\"");
      ASSERT_TRUE(e.has_value()) << k << bad;
      EXPECT_EQ(e->text(), "invalid escape at line 1 column " + std::to_string(6 * k + 7)) << k << bad;
    }
  }
}

TEST(Numbers, KindsRangesAndFaults) {
  // Returns the parsed value by copy, since the result it comes from is a temporary.
  auto value = [](std::string_view t) { return (from_text<nlohmann::json>(t)).value(); };
  // An integer keeps its kind while it fits u64 or, when negative, i64. One below the smallest i64
  // becomes floating point, and so does -0, which would lose its sign as an integer. An exponent
  // too small for a double gives 0.0 without an error, whereas one too large is refused in the
  // table below.
  EXPECT_TRUE(value("18446744073709551615").is_number_unsigned());
  EXPECT_TRUE(value("-9223372036854775808").is_number_integer());
  EXPECT_TRUE(value("-9223372036854775809").is_number_float());
  EXPECT_TRUE(std::signbit(value("-0").get<double>()));
  EXPECT_EQ(value("1e-400").get<double>(), 0.0);
  EXPECT_EQ(value("1.5").get<double>(), 1.5);
  EXPECT_EQ(value("123.456e-2").get<double>(), 1.23456);

  // A number that stops where a digit is needed is Eof, as in `1.`, but a wrong byte there is an
  // invalid number, as in `1.e5` at column 3. The huge exponent is refused at its tenth digit, 2 +
  // 10 = 12. In `1x` the number itself is read, and the x is refused as trailing text.
  expect_errors<std::uint64_t>({
      {"-0", "invalid type: floating point `-0.0`, expected u64 at line 1 column 2", D},
      {"-1", "invalid value: integer `-1`, expected u64 at line 1 column 2", D},
      {"true", "invalid type: boolean `true`, expected u64 at line 1 column 4", D},
      {"[1]", "invalid type: sequence, expected u64 at line 1 column 0", D},
      {"01", "invalid number at line 1 column 2", S},
      {"1.", "EOF while parsing a value at line 1 column 2", E},
      {"1.e5", "invalid number at line 1 column 3", S},
      {"1e", "EOF while parsing a value at line 1 column 2", E},
      {"1e+x", "invalid number at line 1 column 4", S},
      {"1e400", "number out of range at line 1 column 5", S},
      {"1e99999999999", "number out of range at line 1 column 12", S},
      {"-", "EOF while parsing a value at line 1 column 1", E},
      {"-x", "invalid number at line 1 column 2", S},
      {"1x", "trailing characters at line 1 column 2", S},
      {"x", "expected value at line 1 column 1", S},
  });
  // Each value is one past the largest of its type, 2^32 and 2^16. Both still fit u64, so they are
  // invalid values rather than invalid types.
  expect_errors<std::uint32_t>({{"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 10", D}});
  expect_errors<std::uint16_t>({{"65536", "invalid value: integer `65536`, expected u16 at line 1 column 5", D}});
  EXPECT_EQ((from_text<std::uint32_t>("4294967295")).value(), 4294967295u);
}

TEST(Describe, FloatsAndStrings) {
  using platform::json::format_float;
  struct F {
    double v;
    const char* text;
  };
  // The rows on either side of each switch of notation matter most: 1e15 is written out and 1e16
  // is not, 0.00001 is written out and 1e-6 is not. Whole values keep `.0`, so they cannot be
  // taken for integers in a message, and negative zero keeps its sign.
  for (const auto& f : std::vector<F>{{2.0, "2.0"},
                                       {1.5, "1.5"},
                                       {-0.0, "-0.0"},
                                       {0.0, "0.0"},
                                       {1e20, "1e20"},
                                       {1e16, "1e16"},
                                       {1e15, "1000000000000000.0"},
                                       {123456.789, "123456.789"},
                                       {0.001, "0.001"},
                                       {0.00001, "0.00001"},
                                       {0.000001, "1e-6"},
                                       {1.5e-7, "1.5e-7"},
                                       {1.8446744073709552e19, "1.8446744073709552e19"},
                                       {5e-324, "5e-324"}}) {
    EXPECT_EQ(format_float(f.v), f.text);
  }
  using platform::json::describe;
  using platform::json::Found;
  // Quotes, backslashes and control characters are escaped, but so are the wide space U+3000 and
  // the combining accent U+0301, which would be hard to see in a message. The é and the plain
  // space stay as they are.
  EXPECT_EQ(describe(Found::of_string("a\"\\\n\t\x01\xC3\xA9\xE3\x80\x80\xCC\x81 ")),
            "string \"a\\\"\\\\\\n\\t\\u{1}\xC3\xA9\\u{3000}\\u{301} \"");
  EXPECT_EQ(describe(Found::of_signed(-3)), "integer `-3`");
  EXPECT_EQ(describe(Found::map()), "map");
  // A value that is already parsed must be named just as the reader names it when it meets it in
  // text.
  EXPECT_EQ(describe(platform::json::found_of(nlohmann::json::array())), "sequence");
  EXPECT_EQ(describe(platform::json::found_of(nlohmann::json(-7))), "integer `-7`");
}

TEST(Values, KeepKindsAndLastOfRepeatedKeys) {
  // The later a replaces the whole array with an object, and dump shows the keys in sorted order,
  // not in input order. The space at the end must be accepted.
  auto r = from_text<nlohmann::json>(R"({"b":1,"a":[true,null,-2,1.5,"s"],"a":{"z":{}}} )");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value().dump(), R"({"a":{"z":{}},"b":1})");
  // The last row shows that keys get the same UTF-8 check as string values, reported after the
  // key's closing quote.
  expect_errors<nlohmann::json>({
      {"[1,]", "trailing comma at line 1 column 4", S},
      {"{\"a\":1,}", "trailing comma at line 1 column 8", S},
      {"{\"\xFF\":1}", "invalid unicode code point at line 1 column 4", S},
  });
}

TEST(ReaderSteps, KeysBorrowedOrUnescaped) {
  // The reader keeps only a view of its input, so the text must outlive it; a string literal does.
  // The second key holds an escape, which forces it out of the input and into the scratch buffer.
  platform::json::Reader r(R"({"plain":1,"esc\u0061ped":2})");
  ASSERT_TRUE(r.begin_object());
  // Must start true and be passed to every next_key call on this object, since it tells the reader
  // whether a comma has to come before the key.
  bool first = true;
  platform::json::Key key;
  ASSERT_EQ(r.next_key(first, key), platform::json::Step::Item);
  // The key is checked before the next string is read. That order is vital for the unescaped key
  // further down, whose text is valid only until then.
  EXPECT_EQ(key.text, "plain");
  EXPECT_TRUE(key.borrowed);
  ASSERT_TRUE(r.read_colon());
  ASSERT_TRUE(r.skip_value());
  ASSERT_EQ(r.next_key(first, key), platform::json::Step::Item);
  EXPECT_EQ(key.text, "escaped");
  EXPECT_FALSE(key.borrowed);
  ASSERT_TRUE(r.read_colon());
  ASSERT_TRUE(r.skip_value());
  // End only reports that there are no more keys. The object is left by end_object, and only after
  // that can finish check that nothing but white space follows.
  ASSERT_EQ(r.next_key(first, key), platform::json::Step::End);
  ASSERT_TRUE(r.end_object());
  EXPECT_TRUE(r.finish());
}

TEST(ContentType, JsonMediaTypes) {
  using platform::json::is_json_content_type;
  // Case is ignored in the type and its parameters, a subtype ending in `+json` counts as JSON,
  // and a parameter's value may be quoted or come after a tab.
  for (std::string_view ok : {"application/json", "APPLICATION/JSON; CHARSET=UTF-8", "application/json;charset=utf-8",
                              "application/ld+json", "application/vnd.api+json; charset=\"utf-8\"",
                              "application/json;\tcharset=utf-8", "Application/Problem+JSON"}) {
    EXPECT_TRUE(is_json_content_type(ok)) << ok;
  }
  // Near misses: `+json` must end the subtype, a parameter needs a value, and control or non-ASCII
  // bytes spoil the whole header. text/json is refused, although it names JSON.
  for (std::string_view bad : {"", "text/plain", "application/xml", "application/jsonx", "json", "application/",
                               "/json", "application/json; charset", "application/json\x01",
                               "application/json; a=\xC3\xA9", "text/json", "application/json+xml"}) {
    EXPECT_FALSE(is_json_content_type(bad)) << bad;
  }
}

TEST(Body, RefusalsCarryStatusAndText) {
  using platform::json::read_body;
  using platform::json::Refusal;
  // An empty content_type stands for a request without the header, which is refused just like a
  // wrong type.
  struct Case {
    std::optional<std::string_view> content_type;
    std::string body;
    unsigned status;
    std::string text;
  };
  // The content type is checked before the body: the text/plain row carries a valid body and still
  // gets 415. After that the error's category picks the answer, 400 when the text is malformed or
  // ends early and 422 when it is well-formed but does not fit the record. The reader's path and
  // position follow the fixed opening words.
  for (const auto& c : std::vector<Case>{
           {std::nullopt, "{}", 415, "Expected request with `Content-Type: application/json`"},
           {"text/plain", R"({"lintId":"a","texts":[]})", 415, "Expected request with `Content-Type: application/json`"},
           {"application/json", "", 400, "Failed to parse the request body as JSON: EOF while parsing a value at line 1 column 0"},
           {"application/json", R"({"lintId":"a"})", 422,
            "Failed to deserialize the JSON body into the target type: missing field `texts` at line 1 column 14"},
           {"application/json", R"({"lintId":"a","texts":[1]})", 422,
            "Failed to deserialize the JSON body into the target type: texts[0]: invalid type: integer `1`, expected a "
            "string at line 1 column 24"},
           {"application/json", R"({"lintId":"a","texts":["x")", 400,
            "Failed to parse the request body as JSON: texts: EOF while parsing a list at line 1 column 26"},
       }) {
    auto r = read_body<rec::Check>(c.content_type, c.body);
    ASSERT_FALSE(r.ok()) << c.body;
    EXPECT_EQ(r.error().status, c.status) << c.body;
    EXPECT_EQ(r.error().body, c.text);
  }
  // The header's charset parameter and the line feed after the body must not cause a refusal.
  auto ok = read_body<rec::Check>("application/json; charset=utf-8", "{\"lintId\":\"a\",\"texts\":[\"x\"]}\n");
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok.value().texts, std::vector<std::string>{"x"});
  EXPECT_EQ(platform::json::buffer_refusal("connection reset").body, "Failed to buffer the request body: connection reset");
}

}  // namespace
