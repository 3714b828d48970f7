#include "japanese-analyser/dictionary.hpp"

#include <sys/mman.h>

#include <cerrno>
#include <cstdint>

namespace japanese_analyser {

std::string_view error_name(Error e) {
  switch (e) {
    case Error::OutOfMemory: return "OutOfMemory";
    case Error::NoPath: return "NoPath";
    case Error::InvalidDictionary: return "InvalidDictionary";
    case Error::InputTooLarge: return "InputTooLarge";
    case Error::Overflow: return "Overflow";
    case Error::InvalidCharacter: return "InvalidCharacter";
    case Error::StreamTooLong: return "StreamTooLong";
    case Error::FileNotFound: return "FileNotFound";
    case Error::AccessDenied: return "AccessDenied";
    case Error::BadPathName: return "BadPathName";
    case Error::NameTooLong: return "NameTooLong";
    case Error::IsDir: return "IsDir";
    case Error::NotDir: return "NotDir";
    case Error::NoSpaceLeft: return "NoSpaceLeft";
    case Error::LockViolation: return "LockViolation";
    case Error::InputOutput: return "InputOutput";
    case Error::Unexpected: return "Unexpected";
  }
  return "Unexpected";
}

void advise_huge_pages(const void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(kHuge - 1);
  if (p != nullptr && end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)p;
  (void)bytes;
#endif
}

Error error_from_errno(int err) {
  switch (err) {
    case ENOENT: return Error::FileNotFound;
    case EACCES:
    case EPERM:
    case EROFS: return Error::AccessDenied;
    case ENAMETOOLONG: return Error::NameTooLong;
    case EISDIR: return Error::IsDir;
    case ENOTDIR: return Error::NotDir;
    case ENOSPC:
    case EDQUOT: return Error::NoSpaceLeft;
    case ENOLCK:
    case EDEADLK: return Error::LockViolation;
    case EILSEQ:
    case EINVAL: return Error::BadPathName;
    case EIO: return Error::InputOutput;
    case ENOMEM: return Error::OutOfMemory;
    case EFBIG: return Error::StreamTooLong;
    default: return Error::Unexpected;
  }
}

CategoryList Dictionary::category_list(std::uint32_t c) const {
  const auto& ranges = char_table.ranges;
  if (c <= 0xFFFF) {
    const std::uint32_t r = char_table.range_by_code_point[c];
    if (r != NONE) {
      const auto& ids = ranges[r].category_ids;
      return {ids[0], ids.data(), ids.size()};
    }
  } else {
    for (std::size_t i = ranges.size(); i-- > 0;) {
      const CodePointRange& r = ranges[i];
      if (r.start <= c && c < r.end) return {r.category_ids[0], r.category_ids.data(), r.category_ids.size()};
    }
  }
  return {0, default_category_ids.data(), default_category_ids.size()};
}

bool Dictionary::invokes(std::uint32_t c) const {
  if (c <= 0xFFFF) return char_table.invoke_by_code_point[c] != 0;
  return char_table.categories[category_list(c).primary].invoke;
}

void fill_code_point_tables(Dictionary& d) {
  CharTable& t = d.char_table;
  const bool default_invoke = !t.categories.empty() && t.categories[0].invoke;
  t.invoke_by_code_point.assign(0x10000, default_invoke ? 1 : 0);
  t.range_by_code_point.assign(0x10000, NONE);
  for (std::size_t i = 0; i < t.ranges.size(); ++i) {
    const CodePointRange& r = t.ranges[i];
    if (r.start > 0xFFFF) continue;
    const std::uint32_t end = std::min<std::uint32_t>(r.end, 0x10000);
    const std::uint64_t primary = r.category_ids.empty() ? 0 : r.category_ids[0];
    const bool invoke = primary < t.categories.size() && t.categories[primary].invoke;
    for (std::uint32_t c = r.start; c < end; ++c) {
      t.invoke_by_code_point[c] = invoke ? 1 : 0;
      if (r.end != r.start) t.range_by_code_point[c] = static_cast<std::uint32_t>(i);
    }
  }
  d.any_category_invokes = false;
  for (const CharCategory& c : t.categories) d.any_category_invokes = d.any_category_invokes || c.invoke;
  d.default_category_ids.assign(1, 0);
}

namespace {

bool run_inside(std::uint64_t first, std::uint64_t count, std::uint64_t size) {
  return count == 0 || first + count <= size;
}

bool state_table_ok(const U32Table& t, std::size_t expected, std::size_t states) {
  if (t.empty()) return true;
  if (t.size() != expected) return false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const std::uint32_t v = t[i];
    if (v != NONE && v >= states) return false;
  }
  return true;
}

}  // namespace

Status validate_dictionary_records(const Dictionary& d) {
  const auto& cats = d.char_table.categories;
  const std::size_t ncat = cats.size();
  if (ncat == 0) return platform::Failure(Error::InvalidDictionary);
  for (const CodePointRange& r : d.char_table.ranges) {
    if (r.category_ids.empty()) return platform::Failure(Error::InvalidDictionary);
    for (std::uint64_t id : r.category_ids) {
      if (id >= ncat) return platform::Failure(Error::InvalidDictionary);
    }
  }
  if (d.matrix.size() != d.matrix_rows * d.matrix_columns) return platform::Failure(Error::InvalidDictionary);
  auto ids_ok = [&](std::uint16_t left, std::uint16_t right) {
    return left < d.matrix_rows && right < d.matrix_columns;
  };
  for (const UnknownEntry& u : d.unknown_entries) {
    if (u.category >= ncat || !ids_ok(u.left_id, u.right_id)) return platform::Failure(Error::InvalidDictionary);
  }
  for (const LexiconEntry& e : d.entries) {
    if (!ids_ok(e.left_id, e.right_id)) return platform::Failure(Error::InvalidDictionary);
  }
  for (const FeatureSpan& s : d.feature_spans) {
    if (std::uint64_t{s.offset} + s.length > d.feature_text.size()) return platform::Failure(Error::InvalidDictionary);
  }
  return {};
}

Status validate_dictionary(const Dictionary& d) {
  if (Status s = validate_dictionary_records(d); !s) return s;
  const std::size_t ncat = d.char_table.categories.size();
  auto ids_ok = [&](std::uint16_t left, std::uint16_t right) {
    return left < d.matrix_rows && right < d.matrix_columns;
  };
  if (d.unknown_by_category.size() != ncat || d.unknown_candidates_by_category.size() != ncat) {
    return platform::Failure(Error::InvalidDictionary);
  }
  if (!d.unknown_fallback_by_category.empty() && d.unknown_fallback_by_category.size() != ncat) {
    return platform::Failure(Error::InvalidDictionary);
  }

  const std::size_t states = d.trie_states.size();
  const std::size_t words = d.word_count();
  const bool trie_mode = !d.two_byte_states.empty();
  if (trie_mode && states == 0) return platform::Failure(Error::InvalidDictionary);
  // Words of a large lexicon are only reachable through the trie.
  if (words > SMALL_LEXICON && !trie_mode) return platform::Failure(Error::InvalidDictionary);
  for (const TrieState& s : d.trie_states) {
    if (!run_inside(s.first_transition(), s.transition_count(), d.trie_transitions.size()) ||
        !run_inside(s.first_value(), s.value_count(), d.trie_values.size()) ||
        !run_inside(s.first_candidate(), s.candidate_count(), d.trie_candidates.size())) {
      return platform::Failure(Error::InvalidDictionary);
    }
    // Labels strictly ascending: the lookup's binary search relies on it.
    const TrieTransition* t = d.trie_transitions.data() + s.first_transition();
    for (std::uint32_t i = 1; i < s.transition_count(); ++i) {
      if (t[i - 1].label >= t[i].label) return platform::Failure(Error::InvalidDictionary);
    }
  }
  for (const TrieTransition& t : d.trie_transitions) {
    if (t.target >= states) return platform::Failure(Error::InvalidDictionary);
  }
  for (const TrieValue& v : d.trie_values) {
    if (v.word_id >= words || !ids_ok(v.left_id, v.right_id)) return platform::Failure(Error::InvalidDictionary);
  }
  for (const PathCandidate& c : d.trie_candidates) {
    if (!ids_ok(c.left_id, c.right_id)) return platform::Failure(Error::InvalidDictionary);
  }
  if (!state_table_ok(d.two_byte_states, 0x10000, states) || !state_table_ok(d.code_point_states, 0x10000, states) ||
      !state_table_ok(d.three_byte_states, 0x1000000, states)) {
    return platform::Failure(Error::InvalidDictionary);
  }
  if (!d.dense_base.empty()) {
    if (d.dense_base.size() != states) return platform::Failure(Error::InvalidDictionary);
    if (d.dense_next.size() < d.dense_check.size()) return platform::Failure(Error::InvalidDictionary);
    for (std::size_t i = 0; i < d.dense_check.size(); ++i) {
      const std::uint32_t owner = d.dense_check[i];
      if (owner == NONE) continue;
      if (owner >= states) return platform::Failure(Error::InvalidDictionary);
      const std::uint32_t target = d.dense_next[i];
      if (target >= states) return platform::Failure(Error::InvalidDictionary);
    }
  }
  for (const auto& bucket : d.first_byte_buckets) {
    for (std::uint32_t i : bucket) {
      if (i >= d.entries.size()) return platform::Failure(Error::InvalidDictionary);
    }
  }
  return {};
}

}  // namespace japanese_analyser
