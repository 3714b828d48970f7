#include <gtest/gtest.h>

#include "lint/core/lint.hpp"

namespace lint_core {
namespace {

TEST(DetectLanguage, Masks) {
  struct Case {
    const char* text;
    std::uint8_t mask;
  };
  const Case cases[] = {
      // Script test alone: kana/kanji and no ASCII letter.
      {"本日は晴天なり。", 1},
      {"株式会社", 1},
      {"第３条（目的）", 1},
      // ASCII letters send the text to the statistical identifier, which names Japanese.
      {"本契約に基づくPDFファイルの送付は、甲が乙に対して行うものとする。", 1},
      // English, and English with Japanese punctuation or hiragana.
      {"This agreement is made and entered into by and between the parties.", 2},
      {"This agreement is made and entered into by and between the parties\u3002", 3},
      {"This agreement is made and entered into by and between the parties\u3001 and", 3},
      {"The word sushi is written すし in Japanese and that is all there is to say.", 3},
      // No script character, no answer, no hiragana.
      {"", 2},
      {"12345", 2},
      // Katakana alone counts only through the identifier.
      {"コンピュータ PC", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(detect_language(c.text), c.mask);
    EXPECT_EQ(detect_language(c.text), c.mask);  // second answer from the cache
  }
}

TEST(DetectLanguage, InvalidUtf8IsHandled) {
  const std::string text = "abc \xff\xfe def";
  EXPECT_EQ(detect_language(text), 2);
  const std::string truncated = "\xe3\x81";  // a cut hiragana
  EXPECT_EQ(detect_language(truncated), 2);
}

}  // namespace
}  // namespace lint_core
