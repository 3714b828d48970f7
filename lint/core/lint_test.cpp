/*
 * Pins down the small value operations that findings pass through: turning byte ranges into
 * character spans, moving spans into another block, and rendering errors, languages and levels as
 * text. The span tests work from byte offsets to character positions, and the rebasing test then
 * shifts such positions by a block's number and offset. The last test builds a parsed document by
 * hand and checks its plain output copy. The tests share no state, so their order does not matter.
 */
#include "lint/core/lint.hpp"

#include <gtest/gtest.h>

namespace lint_core {
namespace {

// `start` and `end` are byte positions in `text`, while `offset` and the wanted values count
// characters. For "あいう" with bytes 3 to 6 and offset 10, one character precedes the start and two
// precede the end, giving 11 and 12.
struct CharSpanCase {
  const char* text;
  std::uint64_t start, end, offset;
  std::uint64_t want_start, want_end;
};

TEST(CharSpan, CountsCharactersFromByteOffsets) {
  const CharSpanCase cases[] = {
      {"あいう", 3, 6, 10, 11, 12},
      {"あいう", 0, 9, 10, 10, 13},
      {"", 0, 0, 0, 0, 0},
      {"abc", 1, 3, 4, 5, 7},
      {"aあb", 1, 5, 0, 1, 3},
      {"𠮷x", 0, 4, 2, 2, 3},  // a four-byte character counts once
      {"abc", 2, 1, 0, 2, 1},   // no ordering check
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The 7 is carried through unchanged as the span's first field; only the two positions are
    // converted.
    Span s = char_span(c.text, ByteRange{7, c.start, c.end}, c.offset);
    EXPECT_EQ(s, (Span{7, c.want_start, c.want_end}));
  }
}

TEST(CharCount, CountsScalarValuesAcrossWordBoundaries) {
  // The last literal is split before "abc" because those letters are hex digits and would
  // otherwise be read as part of the \x80 escape.
  const std::pair<std::string, std::uint64_t> cases[] = {
      {"", 0},
      {"abcdefgh", 8},
      {"abcdefghi", 9},
      {"あいうえおかきくけこ", 10},       // 30 bytes: characters straddle the 8-byte words
      {"a𠮷bあ\u00e9c\u3000d𠮷𠮷", 10},
      {std::string("\xff\xfe\x80" "abc"), 5},  // stray bytes: 0xff and 0xfe count, 0x80 does not
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(char_count(text), want);
  }
}

TEST(CharSpan, RefusesOffsetsInsideCharactersOrPastTheEnd) {
  // Byte 1 falls inside the first three-byte character. The next call ends at 10, one past the
  // text's 9 bytes; an end of exactly 9 is accepted.
  EXPECT_THROW(char_span("あいう", ByteRange{0, 1, 3}, 0), std::out_of_range);
  EXPECT_THROW(char_span("あいう", ByteRange{0, 0, 10}, 0), std::out_of_range);
  EXPECT_THROW(char_span("", ByteRange{0, 0, 1}, 0), std::out_of_range);
}

TEST(ExtendRebased, MovesSpansIntoTheBlock) {
  std::vector<Lint> dest{{"keep", Span{0, 1, 2}, Level::Info, "m", "w"}};
  // An empty source must leave the existing entry alone.
  Lint::extend_rebased({}, dest, 3, 10);
  EXPECT_EQ(dest.size(), 1u);
  // The differing first fields, 9 and 8, show that the target number replaces them, while the
  // offset is added to both positions: 3 and 5 become 13 and 15.
  std::vector<Lint> source{{"a", Span{9, 0, 2}, Level::Error, "ma", "wa"},
                           {"b", Span{8, 3, 5}, Level::Warning, "mb", "wb"}};
  Lint::extend_rebased(source, dest, 3, 10);
  ASSERT_EQ(dest.size(), 3u);
  EXPECT_EQ(dest[1], (Lint{"a", Span{3, 10, 12}, Level::Error, "ma", "wa"}));
  EXPECT_EQ(dest[2], (Lint{"b", Span{3, 13, 15}, Level::Warning, "mb", "wb"}));
  // Findings handed over whole land the same way.
  Lint::extend_rebased(std::vector<Lint>(source), dest, 4, 20);
  ASSERT_EQ(dest.size(), 5u);
  // Expecting 20 and not 30 also proves that the first call left `source` at its own positions.
  EXPECT_EQ(dest[3], (Lint{"a", Span{4, 20, 22}, Level::Error, "ma", "wa"}));
  EXPECT_EQ(dest[4], (Lint{"b", Span{4, 23, 25}, Level::Warning, "mb", "wb"}));
}

TEST(LintError, TextForms) {
  EXPECT_EQ(LintError::cancelled().to_string(), "Cancelled");
  EXPECT_EQ(LintError::language_not_found(Language::En).to_string(), "LanguageNotFound(En)");
  EXPECT_EQ(LintError::tokenization_failed(TokenizerError::tokenize_error("bad")).to_string(),
            "TokenizationFailed(TokenizeError(\"bad\"))");
  EXPECT_EQ(LintError::tokenization_failed(TokenizerError::cache_lock_error()).to_string(),
            "TokenizationFailed(CacheLockError)");
  EXPECT_EQ(LintError::check_error("Oversight key error").to_string(),
            "CheckError(CheckError(\"Oversight key error\"))");
  platform::json::Error json_error;
  json_error.message = "expected value";
  json_error.line = 1;
  json_error.column = 2;
  EXPECT_EQ(LintError::from_json_error(json_error).to_string(),
            "JsonConversionError(expected value at line 1 column 2)");
  LintError copy = LintError::from_json_error(json_error);
  LintError other = copy;
  // Compares addresses, so a copy holding an equal but separate error would fail.
  EXPECT_EQ(&copy.json_error(), &other.json_error());  // shared, cheap to copy
}

TEST(Language, TextForms) {
  EXPECT_EQ(optional_language_text(std::nullopt), "None");
  EXPECT_EQ(optional_language_text(Language::Ja), "Some(Ja)");
  EXPECT_EQ(optional_language_text(Language::En), "Some(En)");
  EXPECT_EQ(level_name(Level::Warning), "Warning");
}

TEST(OutputDocument, CopiesSurfacesAndFeatures) {
  auto block = std::make_shared<Block>();
  // This reference may dangle once another line is appended, so the first line is filled
  // completely before that.
  Line& line = block->lines.emplace_back();
  line.text = "ab";
  Token t;
  t.word = Token::make_word("ab", Token::make_features({"f1", "f2"}));
  line.tokens.push_back(t);
  block->lines.emplace_back();  // an empty line keeps its place
  Document doc;
  doc.blocks.push_back(block);
  OutputDocument out = to_output(doc);
  ASSERT_EQ(out.blocks.size(), 1u);
  // Stops the test here on a wrong count, since the checks below index into the lines.
  ASSERT_EQ(out.blocks[0].lines.size(), 2u);
  EXPECT_EQ(out.blocks[0].lines[0].tokens[0], (OutputToken{"ab", {"f1", "f2"}}));
  EXPECT_TRUE(out.blocks[0].lines[1].tokens.empty());
}

}  // namespace
}  // namespace lint_core
