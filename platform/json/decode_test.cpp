// The record tables' kept keys and their writing; reading itself is covered
// in reader_test.cpp.
#include "platform/json/decode.hpp"

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/json/field_map.hpp"

namespace tables {

using platform::json::field;
using platform::json::FieldMap;
using platform::json::Presence;

enum class Shade { Light, Dark };
// Sits in Shade's own namespace so that argument-dependent lookup on std::type_identity<Shade> can
// reach it. The texts serve both ways: "dark" is read as Shade::Dark and written back as "dark".
constexpr auto json_enum(std::type_identity<Shade>) {
  return platform::json::variants<Shade>({{"light", Shade::Light}, {"dark", Shade::Dark}});
}

struct Leaf {
  std::string name;
  FieldMap extra;
};
constexpr auto json_record(std::type_identity<Leaf>) {
  // Only name is declared, so another key of a leaf lands in extra: {"name":"x","key":1.5} gives
  // name "x" and one kept entry, "key".
  return platform::json::object_record("Leaf", field<&Leaf::name>("name", Presence::Required)).with_extra<&Leaf::extra>();
}

struct Tree {
  std::uint32_t size = 0;
  std::optional<std::string> note;
  Shade shade = Shade::Light;
  std::vector<Leaf> leaves;
  std::optional<FieldMap> tags;
  std::int64_t delta = 0;
  FieldMap extra;
};
constexpr auto json_record(std::type_identity<Tree>) {
  // Declared order is also the order of writing, which the write test spells out key by key. The
  // field shade also answers to "tone", but it is written, and named in errors, as "shade".
  return platform::json::object_record("Tree", field<&Tree::size>("size", Presence::Required),
                                       field<&Tree::note>("note", Presence::Optional),
                                       platform::json::aliased(field<&Tree::shade>("shade", Presence::Default), "tone"),
                                       field<&Tree::leaves>("leaves", Presence::Default),
                                       field<&Tree::tags>("tags", Presence::Optional),
                                       field<&Tree::delta>("delta", Presence::Default))
      .with_extra<&Tree::extra>();
}

// Same fields, unknown keys skipped.
struct Plain {
  std::uint32_t size = 0;
};
constexpr auto json_record(std::type_identity<Plain>) {
  return platform::json::object_record("Plain", field<&Plain::size>("size", Presence::Required));
}

template <class T>
T read(std::string_view text) {
  auto r = platform::json::from_text<T>(text);
  if (!r) {
    // A non-fatal failure, since the ASSERT macros need a function that returns void. The test
    // goes on with a default T, so later expectations may fail as well.
    ADD_FAILURE() << text << ": " << r.error().text();
    return T{};
  }
  return std::move(r).value();
}

template <class T>
std::string error_of(std::string_view text) {
  auto r = platform::json::from_text<T>(text);
  // positioned() leaves the path out, so the expected texts hold only message, line and column.
  if (!r) return r.error().positioned();
  return "ok";
}

template <class T>
std::string write(const T& value) {
  std::string out;
  platform::json::encode(out, value);
  return out;
}

TEST(RecordTables, KeepUnknownKeys) {
  // The key z comes twice, first as an object and later as 2; one leaf key is spelled with an
  // escape and must arrive as "key"; tone sets shade through its second name.
  Tree t = read<Tree>(R"({"z":{"b":[1,{"d":1,"c":2}],"a":null},"size":3,"leaves":[{"name":"x","k\u0065y":1.50}],)"
                      R"("z":2,"tone":"dark","y\n":true,"Size":-4})");
  EXPECT_EQ(t.size, 3u);
  EXPECT_EQ(t.shade, Shade::Dark);
  ASSERT_EQ(t.leaves.size(), 1u);
  EXPECT_EQ(t.leaves[0].extra, (FieldMap{{"key", 1.5}}));
  // The literal 2 is a signed json number while a parsed 2 is unsigned; nlohmann compares the two
  // by value. FieldMap equality ignores order, so the order of the keys is checked separately.
  EXPECT_EQ(t.extra, (FieldMap{{"y\n", true}, {"z", 2}, {"Size", -4}}));
  // First-met order, last value.
  std::vector<std::string> keys;
  for (const auto& e : t.extra) keys.push_back(e.first);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "y\n", "Size"}));

  // Unknown keys are kept only where the record asks for it.
  EXPECT_EQ(read<Plain>(R"({"size":1,"other":[1,2]})").size, 1u);
}

TEST(RecordTables, KeptValuesAreCheckedWhole) {
  // The column is that of the byte at fault: the } after the comma is the 18th byte, where a value
  // had to start.
  EXPECT_EQ(error_of<Tree>(R"({"size":1,"x":[1,}})"), "expected value at line 1 column 18");
  EXPECT_EQ(error_of<Tree>(R"({"x":{"a":1},"y":tru})"), "expected ident at line 1 column 21");
  // The closing brace is taken before the position is set, so the column is 7, the length of the
  // text.
  EXPECT_EQ(error_of<Tree>(R"({"x":1})"), "missing field `size` at line 1 column 7");
  EXPECT_EQ(error_of<Tree>(R"({"size":1,"tags":[]})"), "invalid type: sequence, expected a map at line 1 column 17");
  // The fault is placed at the end of the second key, byte 28, before its value is looked at.
  EXPECT_EQ(error_of<Tree>(R"({"size":1,"tags":null,"tags":{}})"), "duplicate field `tags` at line 1 column 28");
  EXPECT_EQ(error_of<Tree>(R"({"size":1,"shade":"dark","tone":"light"})"), "duplicate field `shade` at line 1 column 31");
}

TEST(RecordTables, WriteEveryFieldThenTheKeptKeys) {
  Tree t = read<Tree>(R"({"size":3,"b":{"y":2,"x":1},"a":0.1,"delta":-2})");
  // Fields the text left out are written too, as null or their default. The inner keys of b come
  // out as x, y because nlohmann sorts object keys, while the kept keys stay as met, b before a.
  EXPECT_EQ(write(t), R"({"size":3,"note":null,"shade":"light","leaves":[],"tags":null,"delta":-2,"b":{"x":1,"y":2},"a":0.1})");
  t.note = "é\"";
  t.tags = FieldMap{{"k", nullptr}};
  t.shade = Shade::Dark;
  t.leaves.push_back(Leaf{"n", FieldMap{{"q", 1.0}}});
  // An empty extra must add nothing after delta, not even a comma.
  t.extra = FieldMap();
  EXPECT_EQ(write(t),
            R"({"size":3,"note":"é\"","shade":"dark","leaves":[{"name":"n","q":1.0}],"tags":{"k":null},"delta":-2})");
  // Reading what was written gives the record again.
  Tree again = read<Tree>(write(t));
  // Tree declares no equality, so the two records are compared through their written text.
  EXPECT_EQ(write(again), write(t));
  EXPECT_EQ(write(Plain{7}), R"({"size":7})");
}

template <class T>
std::string value_error_of(std::string_view text) {
  auto r = platform::json::from_value<T>(nlohmann::json::parse(text));
  if (!r) {
    EXPECT_EQ(r.error().line, 0u);
    EXPECT_TRUE(r.error().path.empty());
    return r.error().message;
  }
  return "ok";
}

// The same tables over a parsed value: the keys in sorted order, no position.
TEST(RecordTables, FromParsedValue) {
  auto r = platform::json::from_value<Tree>(nlohmann::json::parse(
      R"({"z":{"a":null},"size":3,"leaves":[{"name":"x","key":1.5}],"tone":"dark","Size":-4})"));
  ASSERT_TRUE(r.ok());
  Tree& t = r.value();
  EXPECT_EQ(t.size, 3u);
  EXPECT_EQ(t.shade, Shade::Dark);
  EXPECT_EQ(t.delta, 0);  // a default field left out keeps its value
  ASSERT_EQ(t.leaves.size(), 1u);
  EXPECT_EQ(t.leaves[0].extra, (FieldMap{{"key", 1.5}}));
  // A braced list whose elements are all pairs starting with a string becomes a json object, so
  // the value of z here is {"a":null}.
  EXPECT_EQ(t.extra, (FieldMap{{"z", {{"a", nullptr}}}, {"Size", -4}}));

  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  // The integer rows sit on the edges: 4294967296 is one above the highest u32,
  // -9223372036854775808 is the lowest i64 and is accepted, and 9223372036854775808 is one above
  // the highest i64.
  const Case cases[] = {
      {R"({"x":1})", "missing field `size`"},
      {R"([3])", "invalid type: sequence, expected struct Tree"},
      {R"({"size":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"size":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"size":1.0})", "invalid type: floating point `1.0`, expected u32"},
      {R"({"size":1,"delta":-9223372036854775808})", "ok"},
      {R"({"size":1,"delta":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"size":1,"delta":null})", "invalid type: null, expected i64"},
      {R"({"size":1,"tags":[]})", "invalid type: sequence, expected a map"},
      {R"({"size":1,"shade":"dim"})", "unknown variant `dim`, expected `light` or `dark`"},
      {R"({"size":1,"shade":{"dark":null}})", "ok"},
      {R"({"size":1,"shade":{"dark":1}})", "invalid type: integer `1`, expected unit"},
      // A field's two keys in one object are one key twice.
      {R"({"size":1,"shade":"dark","tone":"light"})", "duplicate field `shade`"},
      {R"({"size":1,"leaves":[{"name":"a"},{}]})", "missing field `name`"},
      // The faulty value whose key sorts first, before any missing field.
      {R"({"note":1,"leaves":2})", "invalid type: integer `2`, expected a sequence"},
  };
  for (const Case& c : cases) EXPECT_EQ(value_error_of<Tree>(c.text), c.expected) << c.text;
}

TEST(FieldMap, SettleKeepsFirstPlaceAndLastValue) {
  // Both sides of the pairwise-scan limit.
  for (int distinct : {3, 40}) {
    FieldMap m;
    // Three keys give 9 entries, within the limit of 16; forty give 120, which takes the hash
    // index. The last round stores 200 + k, the value that must survive.
    for (int round = 0; round < 3; ++round)
      for (int k = 0; k < distinct; ++k) m.append("k" + std::to_string(k)).second = round * 100 + k;
    m.settle();
    ASSERT_EQ(m.size(), static_cast<std::size_t>(distinct));
    int k = 0;
    for (const auto& e : m) {
      EXPECT_EQ(e.first, "k" + std::to_string(k));
      EXPECT_EQ(e.second, 200 + k);
      ++k;
    }
  }
  FieldMap a{{"x", 1}, {"y", 2}}, b{{"y", 2}, {"x", 1}}, c{{"x", 1}, {"y", 3}};
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(a, (FieldMap{{"x", 1}}));
  // Overwriting x must not move it, so it is still the first entry.
  a.insert_or_assign("x", 5);
  EXPECT_EQ(a.begin()->second, 5);
  EXPECT_EQ(*a.find("y"), 2);
  EXPECT_EQ(a.find("z"), nullptr);
}

}  // namespace tables
