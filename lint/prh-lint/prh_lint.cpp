/*
 * Compiles proofreading rules into one set of regular expressions and reports the places in a line
 * where a pattern matches a word that differs from the expected one. create turns each rule into
 * one or more pattern sources, held in lists that share the set's index, and works out how many
 * capture groups each match must deliver. check_line asks the set which patterns hit, then runs
 * just those for positions, filters their matches and appends to results_. check_document_end puts
 * the gathered results into the context's outputs. A rule that cannot be compiled fails create
 * with a CompileError naming it where possible.
 */
#include "lint/prh-lint/prh_lint.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <variant>

#include "platform/text/utf8.hpp"

namespace prh_lint {

namespace core = lint_core;

namespace {

// Given as an error by check_line when a malformed rule has a match to report; create accepts such
// a rule.
constexpr std::string_view kMustEmptyForm = "regex_must_empty must be in the form of $1";

bool is_meta(char c) {
  switch (c) {
    case '\\': case '.': case '+': case '*': case '?': case '(': case ')': case '|': case '[': case ']':
    case '{': case '}': case '^': case '$': case '#': case '&': case '-': case '~':
      return true;
    default:
      return false;
  }
}

// Working byte by byte is enough for UTF-8: the escaped characters are ASCII, and the bytes of a
// multi-byte character are all 0x80 or above.
void append_literal(std::string& out, std::string_view text) {
  for (char c : text) {
    if (is_meta(c)) out.push_back('\\');
    out.push_back(c);
  }
}

// The ASCII small letter of a half- or full-width Latin letter, or 0.
char latin_small(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return static_cast<char>(cp);
  if (cp >= 'A' && cp <= 'Z') return static_cast<char>(cp + 0x20);
  if (cp >= 0xFF41 && cp <= 0xFF5A) return static_cast<char>(cp - 0xFEE0);
  // Full-width capitals go straight to the small letter: Ａ is U+FF21, and 0xFF21 - 0xFEC0 = 0x61,
  // which is 'a'.
  if (cp >= 0xFF21 && cp <= 0xFF3A) return static_cast<char>(cp - 0xFEC0);
  return 0;
}

// The group number of a `regexpMustEmpty` text: the first "$" and digits.
std::optional<std::uint64_t> must_empty_group(std::string_view text) {
  static const platform::regex::Regex group_reference = platform::regex::Regex::fixed("\\$([0-9]+)");
  platform::regex::Groups groups;
  // The reference may stand anywhere in the text, so "x$12y" gives 12.
  if (!group_reference.find(text, 0, groups)) return std::nullopt;
  const std::string_view digits = groups.text(1);
  std::uint64_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // Digits too large for 64 bits end here too, and the rule is then treated as malformed.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// One pass from left to right: text just put in is not searched again in the same call. `from`
// must not be empty, or the search would stop advancing.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::size_t at = text.find(from);
  if (at == std::string::npos) return;
  std::string out;
  out.reserve(text.size());
  std::size_t done = 0;
  for (; at != std::string::npos; at = text.find(from, done)) {
    out.append(text, done, at - done);
    out.append(to);
    done = at + from.size();
  }
  out.append(text, done, std::string::npos);
  text = std::move(out);
}

// The correction: `expected` with "$g" replaced by each group that took part,
// group 1 first, each replacement working on the result of the one before.
std::string correction(const std::string& expected, const platform::regex::Groups& groups) {
  std::string out = expected;
  if (out.find('$') == std::string::npos) return out;
  for (std::size_t g = 1; g < groups.size(); ++g) {
    // A group that took no part leaves its "$g" standing in the correction. With "$1-$2" and only
    // group 1 matched as "a", the result is "a-$2".
    if (!groups.participated(g)) continue;
    replace_all(out, "$" + std::to_string(g), groups.text(g));
  }
  return out;
}

// Splits the set's "pattern N: message" into N and the message.
std::pair<std::optional<std::size_t>, std::string> split_set_error(const std::string& error) {
  constexpr std::string_view prefix = "pattern ";
  if (error.rfind(prefix, 0) == 0) {
    std::size_t n = 0;
    const char* begin = error.data() + prefix.size();
    const auto [end, ec] = std::from_chars(begin, error.data() + error.size(), n);
    // "pattern 3: bad" gives 3 and "bad". Any other shape falls through and is returned whole,
    // without an index.
    if (ec == std::errc() && std::string_view(end, error.data() + error.size()).starts_with(": ")) {
      return {n, std::string(end + 2, error.data() + error.size())};
    }
  }
  return {std::nullopt, error};
}

}  // namespace

std::string CompileError::to_string() const {
  // Without a rule number there is no pattern to quote either, so the message stands alone.
  if (!rule) return message;
  std::string out = "rule " + std::to_string(*rule) + ", pattern \"";
  out += pattern;
  out += "\": ";
  out += message;
  return out;
}

// A pattern between slashes is a regular expression, anything else literal text: "/a+/" gives a+,
// while "a+" gives a\+. The length test keeps a lone "/" literal, as one character cannot be both
// slashes.
std::string pattern_source(std::string_view pattern) {
  if (pattern.size() >= 2 && pattern.front() == '/' && pattern.back() == '/') {
    return std::string(pattern.substr(1, pattern.size() - 2));
  }
  std::string out;
  out.reserve(pattern.size() + 8);
  append_literal(out, pattern);
  return out;
}

std::size_t highest_group_used(std::string_view expected, std::size_t group_count) {
  // The correction replaces "$1", then "$2", ... in turn, so "$12" is taken
  // by group 1 when there is one, else by group 12: each digit run names every
  // group its leading digits spell (never one starting with 0).
  std::size_t highest = 0;
  // With "$12" and a group_count of 13, the digits name group 1 and then group 12, so the result
  // is 12. With a group_count of 2, the run stops at 12 and the result is 1.
  for (std::size_t at = expected.find('$'); at != std::string_view::npos; at = expected.find('$', at + 1)) {
    std::size_t group = 0;
    for (std::size_t i = at + 1; i < expected.size() && expected[i] >= '0' && expected[i] <= '9'; ++i) {
      if (i == at + 1 && expected[i] == '0') break;
      group = group * 10 + static_cast<std::size_t>(expected[i] - '0');
      // Stopping here also keeps a long digit run from overflowing `group`.
      if (group >= group_count) break;
      highest = std::max(highest, group);
    }
  }
  return highest;
}

// Each Latin letter becomes a class of its four forms, so "Ab" gives [aAａＡ][bBｂＢ]; other
// characters are escaped as literals. The pattern therefore matches `expected` itself as well, and
// check_line drops that match.
std::string expected_pattern(std::string_view expected) {
  std::string out;
  out.reserve(expected.size() * 4);
  std::size_t i = 0;
  while (i < expected.size()) {
    char32_t cp = 0;
    std::size_t len = 0;
    if (!platform::text::decode_utf8(expected, i, cp, len)) {
      out.push_back(expected[i]);  // not reachable from decoded JSON text
      ++i;
      continue;
    }
    if (const char x = latin_small(cp)) {
      out.push_back('[');
      out.push_back(x);
      out.push_back(static_cast<char>(x - 0x20));
      platform::text::append_utf8(out, static_cast<char32_t>(x) + 0xFEE0);
      platform::text::append_utf8(out, static_cast<char32_t>(x) + 0xFEC0);
      out.push_back(']');
    } else {
      append_literal(out, expected.substr(i, len));
    }
    i += len;
  }
  return out;
}

platform::Result<std::unique_ptr<PrhLint>, CompileError> PrhLint::create(ProofreadRules rules) {
  // These four lists grow together in `add`, and an index into them is also the pattern's index in
  // the set. Adding to one alone would tie errors and matches to the wrong rule.
  std::vector<std::string> sources;
  std::vector<std::shared_ptr<const Rule>> items;
  std::vector<std::size_t> rule_of;  // 0-based rule of each source
  std::vector<std::string> written;  // each source's pattern as written (for messages)
  for (std::size_t r = 0; r < rules.rules.size(); ++r) {
    // Shared, because a rule with several patterns is listed once for each of them.
    auto rule = std::make_shared<Rule>();
    // The item is moved out of `rules`, so from here on it must be read through `rule`.
    rule->item = std::move(rules.rules[r]);
    if (const auto& must_empty = rule->item.regexp_must_empty) {
      if (auto group = must_empty_group(*must_empty)) {
        rule->must_empty = Rule::MustEmpty::Group;
        rule->must_empty_group = *group;
      } else {
        rule->must_empty = Rule::MustEmpty::Malformed;
      }
    }
    const ProofreadItem& item = rule->item;
    auto add = [&](std::string source, std::string_view as_written) {
      sources.push_back(std::move(source));
      items.push_back(rule);
      rule_of.push_back(r);
      written.emplace_back(as_written);
    };
    // A single pattern wins over the list, and the pattern derived from `expected` is used only
    // when neither is given.
    if (item.pattern) {
      add(pattern_source(*item.pattern), *item.pattern);
    } else if (!item.patterns.empty()) {
      for (const std::string& p : item.patterns) add(pattern_source(p), p);
    } else {
      add(expected_pattern(item.expected), item.expected);
    }
  }
  std::string error;
  auto set = platform::regex::RegexSet::compile(sources, &error);
  if (!set) {
    auto [index, message] = split_set_error(error);
    // The index comes from parsing a message, so it is checked against the list before use. The
    // reported rule number is 1-based.
    if (index && *index < sources.size()) {
      return platform::Failure(CompileError{rule_of[*index] + 1, written[*index], std::move(message)});
    }
    return platform::Failure(CompileError{std::nullopt, {}, std::move(message)});
  }
  // The groups each match asks for. Only a rule that uses groups needs its
  // pattern compiled now (the others are compiled on their first hit), and
  // only then can matching go beyond the memory budget.
  std::vector<std::size_t> groups_wanted(sources.size(), 1);
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const Rule& rule = *items[i];
    // A must-be-empty group of 0 needs nothing extra, since the whole match is delivered anyway.
    const bool uses_groups = rule.item.expected.find('$') != std::string::npos ||
                             (rule.must_empty == Rule::MustEmpty::Group && rule.must_empty_group > 0);
    if (!uses_groups) continue;
    const platform::regex::Regex* regex = nullptr;
    try {
      // This access may compile the pattern and throw. Doing it here turns the failure into an
      // error that names the rule, before any line is checked.
      regex = &set->regex(i);
    } catch (const std::exception& e) {
      return platform::Failure(CompileError{rule_of[i] + 1, written[i], e.what()});
    }
    const std::size_t count = regex->group_count();
    std::size_t highest = highest_group_used(rule.item.expected, count);
    if (rule.must_empty == Rule::MustEmpty::Group && rule.must_empty_group < count) {
      highest = std::max(highest, static_cast<std::size_t>(rule.must_empty_group));
    }
    // The count includes group 0, so using "$2" as the highest reference asks for 3.
    groups_wanted[i] = highest + 1;
    const std::size_t needed = regex->match_memory(groups_wanted[i]);
    if (needed > platform::regex::kMatchMemoryBudget) {
      return platform::Failure(CompileError{
          rule_of[i] + 1, written[i],
          "matching with the " + std::to_string(highest) + " capture groups the rule uses would need about " +
              std::to_string(needed >> 20) + " MiB, more than the " +
              std::to_string(platform::regex::kMatchMemoryBudget >> 20) + " MiB allowed"});
    }
  }
  return std::unique_ptr<PrhLint>(
      new PrhLint(std::make_shared<const platform::regex::RegexSet>(std::move(*set)), std::move(sources),
                  std::move(items), std::move(groups_wanted)));
}

core::LintStatus PrhLint::check_line(core::LintContext& context, const core::Line& line) {
  const std::string_view text = line.text;
  // Token boundaries; the tokens come in line order, so this is sorted but for
  // equal neighbours.
  std::vector<std::uint64_t> boundaries;
  boundaries.reserve(line.tokens.size() * 2);
  for (const core::Token& token : line.tokens) {
    boundaries.push_back(token.byte_start);
    boundaries.push_back(token.byte_end);
  }
  // binary_search needs sorted input. Tokens at [0,3) and [3,6) give 0, 3, 3, 6; the repeated 3
  // does no harm.
  std::sort(boundaries.begin(), boundaries.end());
  auto on_boundary = [&boundaries](std::uint64_t offset) {
    return std::binary_search(boundaries.begin(), boundaries.end(), offset);
  };

  // The set only tells which patterns match somewhere in the line; positions come from running
  // each of them below. Results are thus grouped by pattern, not ordered by place in the line.
  const std::vector<int> hits = pattern_set_->matching(text);
  for (const int hit : hits) {
    const auto index = static_cast<std::size_t>(hit);
    const platform::regex::Regex* regex = nullptr;
    try {
      // For a pattern without groups this may be its first compilation, so a failure can still
      // appear here and becomes a check error.
      regex = &pattern_set_->regex(index);
    } catch (const std::exception& e) {
      return platform::Failure(core::LintError::check_error(e.what()));
    }
    const Rule& rule = *items_[index];
    const ProofreadItem& item = rule.item;
    // A new counter for each pattern, because its matches start again from the front of the line.
    platform::regex::CharCounter counter(text);
    bool malformed = false;
    regex->for_each(text, groups_wanted_[index], [&](const platform::regex::Groups& groups) {
      const platform::regex::ByteRange whole = groups.whole();
      const std::string_view word = groups.text(0);
      // In the callback, true goes on to the next match and false ends the search. A word already
      // written as expected is no finding.
      if (word == item.expected) return true;
      if (item.options.word_boundary && !(on_boundary(whole.start) && on_boundary(whole.end))) return true;
      // Tested after the filters above, so a malformed rule causes an error only once a match
      // would otherwise be reported.
      if (rule.must_empty == Rule::MustEmpty::Malformed) {
        malformed = true;
        return false;
      }
      if (rule.must_empty == Rule::MustEmpty::Group && rule.must_empty_group < groups.size()) {
        const auto g = static_cast<std::size_t>(rule.must_empty_group);
        // Text in this group means the match is not to be reported. A group that took no part
        // counts as empty, so its match stays.
        if (groups.participated(g) && !groups.text(g).empty()) return true;
      }
      // Matches are in bytes, spans in characters: in "甲乙" a match on bytes 3 to 6 becomes
      // characters 1 to 2, then moves by the line's offset.
      const platform::regex::ByteRange chars = counter.to_chars(whole);
      results_.push_back(PrhLintResult{
          .expected = correction(item.expected, groups),
          .word = std::string(word),
          .message = item.message,
          .span = core::Span{context.block_index, context.char_offset + chars.start, context.char_offset + chars.end},
      });
      return true;
    });
    // The callback cannot return a status, so the flag carries the failure out. Results appended
    // before it stay in results_.
    if (malformed) return platform::Failure(core::LintError::check_error(std::string(kMustEmptyForm)));
  }
  return {};
}

core::LintStatus PrhLint::check_document_end(core::LintContext& context) {
  // Stores a copy and replaces an earlier entry under the same name; results_ itself keeps its
  // contents.
  context.outputs.insert_or_assign(std::string(kName), results_);
  return {};
}

// Text that does not decode gives nullopt, and the reason for the failure is dropped.
std::optional<ProofreadRules> decode_rules(std::string_view text) {
  auto decoded = platform::json::from_text<ProofreadRules>(text);
  if (decoded) return std::move(decoded).value();
  return std::nullopt;
}

}  // namespace prh_lint
