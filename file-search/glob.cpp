/*
 * Turns glob patterns into one compiled RE2 set and tests path texts against it. Each glob is
 * translated to regex text in a single left-to-right pass, added to the set, and the set is
 * compiled once after the last pattern. Matching then asks the set as a whole, so the answer is
 * whether some pattern matched, not which one. Translation and build failures come back as error
 * values that carry the pattern when one is to blame.
 */
#include "file-search/glob.hpp"

#include <cctype>

#include <re2/re2.h>
#include <re2/set.h>

#include "platform/text/utf8.hpp"


namespace file_search {

std::string GlobError::to_string() const {
  if (pattern.empty()) return reason;
  std::string out = "error parsing glob '";
  out += pattern;
  out += "': ";
  out += reason;
  return out;
}

namespace {

bool is_class_special(char32_t cp) {
  return cp == '\\' || cp == ']' || cp == '[' || cp == '^' || cp == '-';
}

// Escapes just the characters that have a meaning inside a regex class. NUL is spelled as an
// escape so that no raw zero byte enters the regex text.
void append_class_member(std::string& re, char32_t cp) {
  if (cp == 0) {
    re += "\\x00";
    return;
  }
  if (is_class_special(cp)) re.push_back('\\');
  platform::text::append_utf8(re, cp);
}

void append_literal(std::string& re, char32_t cp) {
  if (cp == 0) {
    re += "\\x00";
    return;
  }
  // Letters and digits stay bare, since a backslash before them would form a regex escape such as
  // \d. The 0x80 bound keeps the argument in the range std::ispunct accepts.
  if (cp < 0x80 && std::ispunct(static_cast<int>(cp))) re.push_back('\\');
  platform::text::append_utf8(re, cp);
}

}  // namespace

platform::Result<std::string, GlobError> glob_to_regex(std::string_view g) {
  auto fail = [&](const char* reason) { return platform::Failure(GlobError{std::string(g), reason}); };
  std::string re;
  re.reserve(g.size() * 2);
  bool in_alternates = false;
  std::size_t i = 0;
  const std::size_t n = g.size();
  while (i < n) {
    const char c = g[i];
    if (c == '*') {
      std::size_t j = i;
      while (j < n && g[j] == '*') ++j;
      const bool whole_component = j - i >= 2 && (i == 0 || g[i - 1] == '/') && (j == n || g[j] == '/');
      if (whole_component && j < n) {
        re += "(?:.*/)?";  // any number of folders, none included
        i = j + 1;
      } else {
        re += ".*";
        i = j;
      }
      continue;
    }
    if (c == '?') {
      re += '.';
      ++i;
      continue;
    }
    if (c == '[') {
      std::size_t j = i + 1;
      std::string cls = "[";
      if (j < n && (g[j] == '!' || g[j] == '^')) {
        cls += '^';
        ++j;
      }
      // A `]` in first place is a member, not the end: `[]a]` becomes `[\]a]`.
      bool first = true;
      for (;;) {
        if (j >= n) return fail("unclosed character class; missing ']'");
        if (g[j] == ']' && !first) break;
        first = false;
        char32_t lo;
        if (!platform::text::read_utf8(g, j, lo)) return fail("invalid UTF-8");
        // A `-` right before the closing bracket is a plain member, as in `[a-]`.
        if (j + 1 < n && g[j] == '-' && g[j + 1] != ']') {
          ++j;
          char32_t hi;
          if (!platform::text::read_utf8(g, j, hi)) return fail("invalid UTF-8");
          if (hi < lo) return fail("invalid range");
          append_class_member(cls, lo);
          cls += '-';
          append_class_member(cls, hi);
        } else {
          append_class_member(cls, lo);
        }
      }
      cls += ']';
      re += cls;
      i = j + 1;
      continue;
    }
    if (c == '{') {
      if (in_alternates) return fail("nested alternate groups are not allowed");
      in_alternates = true;
      re += "(?:";
      ++i;
      continue;
    }
    // Outside braces, a comma or `}` falls through to the literal case below.
    if (in_alternates && c == ',') {
      re += '|';
      ++i;
      continue;
    }
    if (in_alternates && c == '}') {
      in_alternates = false;
      re += ')';
      ++i;
      continue;
    }
    char32_t cp;
    if (!platform::text::read_utf8(g, i, cp)) return fail("invalid UTF-8");
    append_literal(re, cp);
  }
  if (in_alternates) return fail("unclosed alternate group; missing '}'");
  return re;
}

struct GlobSet::Impl {
  // Anchored at both ends, so a glob has to cover the whole path text.
  Impl() : set(options(), RE2::ANCHOR_BOTH) {}

  static RE2::Options options() {
    RE2::Options o;
    o.set_case_sensitive(false);
    // Lets `?` and `*` match a line feed, which a file name may contain.
    o.set_dot_nl(true);
    o.set_log_errors(false);
    return o;
  }

  RE2::Set set;
  bool empty = true;
};

GlobSet::GlobSet(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is a complete type, as unique_ptr needs to delete it. A moved-from
// set has no Impl and must not be asked for a match.
GlobSet::GlobSet(GlobSet&&) noexcept = default;
GlobSet& GlobSet::operator=(GlobSet&&) noexcept = default;
GlobSet::~GlobSet() = default;

bool GlobSet::is_match(std::string_view path_text) const {
  if (impl_->empty) return false;
  return impl_->set.Match(path_text, nullptr);
}

platform::Result<GlobSet, GlobError> build_glob_set(std::span<const std::string> patterns) {
  auto impl = std::make_unique<GlobSet::Impl>();
  for (const std::string& pattern : patterns) {
    auto re = glob_to_regex(pattern);
    if (!re) return platform::Failure(std::move(re).error());
    std::string error;
    if (impl->set.Add(*re, &error) < 0) return platform::Failure(GlobError{pattern, std::move(error)});
  }
  // RE2 takes no more patterns after Compile and needs it before Match; with no patterns both are
  // skipped and `empty` stays true.
  if (!patterns.empty()) {
    if (!impl->set.Compile()) return platform::Failure(GlobError{{}, "failed to build glob set"});
    impl->empty = false;
  }
  return GlobSet(std::move(impl));
}

std::string path_match_text(const std::filesystem::path& path) {
  std::string out = platform::text::lossy_utf8(path.native());
  // Replacing single bytes cannot split a character, as UTF-8 multibyte sequences hold no ASCII
  // bytes.
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

}  // namespace file_search
