/*
 * Compares the writers' output with exact expected text, from single strings and numbers up to
 * nested records. The sample types declare their fields and names the way real records do, so
 * encoding them runs the compile-time choice of `Encode` form as well as the functions that append
 * text. Several inputs sit on either side of a limit in the writer, such as the 8-byte word or the
 * switch to exponents.
 */
#include "platform/json/write.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace platform::json {

namespace sample {

// `name_of` makes this a `NamedEnum`; it sits in the enumeration's own namespace so that
// argument-dependent lookup finds it from the encoder.
enum class Shade { Light, Dark };
std::string_view name_of(Shade s) { return s == Shade::Light ? "Light" : "Dark"; }

// One unsigned and one signed member, so a single record reaches both integer writers.
struct Range {
  std::uint32_t start = 0;
  std::int32_t end = 0;
};
// The `type_identity` argument is a tag: it selects the overload by type without needing a `Range`
// object.
constexpr auto record_fields(std::type_identity<Range>) {
  return fields("Range", field<"start">(&Range::start), field<"end">(&Range::end));
}

struct Cell {
  std::string text;
  std::optional<Range> range;
  std::vector<Range> hidden;
  Shade shade = Shade::Light;
  // `encode` strips const before choosing a form, so the pointed-to cell is written just like the
  // outer one.
  std::shared_ptr<const Cell> next;
  bool wide = false;
};
constexpr auto record_fields(std::type_identity<Cell>) {
  // `size` has no member behind it: the lambda computes it from the record. Output follows this
  // list, not the struct, so `size` comes between `next` and `wide`.
  return fields("Cell", field<"text">(&Cell::text), field<"range">(&Cell::range), field<"hidden">(&Cell::hidden),
                field<"shade">(&Cell::shade), field<"next">(&Cell::next),
                field<"size">([](const Cell& c) { return c.text.size(); }), field<"wide">(&Cell::wide));
}

// With no first field to supply the opening brace, `write_declared_fields` takes its separate
// branch for an empty list.
struct Nothing {};
constexpr auto record_fields(std::type_identity<Nothing>) { return fields("Nothing"); }

}  // namespace sample

namespace {

TEST(WriteStringTest, Escapes) {
  struct Case {
    std::string in;
    std::string out;
  };
  // Each input is shorter than 8 bytes, so only the byte-by-byte path runs here. The explicit
  // length 3 keeps the leading zero byte, which would otherwise end the literal at once.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c/d", "\"a\\\"b\\\\c/d\""},
      {"\b\t\n\f\r", "\"\\b\\t\\n\\f\\r\""},
      {std::string("\x00\x01\x1f", 3), "\"\\u0000\\u0001\\u001f\""},
      {"契約\x7f", "\"契約\x7f\""},
      {"", "\"\""},
  };
  for (const auto& c : cases) {
    std::string out;
    write_string(out, c.in);
    EXPECT_EQ(out, c.out);
  }
}

// Long strings are scanned a word at a time: an escape anywhere in a word, or
// in the bytes after the last whole word, is still found.
TEST(WriteStringTest, EscapesAtEveryPositionOfALongString) {
  const std::pair<char, std::string> specials[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\n', "\\n"}, {'\x01', "\\u0001"}, {'\x1f', "\\u001f"}};
  // Counted from the start: one word and one byte over, exactly two words, and two words with five
  // bytes over.
  for (std::size_t len : {9u, 16u, 21u}) {
    for (std::size_t at = 0; at < len; ++at) {
      for (const auto& [c, escaped] : specials) {
        std::string in(len, ' ');
        in[0] = '\x7f';
        in[len - 1] = '\xff';  // bytes past 0x7f and the space need no escape
        // Set last, so at either end the special character replaces the boundary byte; `want` is
        // built from the finished input.
        in[at] = c;
        std::string want = "\"";
        for (std::size_t k = 0; k < len; ++k) want += k == at ? escaped : std::string(1, in[k]);
        want += '"';
        std::string out;
        write_string(out, in);
        EXPECT_EQ(out, want) << "length " << len << " at " << at;
      }
    }
  }
}

TEST(WriteNumberTest, ShortestFloatWithFractionOrExponent) {
  struct Case {
    double in;
    const char* out;
  };
  // 1e-5 and 1e-6, like 1e15 and 1e16, are neighbours across the switch to exponent form. The two
  // zeros compare equal as doubles, so only the text can tell them apart.
  const Case cases[] = {
      {1.0, "1.0"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {123456.789, "123456.789"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e21, "1.25e21"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {0.30000000000000004, "0.30000000000000004"},
  };
  for (const auto& c : cases) {
    std::string out;
    write_f64(out, c.in);
    EXPECT_EQ(out, c.out) << c.in;
  }
  std::string out;
  write_i64(out, -42);
  out += ',';
  // The largest 64-bit value; read as signed it would come out as -1.
  write_u64(out, 18446744073709551615ULL);
  EXPECT_EQ(out, "-42,18446744073709551615");
}

TEST(DumpTest, CompactAndKeySorted) {
  // Keys are given out of order on purpose. `dump` does not sort; the order comes from the sorted
  // map in which `nlohmann::json` keeps its objects.
  nlohmann::json v = {{"b", nullptr}, {"a", {1, 2.0, "x\n"}}, {"c", {{"z", true}, {"y", nlohmann::json::array()}}}};
  EXPECT_EQ(dump(v), R"({"a":[1,2.0,"x\n"],"b":null,"c":{"y":[],"z":true}})");
  EXPECT_EQ(dump(nlohmann::json::object()), "{}");
  EXPECT_EQ(dump(nlohmann::json("s")), "\"s\"");
}

TEST(DumpTest, DeepNestingDoesNotRecurse) {
  nlohmann::json v = nlohmann::json::array();
  nlohmann::json* cur = &v;
  for (int i = 0; i < 1000; ++i) {
    cur->push_back(nlohmann::json::array());
    // Each array receives just one child, so its storage never grows again and `cur` stays valid.
    cur = &(*cur)[0];
  }
  std::string s = dump(v);
  // 1001 arrays, the outermost included, at two brackets each; single children need no commas.
  EXPECT_EQ(s.size(), 2002u);
}

}  // namespace
}  // namespace platform::json

namespace platform::json {
namespace {

// A declared record is one object of its fields in declared order: absent
// values as null, enumerations by name, nested records and lists in their
// own forms, computed fields beside member fields.
TEST(EncodeTest, DeclaredRecords) {
  using sample::Cell;
  using sample::Range;
  auto linked = std::make_shared<Cell>(Cell{"n", {}, {}, sample::Shade::Dark, nullptr, true});
  struct Case {
    const char* label;
    Cell cell;
    const char* want;
  };
  // In the filled case `size` is 3 although the escaped text takes four characters: it counts the
  // stored bytes.
  const Case cases[] = {
      {"empty", Cell{},
       R"({"text":"","range":null,"hidden":[],"shade":"Light","next":null,"size":0,"wide":false})"},
      {"filled", Cell{"a\"b", Range{1, -2}, {Range{3, 4}, Range{5, 6}}, sample::Shade::Dark, linked, false},
       R"({"text":"a\"b","range":{"start":1,"end":-2},"hidden":[{"start":3,"end":4},{"start":5,"end":6}],)"
       R"("shade":"Dark","next":{"text":"n","range":null,"hidden":[],"shade":"Dark","next":null,"size":1,)"
       R"("wide":true},"size":3,"wide":false})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Text already present shows that `encode` appends instead of replacing.
    std::string out = "x";
    encode(out, c.cell);
    EXPECT_EQ(out, std::string("x") + c.want);
  }
  std::string out;
  encode(out, sample::Nothing{});
  EXPECT_EQ(out, "{}");
}

TEST(EncodeTest, FieldsVisitedInDeclaredOrder) {
  std::string seen;
  // The lambda is generic because `start` and `end` differ in type, so it is instantiated for
  // each.
  for_each_field(sample::Range{7, 8}, [&](const auto& name, const auto& value) {
    seen += std::string(name.key()) + "=" + std::to_string(value) + ";";
  });
  EXPECT_EQ(seen, "start=7;end=8;");
  EXPECT_EQ(fields_of<sample::Range>.record_name, "Range");
  // These texts already hold the quotes, the colon and, for a later key, the comma, so the record
  // writer adds no separators of its own.
  EXPECT_EQ(Name("k").first_key_text(), "\"k\":");
  EXPECT_EQ(Name("k").next_key_text(), ",\"k\":");
}

TEST(EncodeTest, ContainersAndAbsentValues) {
  std::string out;
  // The map's iteration order is unspecified; the fixed expected text relies on the encoder
  // sorting the keys.
  encode(out, std::unordered_map<std::string, std::optional<int>>{{"b", 2}, {"a", std::nullopt}});
  out += ' ';
  encode(out, std::unique_ptr<std::string>());
  out += ' ';
  encode(out, std::make_unique<std::string>("u"));
  out += ' ';
  encode(out, std::vector<double>{0.5, 1});
  EXPECT_EQ(out, R"({"a":null,"b":2} null "u" [0.5,1.0])");
}

// Keys written one at a time get their commas from the writer, escaped like
// any text; nested objects and arrays close when they go out of scope.
TEST(ObjectWriterTest, CommasAndNesting) {
  std::string out;
  {
    ObjectWriter object(out);
    object.field("a", 1);
    {
      // Both writers append to the same string, so the list must close before `object` writes its
      // next key, or that key would land inside the array.
      ArrayWriter list(object.key("list"));
      list.value(std::string("x"));
      {
        // Destroyed at the end of this block with nothing written, leaving an empty object as the
        // second element.
        ObjectWriter inner(list.element());
      }
      list.value(false);
    }
    object.field("quote\"d", std::optional<std::string>());
  }
  // Compared only after the block, since the final brace comes from the destructor.
  EXPECT_EQ(out, R"({"a":1,"list":["x",{},false],"quote\"d":null})");
  std::string empty;
  { ArrayWriter list(empty); }
  EXPECT_EQ(empty, "[]");
}

}  // namespace
}  // namespace platform::json
