// Feeds arbitrary bytes to the rules' regular-expression layer and to the
// Aho-Corasick automaton. The input is a pattern part and a text part split at
// the first NUL byte.
//   - The pattern part is translated and compiled; when it compiles, its
//     successive matches over the text must be in order, never overlap, pass
//     over empty matches at the previous end, keep every group inside the text
//     and, for well-formed text, lie on character boundaries.
//   - Its lines are also the patterns of both automaton kinds, whose matches
//     must equal those of plain scanning.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automaton/automaton.hpp"
#include "platform/regex/re2_dialect.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool well_formed(std::string_view s) { return platform::text::is_valid_utf8(s); }

bool on_boundary(std::string_view s, std::size_t i) {
  return i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
}

void fuzz_regex(std::string_view pattern, std::string_view text) {
  std::string error;
  std::optional<platform::regex::Regex> re = platform::regex::Regex::compile(pattern, &error);
  if (!re) {
    check(!error.empty());
    return;
  }
  const bool utf8 = well_formed(text);
  std::size_t last_end = static_cast<std::size_t>(-1);
  std::size_t pos = 0;
  int count = 0;
  re->for_each(text, [&](const platform::regex::Groups& g) {
    const platform::regex::ByteRange m = g.whole();
    check(g.participated(0) && g.size() == re->group_count());
    check(m.start <= m.end && m.end <= text.size() && m.start >= pos);
    check(!(m.start == m.end && m.end == last_end));
    for (std::size_t k = 1; k < g.size(); ++k) {
      if (g.participated(k)) check(g.range(k).start <= g.range(k).end && g.range(k).end <= text.size());
    }
    if (utf8) check(on_boundary(text, m.start) && on_boundary(text, m.end));
    last_end = m.end;
    pos = m.end;
    return ++count < 10000;
  });
  check(re->find(text).has_value() == re->is_match(text));
}

void fuzz_automaton(std::string_view pattern_part, std::string_view text) {
  std::vector<std::string> patterns;
  for (std::size_t at = 0; at <= pattern_part.size() && patterns.size() < 16;) {
    std::size_t nl = pattern_part.find('\n', at);
    if (nl == std::string_view::npos) nl = pattern_part.size();
    patterns.emplace_back(pattern_part.substr(at, std::min<std::size_t>(nl - at, 12)));
    at = nl + 1;
  }
  text = text.substr(0, 256);
  using platform::automaton::Automaton;
  using platform::automaton::Match;
  using platform::automaton::MatchKind;
  std::string error;
  std::optional<Automaton> overlapping = Automaton::build(patterns, MatchKind::Overlapping, &error);
  std::optional<Automaton> leftmost = Automaton::build(patterns, MatchKind::LeftmostLongest);
  check(overlapping.has_value() == leftmost.has_value());
  if (!overlapping) {
    check(!error.empty());
    return;
  }
  auto occurs = [&](std::size_t id, std::size_t start) {
    const std::string& p = patterns[id];
    return text.compare(start, p.size(), p) == 0 && start + p.size() <= text.size() &&
           on_boundary(text, start + p.size());
  };
  // Overlapping: by end, longest first.
  std::vector<Match> expected;
  for (std::size_t end = 1; end <= text.size(); ++end) {
    for (std::size_t len = end; len >= 1; --len) {
      for (std::uint32_t id = 0; id < patterns.size(); ++id) {
        if (patterns[id].size() == len && occurs(id, end - len)) expected.push_back({end - len, end, id});
      }
    }
  }
  check(overlapping->find_all(text) == expected);
  // Leftmost-longest.
  expected.clear();
  for (std::size_t start = 0; start < text.size();) {
    std::optional<Match> best;
    for (std::uint32_t id = 0; id < patterns.size(); ++id) {
      if (occurs(id, start) && (!best || patterns[id].size() > best->end - best->start)) {
        best = Match{start, start + patterns[id].size(), id};
      }
    }
    if (best) {
      expected.push_back(*best);
      start = best->end;
    } else {
      ++start;
    }
  }
  check(leftmost->find_all(text) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t nul = input.find('\0');
  const std::string_view pattern = input.substr(0, std::min<std::size_t>(nul, 512));
  const std::string_view text = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1, 4096);
  fuzz_regex(pattern, text);
  fuzz_automaton(pattern, text);
  return 0;
}
