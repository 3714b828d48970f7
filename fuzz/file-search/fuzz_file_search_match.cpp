// Globs, search patterns, first-match lines and the UTF-8 helpers on
// arbitrary input. Layout: one flag byte, then a pattern and a subject
// separated by the first NUL byte.
#include <re2/re2.h>

#include <cstdint>
#include <optional>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/text/case.hpp"

#include "platform/text/utf8_check.hpp"

#include "platform/text/utf8.hpp"

#include "file-search/glob.hpp"
#include "file-search/search.hpp"

using namespace file_search;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const bool ci = data[0] & 1;
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const std::size_t nul = rest.find('\0');
  const std::string_view raw_pattern = rest.substr(0, nul);
  const std::string_view raw_subject = nul == std::string_view::npos ? std::string_view{} : rest.substr(nul + 1);

  const std::string subject = platform::text::lossy_utf8(raw_subject);
  if (!platform::text::is_valid_utf8(subject)) std::abort();
  if (!platform::text::is_valid_utf8(platform::text::to_lowercase(subject))) std::abort();

  // Globs: a translated glob always compiles.
  const std::string glob(raw_pattern);
  if (glob_to_regex(glob).ok()) {
    const std::string patterns[] = {glob};
    auto set = build_glob_set(patterns);
    if (!set.ok()) std::abort();
    (void)set->is_match(subject);
  }

  // Search patterns: well-formed search text always compiles (short inputs
  // stay far below the engine's size limit), and the lines of a match are
  // pieces of the subject without line feeds.
  const std::string search = platform::text::lossy_utf8(raw_pattern.substr(0, 64));
  auto compiled = SearchPattern::compile(search, ci);
  if (!compiled.ok()) std::abort();
  // Whichever way the search runs (literal scan or expression in windows), it
  // answers what the whole expression answers on the whole subject.
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 whole(*build_pattern(search, ci), options);
  if (whole.ok()) {
    std::optional<std::pair<std::size_t, std::size_t>> expected;
    re2::StringPiece m;
    if (whole.Match(re2::StringPiece(subject.data(), subject.size()), 0, subject.size(), RE2::UNANCHORED, &m, 1)) {
      const auto begin = static_cast<std::size_t>(m.data() - subject.data());
      expected = std::pair{begin, begin + m.size()};
    }
    if (compiled->find(subject) != expected) std::abort();
  }
  if (auto match = find_first_match(subject, *compiled)) {
    if (match->lines.empty()) std::abort();
    for (const std::string& line : match->lines) {
      if (line.find('\n') != std::string::npos || subject.find(line) == std::string::npos) std::abort();
    }
  }
  return 0;
}
