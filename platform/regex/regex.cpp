// Compiles patterns with PCRE2 and runs searches that report byte offsets. A compiled pattern is
// only read while matching; the storage a match writes to belongs to the calling thread and is
// reused by its later searches. Offsets are therefore copied out before a search returns. The
// width macro has to precede the PCRE2 header, which uses it to select the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "platform/regex/regex.hpp"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace platform::regex {

struct Pcre::Impl {
  pcre2_code* code = nullptr;
  ~Impl() {
    if (code != nullptr) pcre2_code_free(code);
  }
};

namespace {

// Holds what PCRE2 writes to during a match, which threads must not share even when they share a
// pattern.
struct ThreadMatchState {
  pcre2_match_data* data = nullptr;
  std::uint32_t pairs = 0;
  pcre2_match_context* context = nullptr;
  pcre2_jit_stack* jit_stack = nullptr;
  ThreadMatchState() {
    context = pcre2_match_context_create(nullptr);
    // Ends runaway backtracking with an error code, which the searches below turn into Error or
    // false.
    pcre2_set_match_limit(context, kMatchLimit);
    pcre2_set_depth_limit(context, 100'000);
    // Starts at 32 KiB and may grow to 4 MiB. If creation fails, JIT matching still works on its
    // small default stack.
    jit_stack = pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr);
    if (jit_stack != nullptr) pcre2_jit_stack_assign(context, nullptr, jit_stack);
  }
  ~ThreadMatchState() {
    if (data != nullptr) pcre2_match_data_free(data);
    if (jit_stack != nullptr) pcre2_jit_stack_free(jit_stack);
    pcre2_match_context_free(context);
  }
  // Returns match data with room for at least `need` offset pairs. It grows but never shrinks: a
  // need of 3 allocates 16 pairs, and a later need of 20 replaces them. Replacement invalidates
  // the pointer from an earlier call.
  pcre2_match_data* get(std::uint32_t need) {
    if (data == nullptr || pairs < need) {
      if (data != nullptr) pcre2_match_data_free(data);
      pairs = need < 16 ? 16 : need;
      data = pcre2_match_data_create(pairs, nullptr);
    }
    return data;
  }
};

ThreadMatchState& thread_state() {
  thread_local ThreadMatchState state;
  return state;
}

}  // namespace

std::optional<Pcre> Pcre::compile(std::string_view pattern, Options options, std::string* error) {
  std::uint32_t flags = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (options.caseless) flags |= PCRE2_CASELESS;
  if (options.multiline) flags |= PCRE2_MULTILINE;
  if (options.dotall) flags |= PCRE2_DOTALL;
  if (options.extended) flags |= PCRE2_EXTENDED;
  if (options.anchored) flags |= PCRE2_ANCHORED;
  int errcode = 0;
  PCRE2_SIZE erroffset = 0;
  // The length is passed explicitly, so the pattern needs no terminating zero.
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), flags, &errcode,
                                   &erroffset, nullptr);
  if (code == nullptr) {
    if (error != nullptr) {
      PCRE2_UCHAR buf[256];
      pcre2_get_error_message(errcode, buf, sizeof buf);
      *error = std::string(reinterpret_cast<char*>(buf)) + " at offset " + std::to_string(erroffset);
    }
    return std::nullopt;
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when JIT is unavailable
  std::uint32_t captures = 0;
  pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &captures);
  Pcre p;
  p.impl_ = std::make_unique<Impl>();
  p.impl_->code = code;
  // PCRE2 does not count the whole match as a capture; the extra one is group 0.
  p.groups_ = captures + 1;
  return p;
}

Pcre Pcre::fixed(std::string_view pattern, Options options) {
  std::string error;
  auto p = compile(pattern, options, &error);
  if (!p) {
    // The precision bounds the output because a string_view need not end in a zero byte.
    std::fprintf(stderr, "built-in pattern does not compile: %s: %.*s\n", error.c_str(), static_cast<int>(pattern.size()),
                 pattern.data());
    std::abort();
  }
  return std::move(*p);
}

// Defined here rather than in the header because unique_ptr needs the complete Impl to destroy it.
Pcre::Pcre(Pcre&&) noexcept = default;
Pcre& Pcre::operator=(Pcre&&) noexcept = default;
Pcre::~Pcre() = default;

MatchStatus Pcre::find(std::string_view subject, std::size_t start, Captures& caps) const {
  // Clearing the count first means that a failed search exposes no groups from an earlier one.
  caps.count_ = 0;
  if (start > subject.size()) return MatchStatus::NoMatch;
  auto& ts = thread_state();
  pcre2_match_data* md = ts.get(static_cast<std::uint32_t>(groups_));
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md,
                       ts.context);
  if (rc == PCRE2_ERROR_NOMATCH) return MatchStatus::NoMatch;
  // Other negative codes, such as an exceeded match limit, mean that the search was not completed,
  // so they stay distinct from NoMatch.
  if (rc < 0) return MatchStatus::Error;
  PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
  caps.ovector_.resize(2 * groups_);
  // `ov` points into the thread's match data, which the next search overwrites. Groups that took
  // no part become npos.
  for (std::size_t i = 0; i < 2 * groups_; ++i) {
    caps.ovector_[i] = ov[i] == PCRE2_UNSET ? Captures::npos : static_cast<std::size_t>(ov[i]);
  }
  caps.count_ = groups_;
  return MatchStatus::Match;
}

bool Pcre::find(std::string_view subject, std::size_t start) const {
  if (start > subject.size()) return false;
  auto& ts = thread_state();
  pcre2_match_data* md = ts.get(static_cast<std::uint32_t>(groups_));
  int rc = pcre2_match(impl_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(), start, 0, md,
                       ts.context);
  // This form cannot tell an aborted search from a missing match; both give false.
  return rc >= 0;
}

int Pcre::group_index(std::string_view name) const {
  // PCRE2 expects a zero-terminated name, hence the copy.
  std::string n(name);
  int rc = pcre2_substring_number_from_name(impl_->code, reinterpret_cast<PCRE2_SPTR>(n.c_str()));
  return rc < 0 ? -1 : rc;
}

std::string translate_unicode_escapes(std::string_view pattern) {
  std::string out;
  out.reserve(pattern.size());
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == 'u' && i + 2 < pattern.size() && pattern[i + 2] == '{') {
        out += "\\x";
        // Skips the `u`; the loop's own step then lands on the brace, which is copied with the
        // digits as ordinary text.
        ++i;
        continue;
      }
      out += pattern[i];
      out += pattern[i + 1];
      ++i;
      continue;
    }
    out += pattern[i];
  }
  return out;
}

}  // namespace platform::regex
