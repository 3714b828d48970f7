/*
 * Checks numbering and style handling by building small XML texts in memory, parsing them and
 * comparing the outcome with literal expected values. Number formatting is tested alone first,
 * then the parsed level, instance and style lookups, and finally whole labels. A label test
 * follows the path of real use: definitions are parsed, a counter object is set or advanced, and
 * both go to render_list_text. Helpers wrap fragments in the outer elements and unwrap parse
 * outcomes, recording a test failure and handing back empty definitions when parsing fails.
 */
#include "list-number-formats/numbering.hpp"

#include <gtest/gtest.h>

namespace list_number_formats::numbering {
namespace {

using F = NumberFormat;

// The rows cluster around the points where a format changes its behaviour: zero, the carry into
// another digit or symbol, and the end of a format's range. Zero has no common rule: letters and
// roman numerals fall back to "0", the kana and Chicago formats give no text, and the word formats
// have a real word. Circled numbers exist for 1 to 50, so 51 comes out as plain decimal.
TEST(FormatNumber, EveryFormat) {
  struct Case {
    F format;
    std::uint32_t value;
    std::string text;
  };
  // Letter and kana series have no zero digit, so they carry after the last symbol: with 26
  // letters, 702 = 26*26 + 26 gives "ZZ" and 703 gives "AAA"; with 46 kana, 92 = 1*46 + 46 gives
  // "あん" and 93 gives "いあ". Chicago cycles four symbols and lengthens the run each round, so 4001
  // would need 1001 characters and becomes decimal. JapaneseCounting drops a leading one before 十,
  // 百 and 千 but keeps it before 万, whereas JapaneseLegal writes it everywhere.
  const Case cases[] = {
      {F::None, 5, ""},
      {F::Decimal, 0, "0"}, {F::Decimal, 4294967295u, "4294967295"},
      {F::DecimalHalfWidth, 12, "12"}, {F::Other, 7, "7"},
      {F::DecimalZero, 0, "00"}, {F::DecimalZero, 7, "07"}, {F::DecimalZero, 10, "10"},
      {F::DecimalZero, 123, "123"},
      {F::DecimalFullWidth, 0, "０"}, {F::DecimalFullWidth, 25, "２５"},
      {F::DecimalEnclosedCircle, 0, "0"}, {F::DecimalEnclosedCircle, 1, "①"},
      {F::DecimalEnclosedCircle, 20, "⑳"}, {F::DecimalEnclosedCircle, 21, "㉑"},
      {F::DecimalEnclosedCircle, 35, "㉟"}, {F::DecimalEnclosedCircle, 36, "㊱"},
      {F::DecimalEnclosedCircle, 50, "㊿"}, {F::DecimalEnclosedCircle, 51, "51"},
      {F::UpperRoman, 0, "0"}, {F::UpperRoman, 3999, "MMMCMXCIX"}, {F::UpperRoman, 4000, "MMMM"},
      {F::LowerRoman, 1994, "mcmxciv"}, {F::LowerRoman, 14, "xiv"},
      {F::UpperRoman, 4294967295u, "4294967295"},  // longer than the cap: decimal
      {F::UpperLetter, 0, "0"}, {F::UpperLetter, 1, "A"}, {F::UpperLetter, 26, "Z"},
      {F::UpperLetter, 27, "AA"}, {F::UpperLetter, 28, "AB"}, {F::UpperLetter, 52, "AZ"},
      {F::UpperLetter, 53, "BA"}, {F::UpperLetter, 702, "ZZ"}, {F::UpperLetter, 703, "AAA"},
      {F::LowerLetter, 28, "ab"},
      {F::Ordinal, 0, "0th"}, {F::Ordinal, 1, "1st"}, {F::Ordinal, 11, "11th"},
      {F::Ordinal, 12, "12th"}, {F::Ordinal, 13, "13th"}, {F::Ordinal, 21, "21st"},
      {F::Ordinal, 22, "22nd"}, {F::Ordinal, 103, "103rd"}, {F::Ordinal, 111, "111th"},
      {F::Ordinal, 112, "112th"}, {F::Ordinal, 1001, "1001st"},
      {F::CardinalText, 0, "Zero"}, {F::CardinalText, 21, "Twenty-One"},
      {F::CardinalText, 1001, "One Thousand One"},
      {F::CardinalText, 1234567,
       "One Million Two Hundred Thirty-Four Thousand Five Hundred Sixty-Seven"},
      {F::CardinalText, 4294967295u,
       "Four Billion Two Hundred Ninety-Four Million Nine Hundred Sixty-Seven Thousand Two "
       "Hundred Ninety-Five"},
      {F::OrdinalText, 0, "Zeroth"}, {F::OrdinalText, 1, "First"},
      {F::OrdinalText, 12, "Twelfth"}, {F::OrdinalText, 21, "Twenty-First"},
      {F::OrdinalText, 40, "Fortieth"}, {F::OrdinalText, 99, "Ninety-Ninth"},
      {F::OrdinalText, 100, "One Hundredth"}, {F::OrdinalText, 101, "One Hundred First"},
      {F::OrdinalText, 115, "One Hundred Fifteenth"}, {F::OrdinalText, 120, "One Hundred Twentieth"},
      {F::OrdinalText, 1000, "One Thousandth"}, {F::OrdinalText, 1000001, "One Million First"},
      {F::OrdinalText, 2000000, "Two Millionth"},
      {F::Hex, 0, "0"}, {F::Hex, 255, "FF"}, {F::Hex, 4294967295u, "FFFFFFFF"},
      {F::Chicago, 0, ""}, {F::Chicago, 1, "*"}, {F::Chicago, 2, "†"}, {F::Chicago, 3, "‡"},
      {F::Chicago, 4, "§"}, {F::Chicago, 5, "**"}, {F::Chicago, 6, "††"}, {F::Chicago, 8, "§§"},
      {F::Chicago, 9, "***"}, {F::Chicago, 4001, "4001"},  // over the cap: decimal
      {F::IdeographDigital, 0, "零"}, {F::IdeographDigital, 10, "一零"},
      {F::IdeographDigital, 2024, "二零二四"},
      {F::JapaneseCounting, 0, "零"}, {F::JapaneseCounting, 10, "十"},
      {F::JapaneseCounting, 11, "十一"}, {F::JapaneseCounting, 20, "二十"},
      {F::JapaneseCounting, 105, "百五"}, {F::JapaneseCounting, 110, "百十"},
      {F::JapaneseCounting, 1000, "千"}, {F::JapaneseCounting, 1010, "千十"},
      {F::JapaneseCounting, 1999, "千九百九十九"}, {F::JapaneseCounting, 2000, "二千"},
      {F::JapaneseCounting, 10000, "一万"}, {F::JapaneseCounting, 11000, "一万千"},
      {F::JapaneseCounting, 20001, "二万一"}, {F::JapaneseCounting, 100000000, "一億"},
      {F::JapaneseCounting, 123456789, "一億二千三百四十五万六千七百八十九"},
      {F::JapaneseDigitalTenThousand, 12, "十二"},
      {F::JapaneseLegal, 1, "壱"}, {F::JapaneseLegal, 10, "壱拾"}, {F::JapaneseLegal, 11, "壱拾壱"},
      {F::JapaneseLegal, 30, "参拾"}, {F::JapaneseLegal, 100, "壱百"},
      {F::JapaneseLegal, 110, "壱百壱拾"}, {F::JapaneseLegal, 1000, "壱千"},
      {F::JapaneseLegal, 2020, "弐千弐拾"}, {F::JapaneseLegal, 10000, "壱万"},
      {F::Aiueo, 0, ""}, {F::Aiueo, 1, "あ"}, {F::Aiueo, 46, "ん"}, {F::Aiueo, 47, "ああ"},
      {F::Aiueo, 48, "あい"}, {F::Aiueo, 92, "あん"}, {F::Aiueo, 93, "いあ"},
      {F::AiueoFullWidth, 2, "イ"}, {F::Iroha, 1, "い"}, {F::Iroha, 47, "す"},
      {F::Iroha, 48, "いい"}, {F::IrohaFullWidth, 3, "ハ"}, {F::IrohaFullWidth, 0, ""},
  };
  for (const auto& c : cases) {
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch. The format is cast
    // to int because a scoped enum has no stream output of its own.
    EXPECT_EQ(format_number(c.format, c.value), c.text)
        << static_cast<int>(c.format) << " " << c.value;
  }
  // Thousands are written as repeated M, so 1,000,000 takes exactly 1000 characters and is still
  // roman. One thousand more needs 1001, which switches the whole number to decimal instead of
  // cutting it.
  EXPECT_EQ(format_number(F::UpperRoman, 1'000'000).size(), 1000u);  // at the cap
  EXPECT_EQ(format_number(F::UpperRoman, 1'001'000), "1001000");
}

// Two names may share one format, as decimalFullWidth2 shows. Names that differ in case or are not
// supported give Other, which format_number writes as decimal, so an unknown format still produces
// a number.
TEST(FormatNumber, FormatNames) {
  EXPECT_EQ(number_format_from_name("cardinalText"), F::CardinalText);
  EXPECT_EQ(number_format_from_name("decimalFullWidth2"), F::DecimalFullWidth);
  EXPECT_EQ(number_format_from_name("Decimal"), F::Other);
  EXPECT_EQ(number_format_from_name("decimalEnclosedParen"), F::Other);
  EXPECT_EQ(number_format_from_name("bullet"), F::Bullet);
}

// The returned reference points into r, so the outcome has to outlive it: keep it in a named
// variable, or finish using the result within the same full expression.
const NumberingDefinitions& must(const ParseOutcome<NumberingDefinitions>& r) {
  // Static because the failure path returns a reference; an ordinary local would be gone by the
  // time the caller reads it.
  static NumberingDefinitions empty;
  if (!r) {
    ADD_FAILURE() << r.error();
    return empty;
  }
  return r.value();
}

// The definitions read, or (after failing the test) empty ones.
template <class T>
T take(ParseOutcome<T> r) {
  if (!r) {
    // Fatal ASSERT macros need a function returning void, so the failure is recorded here and the
    // test continues with empty definitions.
    ADD_FAILURE() << r.error();
    return T{};
  }
  // Moves the definitions out of the by-value parameter, so the caller owns them and has no
  // lifetime to watch, unlike with must.
  return std::move(r).value();
}

// The levels land inside abstract numbering 10, and the default instance "1" points to it. A
// caller that supplies its own instances has to refer to 10 as well, or they will not reach these
// levels.
std::string numbering_part(std::string_view levels, std::string_view nums = "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>") {
  return "<?xml version=\"1.0\"?><w:numbering xmlns:w=\"x\"><w:abstractNum w:abstractNumId=\"10\">" +
         std::string(levels) + "</w:abstractNum>" + std::string(nums) + "</w:numbering>";
}

TEST(NumberingDefinitions, ReadsLevelsInstancesAndOverrides) {
  // Several inputs compete on purpose. The indent has both left and start, and both hanging and
  // firstLine; the attribute written later wins in each pair. Level 3 has two start elements, and
  // the unreadable second one clears the 2 read from the first. Instance 2 overrides level 0 with
  // a readable start and level 3 with an unreadable one.
  auto r = NumberingDefinitions::parse(numbering_part(
      "<w:lvl w:ilvl=\"0\"><w:start w:val=\"3\"/><w:numFmt w:val=\"upperRoman\"/>"
      "<w:lvlText w:val=\"%1&amp;\"/><w:suff w:val=\"space\"/><w:pPr><w:ind w:left=\"100\" w:start=\"200\" "
      "w:hanging=\"360\" w:firstLine=\"720\"/></w:pPr></w:lvl>"
      "<w:lvl w:ilvl=\" 1\"><w:start w:val=\"9\"/></w:lvl><w:lvl w:ilvl=\"2\"/>"
      "<w:lvl w:ilvl=\"3\"><w:start w:val=\"2\"/><w:start w:val=\"abc\"/></w:lvl>",
      "<w:num w:numId=\"1\"><w:abstractNumId w:val=\"10\"/></w:num>"
      "<w:num w:numId=\"2\"><w:abstractNumId w:val=\"10\"/><w:lvlOverride w:ilvl=\"0\">"
      "<w:startOverride w:val=\"7\"/></w:lvlOverride><w:lvlOverride w:ilvl=\"3\"><w:startOverride w:val=\"x\"/>"
      "</w:lvlOverride></w:num><w:num w:numId=\"3\"/><w:num w:numId=\"4\"><w:abstractNumId w:val=\"\"/></w:num>"));
  const auto& d = must(r);
  const LevelDefinition* l0 = d.level("1", 0);
  // Fatal, because the following lines dereference the pointer.
  ASSERT_NE(l0, nullptr);
  EXPECT_EQ(l0->start, 3u);
  EXPECT_EQ(l0->format, F::UpperRoman);
  // The entity stays as written in the attribute: level texts are not unescaped, and rendering
  // passes them on in the same form.
  EXPECT_EQ(l0->level_text, "%1&amp;");
  EXPECT_EQ(l0->suffix, "space");
  ASSERT_TRUE(l0->indent);
  EXPECT_EQ(l0->indent->start, 200);
  EXPECT_EQ(l0->indent->special, (SpecialIndent{SpecialIndentKind::FirstLine, 720, {}}));
  EXPECT_EQ(d.level("1", 1), nullptr);  // " 1" opens no level
  EXPECT_EQ(d.level("1", 2), nullptr);  // an empty-element level defines nothing
  ASSERT_NE(d.level("1", 3), nullptr);
  EXPECT_EQ(d.level("1", 3)->start, std::nullopt);
  // The level has no numFmt element, so the default of LevelDefinition remains.
  EXPECT_EQ(d.level("1", 3)->format, F::Decimal);

  EXPECT_EQ(d.start_value("1", 0), 3u);
  // The instance's override of 7 takes precedence over the start of 3 in the shared abstract
  // level, while instance 1 on the same level still sees 3.
  EXPECT_EQ(d.start_value("2", 0), 7u);
  EXPECT_TRUE(d.has_start_override("2", 0));
  // An override whose start could not be read does not count as a start override.
  EXPECT_FALSE(d.has_start_override("2", 3));
  EXPECT_FALSE(d.has_start_override("1", 0));
  EXPECT_EQ(d.abstract_id("2"), "10");
  EXPECT_EQ(d.abstract_id("3"), std::nullopt);
  EXPECT_EQ(d.abstract_id("4"), std::nullopt);
  // Ids are matched as text, not as numbers, so "01" does not find instance "1".
  EXPECT_EQ(d.abstract_id("01"), std::nullopt);
}

TEST(NumberingDefinitions, ErrorsAndEmptyInput) {
  // Here an end tag closes a different element than the open one. The next inputs have an end tag
  // with nothing open and an attribute value that is not terminated; each makes the whole parse
  // fail.
  auto bad = NumberingDefinitions::parse("<w:abstractNum w:abstractNumId=\"1\"></w:num>");
  ASSERT_FALSE(bad.ok());
  // rfind with position 0 tests for a prefix. Only the fixed start of the message is pinned,
  // leaving the detail after it free to change.
  EXPECT_EQ(bad.error().rfind("numbering.xml の解析に失敗しました: ", 0), 0u);
  EXPECT_FALSE(NumberingDefinitions::parse("<a></a></b>").ok());
  EXPECT_FALSE(NumberingDefinitions::parse("<a attr=\"").ok());
  // Empty text is valid and gives empty definitions. The reference from must is into a temporary
  // outcome, which lives until the end of this expression.
  EXPECT_TRUE(must(NumberingDefinitions::parse("")).instances.empty());
  // Open elements at the end of the text are no error.
  EXPECT_TRUE(must(NumberingDefinitions::parse("<w:numbering><w:num w:numId=\"1\">")).instances.empty());
  // Another prefix yields nothing.
  auto other = NumberingDefinitions::parse(
      "<n:abstractNum n:abstractNumId=\"1\"><n:lvl n:ilvl=\"0\"/></n:abstractNum>");
  EXPECT_TRUE(must(other).abstract_nums.empty());

  auto styles_bad = StyleDefinitions::parse("<w:styles></w:style>");
  ASSERT_FALSE(styles_bad.ok());
  EXPECT_EQ(styles_bad.error().rfind("styles.xml の解析に失敗しました: ", 0), 0u);
}

// Returns by value because the outcome is local to this function and ends with it.
StyleDefinitions styles(std::string_view body) {
  auto r = StyleDefinitions::parse("<w:styles>" + std::string(body) + "</w:styles>");
  return take(std::move(r));
}

TEST(StyleDefinitions, InheritedNumberingAndIndent) {
  auto s = styles(
      "<w:style w:type=\"paragraph\" w:styleId=\"A\"><w:basedOn w:val=\"B\"/><w:pPr><w:numPr>"
      "<w:numId w:val=\"5\"/></w:numPr><w:ind w:start=\"100\"/></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"B\"><w:pPr><w:numPr><w:ilvl w:val=\"2\"/></w:numPr>"
      "<w:ind w:left=\"50\" w:right=\"20\" w:hanging=\"360\"/></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"C\"><w:basedOn w:val=\"D\"/><w:pPr><w:numPr>"
      "<w:ilvl w:val=\"1\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"D\"><w:pPr><w:numPr><w:numId w:val=\"0\"/></w:numPr>"
      "</w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"E\"><w:basedOn w:val=\"F\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"F\"><w:basedOn w:val=\"E\"/></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"G\"><w:pPr><w:numPr><w:numId w:val=\"7\"/></w:numPr>"
      "<w:ind w:firstLineChars=\"100\"/></w:pPr><w:basedOn w:val=\"B\"/></w:style>"
      "<w:style w:type=\"character\" w:styleId=\"H\"><w:pPr><w:numPr><w:numId w:val=\"7\"/></w:numPr></w:pPr></w:style>"
      "<w:style w:type=\"paragraph\" w:styleId=\"I\"/>");
  // Instance and level are inherited separately: "5" comes from A itself and level 2 from its base
  // B.
  EXPECT_EQ(s.numbering_of_style("A"), (std::pair<std::string, std::uint32_t>{"5", 2}));
  // The inherited instance id "0" means no numbering, so the level C sets for itself has no
  // effect.
  EXPECT_EQ(s.numbering_of_style("C"), std::nullopt);
  // The lookup has to end on a based-on cycle and then reports no numbering; the indent lookup
  // below has to do the same.
  EXPECT_EQ(s.numbering_of_style("E"), std::nullopt);
  EXPECT_EQ(s.numbering_of_style("H"), std::nullopt);
  EXPECT_EQ(s.numbering_of_style("G"), (std::pair<std::string, std::uint32_t>{"7", 2}));
  // A style written as an empty element is still recorded, unlike an empty-element level in a
  // numbering part.
  EXPECT_TRUE(s.styles.count("I"));
  // Merging goes field by field: A's start of 100 replaces B's left of 50, while the right indent
  // of 20 and the hanging indent of 360 come through from B.
  EXPECT_EQ(s.indent_of_style("A"),
            (Indent{100, {}, 20, {}, SpecialIndent{SpecialIndentKind::Hanging, 360, {}}}));
  // The special indent is replaced as a unit. G gives only a first-line value in characters, and
  // B's hanging 360 must not survive as its length.
  EXPECT_EQ(s.indent_of_style("G"),
            (Indent{50, {}, 20, {}, SpecialIndent{SpecialIndentKind::FirstLine, {}, 100}}));
  EXPECT_EQ(s.indent_of_style("E"), std::nullopt);
  EXPECT_EQ(s.indent_of_style("missing"), std::nullopt);
}

// left and start write the same field, as hanging and firstLine do, so the later attribute wins.
// hanging and hangingChars are of one kind and combine into 360 and 100. Names without a prefix
// are accepted and spaces around the number are ignored. When no attribute can be read, the result
// is no indent at all rather than an Indent with empty fields.
TEST(StyleDefinitions, IndentAttributeOrder) {
  struct Case {
    std::string attrs;
    std::optional<Indent> indent;
  };
  const Case cases[] = {
      {"w:left=\"100\" w:start=\"200\"", Indent{200, {}, {}, {}, {}}},
      {"w:start=\"200\" w:left=\"100\"", Indent{100, {}, {}, {}, {}}},
      {"w:hanging=\"360\" w:firstLine=\"720\"", Indent{{}, {}, {}, {}, SpecialIndent{SpecialIndentKind::FirstLine, 720, {}}}},
      {"w:firstLine=\"720\" w:hanging=\"360\"", Indent{{}, {}, {}, {}, SpecialIndent{SpecialIndentKind::Hanging, 360, {}}}},
      {"w:hanging=\"360\" w:hangingChars=\"100\"", Indent{{}, {}, {}, {}, SpecialIndent{SpecialIndentKind::Hanging, 360, 100}}},
      {"left=\" 720 \"", Indent{720, {}, {}, {}, {}}},
      {"w:left=\"abc\"", std::nullopt},
  };
  for (const auto& c : cases) {
    auto s = styles("<w:style w:type=\"paragraph\" w:styleId=\"S\"><w:pPr><w:ind " + c.attrs +
                    "/></w:pPr></w:style>");
    EXPECT_EQ(s.indent_of_style("S"), c.indent) << c.attrs;
  }
}

struct Level {
  Level(std::string t, std::string f = "decimal", std::string e = {})
      : text(std::move(t)), fmt(std::move(f)), extra(std::move(e)) {}
  // Inserted between attribute quotes without escaping, so special characters have to be given as
  // entities.
  std::string text;
  std::string fmt;
  // Raw XML placed inside the level after its text, used for suffix and start elements.
  std::string extra;
};

// A level's index is its position in the list, so the first entry becomes level 0, the one that %1
// refers to.
NumberingDefinitions defs_with(std::initializer_list<Level> levels, std::string_view nums = {}) {
  std::string l;
  int i = 0;
  for (const auto& lv : levels) {
    l += "<w:lvl w:ilvl=\"" + std::to_string(i++) + "\"><w:numFmt w:val=\"" + lv.fmt + "\"/>" +
         "<w:lvlText w:val=\"" + lv.text + "\"/>" + lv.extra + "</w:lvl>";
  }
  // An empty nums has to select the default argument; passing it on would produce a part without
  // any instance.
  auto r = NumberingDefinitions::parse(
      nums.empty() ? numbering_part(l) : numbering_part(l, nums));
  return take(std::move(r));
}

// Advancing level 0 clears level 1, so the sequence reads 1., then 1.2 after two steps on level 1,
// then 2., and the next step on level 1 gives 2.1 rather than 2.3.
TEST(ListCounters, AdvanceAndRender) {
  auto d = defs_with({{"%1."}, {"%1.%2"}});
  ListCounters c;
  c.advance("1", 0, d.start_value("1", 0));
  EXPECT_EQ(render_list_text(d, "1", 0, c), "1.");
  c.advance("1", 1, std::nullopt);
  c.advance("1", 1, std::nullopt);
  EXPECT_EQ(render_list_text(d, "1", 1, c), "1.2");
  c.advance("1", 0, std::nullopt);
  EXPECT_EQ(render_list_text(d, "1", 0, c), "2.");
  EXPECT_EQ(c.value("1", 1), 0u);
  c.advance("1", 1, std::nullopt);
  EXPECT_EQ(render_list_text(d, "1", 1, c), "2.1");

  ListCounters s;
  // The first advance takes the start value itself, giving 5 and not 6. A start of 0 gives 1,
  // since a stored 0 stands for a level not yet counted.
  s.advance("a", 0, 5);
  EXPECT_EQ(s.value("a", 0), 5u);
  s.advance("b", 0, 0);
  EXPECT_EQ(s.value("b", 0), 1u);
  // One step past the largest 32-bit value wraps to 0, which reads the same as not counted.
  s.set("b", 0, 4294967295u);
  s.advance("b", 0, std::nullopt);
  EXPECT_EQ(s.value("b", 0), 0u);
  EXPECT_EQ(s.value("a", 0), 5u);  // other instances untouched
}

// A placeholder is a percent sign and a level number from 1. "%0", "%a" and a number too large for
// 32 bits stay literal, and in "%%1" only the second percent sign takes part. All digits are read
// together: "%10" means the tenth level, not the first followed by a zero, and as that level is
// undefined and uncounted it shows as "1".
TEST(ListCounters, LevelTextTemplates) {
  struct Case {
    std::vector<Level> levels;
    std::vector<std::uint32_t> counters;  // per level, 0 = not counted
    std::uint32_t level;
    std::string text;
  };
  // A placeholder whose format yields no text stays visible, as with none, or Chicago at 0. One
  // that refers to a bullet level takes that level's own text. An uncounted level shows its start
  // value, so level 2 starting at 4 gives "1.4". Suffix names ignore case, and both space and tab
  // add a single space.
  const Case cases[] = {
      {{{"%0"}}, {1}, 0, "%0"},
      {{{"%"}}, {1}, 0, "%"},
      {{{"%%1"}}, {3}, 0, "%3"},
      {{{"%a"}}, {1}, 0, "%a"},
      {{{"%1%2"}, {"x"}}, {2, 4}, 1, "x"},
      {{{"%1"}, {"%1%2"}}, {2, 4}, 1, "24"},
      {{{"%99999999999"}}, {1}, 0, "%99999999999"},
      {{{"%10"}}, {1}, 0, "1"},
      {{{"%1", "none"}}, {1}, 0, "%1"},
      {{{"第%1条", "japaneseCounting"}}, {12}, 0, "第十二条"},
      {{{"(%1)", "iroha"}}, {2}, 0, "(ろ)"},
      {{{"%1.", "decimal", "<w:suff w:val=\"Space\"/>"}}, {1}, 0, "1. "},
      {{{"%1.", "decimal", "<w:suff w:val=\"TAB\"/>"}}, {1}, 0, "1. "},
      {{{"%1.", "decimal", "<w:suff w:val=\"nothing\"/>"}}, {1}, 0, "1."},
      {{{""}}, {4}, 0, "4"},
      {{{"", "bullet"}}, {4}, 0, ""},
      {{{""}}, {0}, 0, ""},
      {{{"", "decimal", "<w:suff w:val=\"tab\"/>"}}, {4}, 0, " "},
      {{{"●", "bullet"}}, {1}, 0, "●"},
      {{{"%2"}, {"・", "bullet"}}, {1, 0}, 0, "・"},
      {{{"%1.", "chicago", "<w:start w:val=\"0\"/>"}}, {0}, 0, "%1."},
      {{{"%1.%2"}, {"%2", "decimal", "<w:start w:val=\"4\"/>"}}, {1, 0}, 0, "1.4"},
      {{{"%1&amp;"}}, {2}, 0, "2&amp;"},
  };
  for (const auto& c : cases) {
    // Built by hand because defs_with takes an initializer list, which cannot be made from a
    // vector.
    std::string l;
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      const auto& lv = c.levels[i];
      l += "<w:lvl w:ilvl=\"" + std::to_string(i) + "\"><w:numFmt w:val=\"" + lv.fmt +
           "\"/><w:lvlText w:val=\"" + lv.text + "\"/>" + lv.extra + "</w:lvl>";
    }
    auto d = take(NumberingDefinitions::parse(numbering_part(l)));
    ListCounters counters;
    for (std::size_t i = 0; i < c.counters.size(); ++i) {
      // Zeros are skipped so that an uncounted level has no entry at all, as before its first
      // advance.
      if (c.counters[i] != 0) counters.set("1", static_cast<std::uint32_t>(i), c.counters[i]);
    }
    EXPECT_EQ(render_list_text(d, "1", c.level, counters), c.text) << c.levels[0].text;
  }

  // Unknown instance: the counter in decimal, "1" before any advance.
  auto d = defs_with({{"%1."}});
  ListCounters c;
  EXPECT_EQ(render_list_text(d, "9", 0, c), "1");
  c.advance("9", 0, std::nullopt);
  c.advance("9", 0, std::nullopt);
  // The "1" above was only a display fallback: rendering takes the counters as const, so the two
  // advances count 1 and 2, not 3.
  EXPECT_EQ(render_list_text(d, "9", 0, c), "2");
}

// n counts copies of the unit, not bytes; a unit may be a multi-byte UTF-8 character.
std::string repeated(std::string_view unit, std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += unit;
  return s;
}

// Unlike a single over-long number, which changes to decimal, a whole label is simply cut, even
// inside a number: 999 letters plus "12" keep only the 1. The suffix counts towards the cap too,
// so it appears after 999 characters and is dropped after 1000.
TEST(ListCounters, WholeLabelIsCutAtTheCap) {
  const std::string roman = "MMMDCCCLXXXVIII";  // 3888
  struct Case {
    std::string name;
    std::string text;  // level text
    std::string fmt;
    std::string extra;
    std::uint32_t counter;
    std::string want;
  };
  // The roman numeral has 15 characters, so 66 copies fill 990 and the next one supplies the last
  // 10. In the case of 998 kanji plus "12" the label is exactly 1000 characters but nearly 3000
  // bytes, so a limit counted in bytes would fail it.
  const Case cases[] = {
      {"many placeholders", repeated("%1", 600), "upperRoman", "", 3888,
       repeated(roman, 66) + roman.substr(0, 10)},
      {"long literal text", repeated("x", 1500), "decimal", "", 1, repeated("x", 1000)},
      {"cut inside a number", repeated("x", 999) + "%1", "decimal", "", 12, repeated("x", 999) + "1"},
      {"characters, not bytes", repeated("第", 998) + "%1", "decimal", "", 12, repeated("第", 998) + "12"},
      {"kanji numbers", repeated("%1", 600), "japaneseCounting", "", 12, repeated("十二", 500)},
      {"no room for the suffix", repeated("x", 1000), "decimal", "<w:suff w:val=\"space\"/>", 1,
       repeated("x", 1000)},
      {"suffix within the cap", repeated("x", 999), "decimal", "<w:suff w:val=\"space\"/>", 1,
       repeated("x", 999) + " "},
      {"below the cap", "(%1)", "lowerLetter", "", 3, "(c)"},
  };
  for (const auto& c : cases) {
    auto d = defs_with({{c.text, c.fmt, c.extra}});
    ListCounters counters;
    // Set directly, since reaching 3888 through advance would need that many calls or a start
    // value.
    counters.set("1", 0, c.counter);
    EXPECT_EQ(render_list_text(d, "1", 0, counters), c.want) << c.name;
  }
}

}  // namespace
}  // namespace list_number_formats::numbering
