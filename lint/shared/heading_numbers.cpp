/*
 * Recognises the number that opens a heading line, such as 第3条, (1) or "Article 5.", and returns
 * where it lies in bytes. A list of expressions is built once and compiled into one set; the set
 * tells which of them match a line, and the first one reported is run again alone to locate its
 * group 1. A pattern's place in the list is its number throughout, so reordering the list changes
 * the numbers that callers get back.
 */
#include "lint/shared/heading_numbers.hpp"

#include <stdexcept>
#include <utility>

#include "platform/regex/re2_dialect.hpp"

namespace heading_numbers {

namespace {

// Builds a{1,3}|b{1,3}|… so a run must repeat one letter: aa fits, ab does not. The result has no
// group around it, and build_patterns wraps it in (?:…) to keep the alternation from splitting the
// whole pattern.
std::string letter_alternatives(bool lower, bool upper) {
  static constexpr std::string_view kFullLower = "ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ";
  static constexpr std::string_view kFullUpper = "ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ";
  std::string out;
  auto add = [&out](std::string_view letter) {
    if (!out.empty()) out.push_back('|');
    out.append(letter);
    out.append("{1,3}");
  };
  auto add_ascii = [&add](char first) {
    for (char c = first; c < first + 26; ++c) add(std::string_view(&c, 1));
  };
  auto add_full = [&add](std::string_view letters) {
    // Full-width letters are three bytes each in UTF-8.
    for (std::size_t i = 0; i + 3 <= letters.size(); i += 3) add(letters.substr(i, 3));
  };
  if (lower) {
    add_ascii('a');
    add_full(kFullLower);
  }
  if (upper) {
    add_ascii('A');
    add_full(kFullUpper);
  }
  return out;
}

// Group 1 must be the outermost capture around the number, since find reads that group alone; the
// prefix p therefore captures nothing. Some texts fit several patterns: (i) fits letter patterns
// and the Roman one, while (iv) fits no letter pattern, as a letter run cannot mix. A list shorter
// than kHeadingPatternCount would leave empty patterns at the end, which match every line.
std::array<std::string, kHeadingPatternCount> build_patterns() {
  const std::string p = R"(^[\s\u3000\u00A0\t]*)";
  const std::string all = letter_alternatives(true, true);
  const std::string lower = letter_alternatives(true, false);
  const std::string upper = letter_alternatives(false, true);
  const std::string trail = R"(([\s\u3000\u00A0\t]*))";
  // 第3条の2 is refused by the first pattern, which wants a space, an opening bracket or the end
  // after 条, and so falls to the second.
  return {
      p + R"((第[\s\u3000\u00A0]{0,3}[0-9０-９]+[\s\u3000\u00A0]{0,3}条)([\s\u3000\u00A0\t\(（\[［【]+|$))",
      p + R"((第[\s\u3000\u00A0]{0,3}[0-9０-９]+[\s\u3000\u00A0]{0,3}条の[0-9０-９]+)([\s\u3000\u00A0\t\(（\[［【]+|$))",
      p + R"((第[\s\u3000\u00A0]{0,3}[0-9０-９]+)([\s\u3000\u00A0\t\(（\[［【]+|$))",
      p + R"((第[\s\u3000\u00A0]{0,3}[一二三四五六七八九十百]+[\s\u3000\u00A0]{0,3}条)([\s\u3000\u00A0\t\(（\[［【]+|$))",
      p + R"((第[\s\u3000\u00A0]{0,3}[一二三四五六七八九十百]+[\s\u3000\u00A0]{0,3}条の[一二三四五六七八九十百]+)[\s\u3000\u00A0]{0,3}([\s\u3000\u00A0\t\(（\[［【]+|$))",
      p + R"((第[\s\u3000\u00A0]{0,3}[一二三四五六七八九十百]+)([\s\u3000\u00A0\t\(（\[［【]+|$))",
      p + R"(([一二三四五六七八九十百]+[\.．,，]?)(?:[\s\u3000\u00A0\t\(（\[［【]+|$))",
      p + R"(([0-9０-９]{1,3}[\.．,，\s\u3000\u00A0\t]))",
      p + R"(([0-9０-９]{1,3}[\.|．][0-9０-９]{1,3})[\.．,，\s\u3000\u00A0\t]*)",
      p + R"((([0-9０-９]{1,3}[\.|．]){2}[0-9０-９]{1,3})[\.．,，\s\u3000\u00A0\t]*)",
      p + R"((([0-9０-９]{1,3}[\.|．]){3}[0-9０-９]{1,3})[\.．,，\s\u3000\u00A0\t]*)",
      p + R"((([0-9０-９]{1,3}[\.|．]){4}[0-9０-９]{1,3})[\.．,，\s\u3000\u00A0\t]*)",
      p + R"((([0-9０-９]{1,3}[\.|．]){5}[0-9０-９]{1,3})[\.．,，\s\u3000\u00A0\t]*)",
      p + R"((([0-9０-９]{1,3}[\.|．]){6}[0-9０-９]{1,3})[\.．,，\s\u3000\u00A0\t]*)",
      p + R"((([0-9０-９]{1,3}[\.|．]){7}[0-9０-９]{1,3})[\.．,，\s\u3000\u00A0\t]*)",
      p + R"(([(（][0-9０-９]+[)）]))" + trail,
      p + R"(([①②③④⑤⑥⑦⑧⑨⑩⑪⑫⑬⑭⑮⑯⑰⑱⑲⑳㉑㉒㉓㉔㉕㉖㉗㉘㉙㉚㉛㉜㉝㉞㉟㊱㊲㊳㊴㊵㊶㊷㊸㊹㊺㊻㊼㊽㊾㊿]))" + trail,
      p + R"(([(（](?:)" + all + R"()[)）]))" + trail,
      p + R"(([(（](?:)" + lower + R"()[)）]))" + trail,
      p + R"(([(（](?:)" + upper + R"()[)）]))" + trail,
      p + R"(([(（][ixvｉｘｖ]{1,7}[)）]))" + trail,
      p + R"(([(（][IXVＩＸＶ]{1,7}[)）]))" + trail,
      p + R"(([(（][ア-ンｱ-ﾝヲｦ]{1}[)）]))" + trail,
      p + R"(([(（][ア-ンｱ-ﾝヲｦヰヱ]{1}[)）]))" + trail,
      p + R"(((?:)" + lower + R"()[)）]))" + trail,
      p + R"(((?:)" + upper + R"()[)）]))" + trail,
      p + R"(([ixvｉｘｖ]{1,7}[)）]))" + trail,
      p + R"(([IXVＩＸＶ]{1,7}[)）]))" + trail,
      p + R"(([ア-ンｱ-ﾝヲｦ]{1}[)）]))" + trail,
      p + R"(([ア-ンｱ-ﾝヲｦヰヱ]{1}[)）]))" + trail,
      p + R"(([0-9０-９]{1,3}[)）]))" + trail,
      p + R"(((?:)" + lower + R"()[\.．,，\s\u3000\u00A0\t]))",
      p + R"(((?:)" + upper + R"()[\.．,，\s\u3000\u00A0\t]))",
      p + R"(([ixvｉｘｖ]{1,7}[\.．,，\s\u3000\u00A0\t]))",
      p + R"(([IXVＩＸＶ]{1,7}[\.．,，\s\u3000\u00A0\t]))",
      p + R"(([ア-ンｱ-ﾝヲｦ]{1}[\.．,，\s\u3000\u00A0\t]))",
      p + R"(([ア-ンｱ-ﾝヲｦヰヱ]{1}[\.．,，\s\u3000\u00A0\t]))",
      p + R"(((Article|ARTICLE)[\s\u3000\u00A0\t]?[0-9０-９]{1,3}[\.．,，:\s\u3000\u00A0\t]))",
      p + R"(((Article|ARTICLE)[\s\u3000\u00A0\t]?[IXVＩＸＶ]{1,7}[\.．,，:\s\u3000\u00A0\t]))",
      p + R"(((Section|SECTION)[\s\u3000\u00A0\t]?[0-9０-９]{1,3}[\.．,，:\s\u3000\u00A0\t]))",
      p + R"(((Section|SECTION)[\s\u3000\u00A0\t]?[IXVＩＸＶ]{1,7}[\.．,，:\s\u3000\u00A0\t]))",
  };
}

}  // namespace

const std::array<std::string, kHeadingPatternCount>& heading_patterns() {
  static const std::array<std::string, kHeadingPatternCount> patterns = build_patterns();
  return patterns;
}

struct HeadingMatcher::Impl {
  platform::regex::RegexSet set;
};

namespace {

// The patterns are fixed, so a failed compile is a programming error and throws. Thrown during the
// first call of heading_matcher, it leaves the static unset and the next call tries again.
platform::regex::RegexSet compile_heading_patterns() {
  const auto& patterns = heading_patterns();
  std::string error;
  std::optional<platform::regex::RegexSet> set =
      platform::regex::RegexSet::compile(std::vector<std::string>(patterns.begin(), patterns.end()), &error);
  if (!set) throw std::logic_error("heading pattern " + error);
  return std::move(*set);
}

}  // namespace

HeadingMatcher::HeadingMatcher() : impl_(std::make_unique<Impl>(Impl{compile_heading_patterns()})) {}

// Defined where Impl is complete, which a std::unique_ptr needs in order to delete it.
HeadingMatcher::~HeadingMatcher() = default;

const re2::RE2& HeadingMatcher::expression(std::size_t i) const {
  if (i >= kHeadingPatternCount) throw std::out_of_range("heading pattern number out of range");
  return impl_->set.regex(i).re2();
}

std::vector<int> HeadingMatcher::matching_patterns(std::string_view text) const { return impl_->set.matching(text); }

std::optional<HeadingMatcher::Heading> HeadingMatcher::find(std::string_view text) const {
  std::vector<int> hits = matching_patterns(text);
  if (hits.empty()) return std::nullopt;
  const auto pattern = static_cast<std::size_t>(hits.front());
  // The set reports only which patterns match, so the chosen one is searched again for its groups.
  // In a line of one full-width space and 第3条, group 1 starts at byte 3, as that space takes three
  // bytes.
  platform::regex::Groups groups;
  if (!impl_->set.regex(pattern).find(text, 0, groups) || !groups.participated(1)) return std::nullopt;
  const platform::regex::ByteRange group = groups.range(1);
  return Heading{pattern, group.start, group.end};
}

// Built on first use and shared afterwards, so the patterns are compiled once instead of for each
// line.
const HeadingMatcher& heading_matcher() {
  static const HeadingMatcher matcher;
  return matcher;
}

std::optional<std::pair<std::size_t, std::size_t>> find_heading_number(std::string_view line) {
  auto heading = heading_matcher().find(line);
  if (!heading) return std::nullopt;
  return std::make_pair(heading->start, heading->end);
}

}  // namespace heading_numbers
