/*
 * Finds the heading number at the start of a line by running a fixed, ordered table of regular
 * expressions over it. The table is written in the rules' dialect, translated to RE2 syntax and
 * loaded into one RE2 set, which tells in a single pass which patterns match. The set gives no
 * positions, so find() takes the lowest number and runs that one expression again to locate
 * capture group 1. Table position, set index and expression slot are the same number throughout.
 */
#include "lint/shared/matcher.hpp"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <stdexcept>

namespace matcher {

namespace {

// Unicode White_Space, spelled for use inside an RE2 bracket class.
constexpr std::string_view kWhiteSpaceClassBody = R"(\t\n\x{0B}\f\r\x{85}\p{Z})";

// Builds "a{1,3}|b{1,3}|..." with one alternative per letter, so a match is one letter repeated up
// to three times: "bb" fits, "ab" does not. This keeps "iv." away from the letter patterns and
// leaves it to the roman numeral ones.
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
    // The view points at the loop variable, which works because add() copies the letter before the
    // next step.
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

// The order of the entries is the priority order, and an entry's position is the number callers
// receive. Inserting or moving one renumbers those after it and can change which pattern wins.
std::array<std::string, kHeadingPatternCount> build_patterns() {
  // The leading white space stays outside group 1, so a reported range starts at the number
  // itself.
  const std::string p = R"(^[\s\u3000\u00A0\t]*)";
  const std::string all = letter_alternatives(true, true);
  const std::string lower = letter_alternatives(true, false);
  const std::string upper = letter_alternatives(false, true);
  // This may match nothing, so it never rejects a line; "(1)" directly followed by text is still a
  // heading.
  const std::string trail = R"(([\s\u3000\u00A0\t]*))";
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

// The set and the single expressions share these options so that both judge a line alike. Logging
// is off because compile errors are put into the thrown messages. The memory budget is 64 MiB for
// each compiled object.
re2::RE2::Options expression_options() {
  re2::RE2::Options options;  // UTF-8, case-sensitive, leftmost-first
  options.set_log_errors(false);
  options.set_max_mem(64 << 20);
  return options;
}

}  // namespace

const std::array<std::string, kHeadingPatternCount>& heading_patterns() {
  static const std::array<std::string, kHeadingPatternCount> patterns = build_patterns();
  return patterns;
}

std::string to_re2_syntax(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size() + 64);
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\' && i + 1 < pattern.size()) {
      char n = pattern[i + 1];
      if (n == 's') {
        // Every \s of the table stands inside a bracket class.
        out.append(kWhiteSpaceClassBody);
        ++i;
        continue;
      }
      if (n == 'u' && i + 6 <= pattern.size()) {
        out.append("\\x{");
        out.append(pattern.substr(i + 2, 4));
        out.push_back('}');
        i += 5;
        continue;
      }
      // Other escapes are copied as a pair, so an escaped backslash followed by "s" is not
      // mistaken for \s.
      out.push_back(c);
      out.push_back(n);
      ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

// The once flags and slots are mutable because expression() is const yet compiles on demand. The
// translated texts are kept for that later compilation.
struct HeadingMatcher::Impl {
  re2::RE2::Set set{expression_options(), re2::RE2::UNANCHORED};
  bool set_ok = false;
  std::array<std::string, kHeadingPatternCount> translated;
  mutable std::array<std::once_flag, kHeadingPatternCount> once;
  mutable std::array<std::unique_ptr<re2::RE2>, kHeadingPatternCount> slots;
};

HeadingMatcher::HeadingMatcher() : impl_(std::make_unique<Impl>()) {
  const auto& patterns = heading_patterns();
  for (std::size_t i = 0; i < kHeadingPatternCount; ++i) {
    impl_->translated[i] = to_re2_syntax(patterns[i]);
    std::string error;
    // Add() returns the index it assigned, or -1 on an error. Requiring it to equal i is what lets
    // the set's hits serve as pattern numbers.
    if (impl_->set.Add(impl_->translated[i], &error) != static_cast<int>(i)) {
      throw std::logic_error("heading pattern " + std::to_string(i) + " does not compile: " + error);
    }
  }
  // Compile() must follow the last Add() and precede any Match(). If it fails, matching_patterns()
  // falls back to the single expressions.
  impl_->set_ok = impl_->set.Compile();
}

HeadingMatcher::~HeadingMatcher() = default;

const re2::RE2& HeadingMatcher::expression(std::size_t i) const {
  if (i >= kHeadingPatternCount) throw std::out_of_range("heading pattern number out of range");
  // If the lambda throws, the once flag stays unset and the next call tries again. The slot is
  // filled only after ok() and not replaced later, so the returned reference lasts as long as the
  // matcher.
  std::call_once(impl_->once[i], [this, i] {
    auto re = std::make_unique<re2::RE2>(impl_->translated[i], expression_options());
    if (!re->ok()) throw std::logic_error("heading pattern " + std::to_string(i) + " does not compile: " + re->error());
    impl_->slots[i] = std::move(re);
  });
  return *impl_->slots[i];
}

std::vector<int> HeadingMatcher::matching_patterns(std::string_view text) const {
  std::vector<int> hits;
  re2::RE2::Set::ErrorInfo info{};
  if (impl_->set_ok && impl_->set.Match(text, &hits, &info)) {
    // The set promises no order for its hits, while find() takes the front one as the lowest.
    std::sort(hits.begin(), hits.end());
    return hits;
  }
  hits.clear();
  // Match() returns false both for no match and for a failure; only the error kind tells them
  // apart.
  if (impl_->set_ok && info.kind == re2::RE2::Set::kNoError) return hits;  // nothing matched
  // The set could not answer (e.g. its automaton ran out of memory): try one by one.
  for (std::size_t i = 0; i < kHeadingPatternCount; ++i) {
    if (re2::RE2::PartialMatch(text, expression(i))) hits.push_back(static_cast<int>(i));
  }
  return hits;
}

std::optional<HeadingMatcher::Heading> HeadingMatcher::find(std::string_view text) const {
  std::vector<int> hits = matching_patterns(text);
  if (hits.empty()) return std::nullopt;
  std::size_t pattern = static_cast<std::size_t>(hits.front());
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece groups[2];
  // Two groups are requested: 0 is the whole match with its leading white space, 1 the heading
  // number. The null test comes before the pointer subtraction below, which is only valid for a
  // group pointing into the text.
  if (!expression(pattern).Match(input, 0, input.size(), re2::RE2::UNANCHORED, groups, 2) ||
      groups[1].data() == nullptr) {
    return std::nullopt;
  }
  std::size_t start = static_cast<std::size_t>(groups[1].data() - text.data());
  return Heading{pattern, start, start + groups[1].size()};
}

// If construction throws, the static stays uninitialised and the next call builds it again.
const HeadingMatcher& heading_matcher() {
  static const HeadingMatcher matcher;
  return matcher;
}

std::optional<std::pair<std::size_t, std::size_t>> find_heading_number(std::string_view line) {
  auto heading = heading_matcher().find(line);
  if (!heading) return std::nullopt;
  return std::make_pair(heading->start, heading->end);
}

}  // namespace matcher
