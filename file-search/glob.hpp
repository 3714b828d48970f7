// Glob patterns over whole paths, as the file search uses them for its
// include and exclude lists.
//
// Syntax: `?` matches one character and `*` any run of characters, the path
// separator included; `**` as a whole path component also matches zero
// folders (`**/x`, `a/**/x`), `a/**` everything below `a`; `[...]` is a class
// (`[!...]` or `[^...]` negated, `a-z` ranges); `{a,b}` alternatives. A
// backslash is an ordinary character. Matching ignores case (Unicode case
// folding).
#pragma once

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/result/result.hpp"

namespace re2 { class RE2; }

namespace file_search {

struct GlobError {
  std::string pattern;  // the pattern that failed; empty when the set itself failed
  std::string reason;

  std::string to_string() const;
};

// Translates one glob into the regular-expression text it stands for.
platform::Result<std::string, GlobError> glob_to_regex(std::string_view glob);

class GlobSet {
 public:
  GlobSet(GlobSet&&) noexcept;
  GlobSet& operator=(GlobSet&&) noexcept;
  ~GlobSet();

  // True when the path text matches at least one pattern of the set.
  bool is_match(std::string_view path_text) const;

 private:
  friend platform::Result<GlobSet, GlobError> build_glob_set(std::span<const std::string> patterns);
  struct Impl;
  explicit GlobSet(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Compiles the patterns into one set; fails with the first pattern that does
// not compile, or with the failure to build the set.
platform::Result<GlobSet, GlobError> build_glob_set(std::span<const std::string> patterns);

// The text a path is matched as: its bytes as text (ill-formed parts replaced
// by U+FFFD) with every backslash read as `/`.
std::string path_match_text(const std::filesystem::path& path);

}  // namespace file_search
