/*
 * Turns MeCab-style source files, or one combined TAB-separated text, into a completed Dictionary.
 * Files are read whole, cut into trimmed lines by for_each_line, and split by Tokens (blanks) or
 * FieldSplitter (one separator byte) before the numbers go through parse_integer. The parsers
 * append to one Dictionary, whose text_blocks hold the copied surfaces and features through a
 * TextArena, so the input text may be dropped afterwards. Categories must exist before anything
 * names them, so char.def is parsed first. build_completed runs the parsing step, then
 * complete_dictionary, and the first error ends the build.
 */
#include "japanese-analyser/sources.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <new>

#include "japanese-analyser/index.hpp"

namespace japanese_analyser {

// After a successful open, each return closes the descriptor first. The size from fstat is only a
// hint for the buffer and an early refusal: pipes and /proc files report 0, and a file may grow
// while it is read, so the limit is tested again in the loop.
Result<std::string> read_source_file(const char* path, std::size_t limit) {
  if (path == nullptr) return platform::Failure(Error::BadPathName);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return platform::Failure(error_from_errno(errno));
  struct stat st {};
  const bool have_stat = ::fstat(fd, &st) == 0;
  if (have_stat && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return platform::Failure(Error::IsDir);
  }
  // A regular file already at the limit would reach it while being read.
  if (have_stat && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) >= limit) {
    ::close(fd);
    return platform::Failure(Error::StreamTooLong);
  }
  std::string buf;
  try {
    std::size_t cap = 1 << 16;
    // The extra byte leaves room for the read that returns 0 at end of file. A 16-byte file gets a
    // 17-byte buffer, so no doubling is needed just to find the end.
    if (have_stat && st.st_size > 0) cap = static_cast<std::size_t>(st.st_size) + 1;
    buf.resize(std::min(cap, limit));
    std::size_t have = 0;
    for (;;) {
      // Testing the limit before growing keeps the read length above zero: with have below limit,
      // the resize makes the buffer larger than have. A zero-length read would return 0 and be
      // taken for the end of the file.
      if (have >= limit) {
        ::close(fd);
        return platform::Failure(Error::StreamTooLong);
      }
      if (have == buf.size()) buf.resize(std::min(buf.size() * 2, limit));
      const ssize_t n = ::read(fd, buf.data() + have, buf.size() - have);
      if (n < 0) {
        if (errno == EINTR) continue;
        // close may overwrite errno, so the error is taken first.
        const Error e = error_from_errno(errno);
        ::close(fd);
        return platform::Failure(e);
      }
      if (n == 0) break;
      have += static_cast<std::size_t>(n);
    }
    buf.resize(have);
  } catch (const std::bad_alloc&) {
    ::close(fd);
    return platform::Failure(Error::OutOfMemory);
  }
  ::close(fd);
  return buf;
}

namespace {

// Gives 99 for a byte that is no hex digit. That exceeds both bases in use, 10 and 16, so the
// caller's single test d >= base refuses it too.
int digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Parses the magnitude; max_pos / max_neg bound the value for each sign.
Result<__int128> parse_integer(std::string_view s, int base, unsigned __int128 max_pos, unsigned __int128 max_neg) {
  if (s.empty()) return platform::Failure(Error::InvalidCharacter);
  std::size_t i = 0;
  bool neg = false;
  if (s[0] == '+' || s[0] == '-') {
    neg = s[0] == '-';
    i = 1;
  }
  if (i == s.size()) return platform::Failure(Error::InvalidCharacter);
  if (s[i] == '_') return platform::Failure(Error::InvalidCharacter);
  // An unsigned type has max_neg 0, so "-0" and "-00" give 0 while "-1" is Overflow at its first
  // digit. For int16 the two bounds are 32767 and 32768.
  const unsigned __int128 limit = neg ? max_neg : max_pos;
  unsigned __int128 acc = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '_') continue;
    const int d = digit_value(c);
    if (d >= base) return platform::Failure(Error::InvalidCharacter);
    acc = acc * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    // Checking after each digit keeps acc within 64 bits before the next multiplication, so 128
    // bits cannot wrap. It also lets the first offending byte decide: "99999x" for uint16 is
    // Overflow at 99999, before the x is looked at.
    if (acc > limit) return platform::Failure(Error::Overflow);
  }
  if (s.back() == '_') return platform::Failure(Error::InvalidCharacter);
  const __int128 v = static_cast<__int128>(acc);
  return neg ? -v : v;
}

template <class T>
Result<T> parse_typed(std::string_view s, int base) {
  using L = std::numeric_limits<T>;
  const unsigned __int128 max_pos = static_cast<unsigned __int128>(L::max());
  // Widening to 128 bits comes before the negation, because the negated minimum of a signed type,
  // such as 2147483648 for int32, does not fit in that type.
  const unsigned __int128 max_neg =
      L::is_signed ? static_cast<unsigned __int128>(-static_cast<__int128>(L::min())) : 0;
  auto r = parse_integer(s, base, max_pos, max_neg);
  if (!r) return platform::Failure(r.error());
  return static_cast<T>(r.value());
}

}  // namespace

Result<std::uint16_t> parse_u16(std::string_view s) { return parse_typed<std::uint16_t>(s, 10); }
Result<std::int16_t> parse_i16(std::string_view s) { return parse_typed<std::int16_t>(s, 10); }
Result<std::int32_t> parse_i32(std::string_view s) { return parse_typed<std::int32_t>(s, 10); }
Result<std::uint32_t> parse_u32_hex(std::string_view s) { return parse_typed<std::uint32_t>(s, 16); }
Result<std::uint64_t> parse_u64(std::string_view s) { return parse_typed<std::uint64_t>(s, 10); }

// Hands out n bytes from the current block. When n does not fit, the rest of that block is given
// up and a new one of at least 1 MiB is started; a longer text gets a block of its own size.
// Growth of blocks_ moves only the pointers, so earlier views stay valid.
char* TextArena::take(std::size_t n) {
  if (n > left_) {
    const std::size_t size = std::max<std::size_t>(n, 1 << 20);
    blocks_.push_back(std::make_unique<char[]>(size));
    cur_ = blocks_.back().get();
    left_ = size;
  }
  char* p = cur_;
  cur_ += n;
  left_ -= n;
  return p;
}

std::string_view TextArena::copy(std::string_view text) {
  if (text.empty()) return {};
  char* p = take(text.size());
  std::memcpy(p, text.data(), text.size());
  return {p, text.size()};
}

std::string_view TextArena::copy_joined(std::string_view remainder, char sep) {
  if (remainder.empty()) return {};
  char* p = take(remainder.size());
  for (std::size_t i = 0; i < remainder.size(); ++i) p[i] = remainder[i] == sep ? ',' : remainder[i];
  return {p, remainder.size()};
}

namespace {

// Calls f(line) for each line: split at LF, trimmed of space, TAB and CR,
// empty lines skipped. Stops at the first error f returns.
template <class F>
Status for_each_line(std::string_view text, F f) {
  std::size_t pos = 0;
  // The bound includes text.size(): after a final LF the extra pass sees an empty line, skips it
  // and leaves pos at size + 1, which ends the loop.
  while (pos <= text.size()) {
    std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) lf = text.size();
    std::string_view line = text.substr(pos, lf - pos);
    pos = lf + 1;
    auto trim = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!line.empty() && trim(line.front())) line.remove_prefix(1);
    while (!line.empty() && trim(line.back())) line.remove_suffix(1);
    if (line.empty()) continue;
    if (Status s = f(line); !s) return s;
  }
  return {};
}

// Space/TAB separated tokens of a line.
class Tokens {
 public:
  explicit Tokens(std::string_view line) : rest_(line) {}
  // A returned token has at least one byte. After the last token each further call gives nullopt,
  // which lets callers fetch several tokens and test only the last one.
  std::optional<std::string_view> next() {
    std::size_t i = 0;
    while (i < rest_.size() && (rest_[i] == ' ' || rest_[i] == '\t')) ++i;
    if (i == rest_.size()) return std::nullopt;
    std::size_t j = i;
    while (j < rest_.size() && rest_[j] != ' ' && rest_[j] != '\t') ++j;
    std::string_view tok = rest_.substr(i, j - i);
    rest_.remove_prefix(j);
    return tok;
  }

 private:
  std::string_view rest_;
};

// The id of a category is its index, that is its position in char.def. With a repeated name the
// first one is found.
std::optional<std::uint64_t> find_category(const std::vector<CharCategory>& cats, std::string_view name) {
  for (std::size_t i = 0; i < cats.size(); ++i) {
    if (cats[i].name == name) return i;
  }
  return std::nullopt;
}

Status parse_char_def(std::string_view text, CharTable& table) {
  Status st = for_each_line(text, [&](std::string_view line) -> Status {
    if (line[0] == '#') return {};
    Tokens toks(line);
    if (line.size() >= 2 && line[0] == '0' && line[1] == 'x') {
      const std::string_view bounds = *toks.next();
      std::string_view parts[2];
      std::size_t nparts = 0;
      std::string_view rest = bounds;
      // Splits the bounds at "..", allowing one or two parts. "0x41..0x42..0x43" fills both parts
      // and still has "0x43" left, so the next pass fails; "0x41.." leaves an empty second part,
      // which parse_u32_hex refuses as InvalidCharacter.
      for (;;) {
        const std::size_t at = rest.find("..");
        if (nparts == 2) return platform::Failure(Error::InvalidDictionary);
        if (at == std::string_view::npos) {
          parts[nparts++] = rest;
          break;
        }
        parts[nparts++] = rest.substr(0, at);
        rest.remove_prefix(at + 2);
      }
      std::uint32_t values[2];
      for (std::size_t i = 0; i < nparts; ++i) {
        std::string_view p = parts[i];
        if (p.size() >= 2 && p[0] == '0' && p[1] == 'x') p.remove_prefix(2);
        auto v = parse_u32_hex(p);
        if (!v) return platform::Failure(v.error());
        values[i] = v.value();
      }
      const std::uint32_t start = values[0];
      const std::uint32_t end = nparts == 2 ? values[1] : values[0];
      if (end < start) return platform::Failure(Error::InvalidDictionary);
      // An inclusive end of 0xFFFFFFFF has no exclusive end in 32 bits.
      if (end == 0xFFFFFFFFu) return platform::Failure(Error::InvalidDictionary);
      CodePointRange range;
      range.start = start;
      // The file gives an inclusive end and the table keeps an exclusive one: 0x41..0x5A is stored
      // as start 0x41, end 0x5B.
      range.end = end + 1;
      while (auto name = toks.next()) {
        if ((*name)[0] == '#') break;
        // Names resolve against the categories read so far, so a range line must come after the
        // lines of the categories it names.
        auto id = find_category(table.categories, *name);
        if (!id) return platform::Failure(Error::InvalidDictionary);
        range.category_ids.push_back(*id);
      }
      if (range.category_ids.empty()) return platform::Failure(Error::InvalidDictionary);
      table.ranges.push_back(std::move(range));
      return {};
    }
    auto name = toks.next();
    auto invoke = toks.next();
    auto group = toks.next();
    auto length = toks.next();
    if (!length) return platform::Failure(Error::InvalidDictionary);
    auto flag = [](std::string_view t) -> int { return t == "0" ? 0 : t == "1" ? 1 : -1; };
    const int inv = flag(*invoke);
    const int grp = flag(*group);
    if (inv < 0 || grp < 0) return platform::Failure(Error::InvalidDictionary);
    auto len = parse_u64(*length);
    if (!len) return platform::Failure(len.error());
    table.categories.push_back({std::string(*name), len.value(), inv == 1, grp == 1});
    return {};
  });
  if (!st) return st;
  if (!find_category(table.categories, "DEFAULT")) return platform::Failure(Error::InvalidDictionary);
  return {};
}

Status parse_lexicon(std::string_view text, TextArena& arena, std::vector<LexiconEntry>& entries) {
  return for_each_line(text, [&](std::string_view line) -> Status {
    FieldSplitter fields(line, ',');
    auto e = parse_lexicon_record(arena, fields);
    if (!e) return platform::Failure(e.error());
    entries.push_back(e.value());
    return {};
  });
}

constexpr std::string_view FALLBACK_SURFACE = "\xE2\x80\x95";  // U+2015
constexpr std::string_view FALLBACK_FEATURE = "記号,一般,*,*,*,*,―,―,―";

// Adds an entry for U+2015 unless the lexicon has one of its own, so it has to run after
// parse_lexicon. Both texts are constants with static storage and need no arena. Its ids, 5 and 5,
// have a cell only in a matrix of at least 6 by 6.
void add_fallback_entry(std::vector<LexiconEntry>& entries) {
  for (const LexiconEntry& e : entries) {
    if (e.surface == FALLBACK_SURFACE) return;
  }
  entries.push_back({FALLBACK_SURFACE, FALLBACK_FEATURE, 4769, 5, 5});
}

Status parse_unk_def(std::string_view text, TextArena& arena, const CharTable& table,
                     std::vector<UnknownEntry>& unknown) {
  return for_each_line(text, [&](std::string_view line) -> Status {
    FieldSplitter fields(line, ',');
    auto name = fields.next();
    std::optional<std::string_view> f[3];
    // Takes all three number fields before parsing one, so a missing field is reported ahead of a
    // bad number: "DEFAULT,x" is InvalidDictionary, not InvalidCharacter.
    for (auto& x : f) {
      x = fields.next();
      if (!x) return platform::Failure(Error::InvalidDictionary);
    }
    auto left = parse_u16(*f[0]);
    if (!left) return platform::Failure(left.error());
    auto right = parse_u16(*f[1]);
    if (!right) return platform::Failure(right.error());
    auto cost = parse_i32(*f[2]);
    if (!cost) return platform::Failure(cost.error());
    auto rem = fields.remainder();
    const std::string_view feature = rem ? arena.copy_joined(*rem, ',') : std::string_view();
    auto id = find_category(table.categories, *name);
    if (!id) return platform::Failure(Error::InvalidDictionary);
    unknown.push_back({*id, feature, cost.value(), left.value(), right.value()});
    return {};
  });
}

// The header of a matrix: its two sizes, decimal numbers (N1 then N2).
struct MatrixSizes {
  std::uint64_t n1 = 0;
  std::uint64_t n2 = 0;
};

template <class Fields>
Result<MatrixSizes> read_matrix_sizes(Fields& fields) {
  auto a = fields.next();
  auto b = fields.next();
  if (!a || !b) return platform::Failure(Error::InvalidDictionary);
  auto x = parse_u64(*a);
  if (!x) return platform::Failure(x.error());
  auto y = parse_u64(*b);
  if (!y) return platform::Failure(y.error());
  return MatrixSizes{x.value(), y.value()};
}

Status parse_matrix_def(std::string_view text, Dictionary& d) {
  bool header = false;
  std::uint64_t n1 = 0, n2 = 0;
  Status st = for_each_line(text, [&](std::string_view line) -> Status {
    Tokens toks(line);
    if (!header) {
      auto sizes = read_matrix_sizes(toks);
      if (!sizes) return platform::Failure(sizes.error());
      n1 = sizes->n1;
      n2 = sizes->n2;
      // The product is taken in 128 bits because it can exceed 64: 99999999999 squared is about
      // 10^22, against a maximum near 1.8 * 10^19. Wrapped, it could pass as a small table.
      const unsigned __int128 cells = static_cast<unsigned __int128>(n1) * n2;
      if (cells > std::numeric_limits<std::size_t>::max() / 4) return platform::Failure(Error::OutOfMemory);
      // length_error has to be handled here, because build_completed catches only bad_alloc and
      // would let it escape to the caller.
      try {
        d.matrix = I16Table::filled(static_cast<std::size_t>(cells), 0);
      } catch (const std::bad_alloc&) {
        return platform::Failure(Error::OutOfMemory);
      } catch (const std::length_error&) {
        return platform::Failure(Error::OutOfMemory);
      }
      d.matrix_columns = n1;
      d.matrix_rows = n2;
      header = true;
      return {};
    }
    auto a = toks.next();
    auto b = toks.next();
    auto c = toks.next();
    if (!c) return platform::Failure(Error::InvalidDictionary);
    auto i = parse_u64(*a);
    if (!i) return platform::Failure(i.error());
    auto j = parse_u64(*b);
    if (!j) return platform::Failure(j.error());
    auto cost = parse_i16(*c);
    if (!cost) return platform::Failure(cost.error());
    // Both bounds are tested before the index is formed, which keeps j * n1 + i below n1 * n2. In
    // a 6 by 6 matrix the line "1 0 -100" sets cell 1 and "5 5 7" sets cell 35, the last.
    if (i.value() >= n1 || j.value() >= n2) return platform::Failure(Error::InvalidDictionary);
    d.matrix.set(j.value() * n1 + i.value(), cost.value());
    return {};
  });
  if (!st) return st;
  if (!header) return platform::Failure(Error::InvalidDictionary);
  return {};
}

}  // namespace

// Parses each number as soon as its field is taken, so the leftmost fault decides, unlike in
// parse_unk_def: "a,x" is InvalidCharacter although two fields are missing. The separator carried
// by fields lets one function serve the CSV and the TAB form.
Result<LexiconEntry> parse_lexicon_record(TextArena& arena, FieldSplitter& fields) {
  auto surface = fields.next();
  std::optional<std::string_view> f[3];
  std::uint16_t left = 0, right = 0;
  std::int32_t cost = 0;
  for (int k = 0; k < 3; ++k) {
    f[k] = fields.next();
    if (!f[k]) return platform::Failure(Error::InvalidDictionary);
    if (k == 0) {
      auto v = parse_u16(*f[k]);
      if (!v) return platform::Failure(v.error());
      left = v.value();
    } else if (k == 1) {
      auto v = parse_u16(*f[k]);
      if (!v) return platform::Failure(v.error());
      right = v.value();
    } else {
      auto v = parse_i32(*f[k]);
      if (!v) return platform::Failure(v.error());
      cost = v.value();
    }
  }
  LexiconEntry e;
  // surface can be dereferenced because the three fields after it were present. It may still be an
  // empty text, as in ",1,1,1".
  e.surface = arena.copy(*surface);
  auto rem = fields.remainder();
  e.feature = rem ? arena.copy_joined(*rem, fields.separator()) : std::string_view();
  e.cost = cost;
  e.left_id = left;
  e.right_id = right;
  return e;
}

// A dictionary that `fill` builds (owning its matrix and lookup tables, its
// texts held in its own blocks), completed; memory that runs out while either
// step works is OutOfMemory.
template <class Fill>
Result<Dictionary> build_completed(Fill fill) {
  try {
    Dictionary d;
    if (Status s = fill(d); !s) return platform::Failure(s.error());
    if (Status s = complete_dictionary(d); !s) return platform::Failure(s.error());
    return d;
  } catch (const std::bad_alloc&) {
    return platform::Failure(Error::OutOfMemory);
  }
}

Result<Dictionary> build_dictionary_from_sources(std::string_view lexicon, std::string_view matrix,
                                                 std::string_view char_def, std::string_view unk_def) {
  // unk.def names categories, so char.def precedes it, and the code point tables are filled once
  // the ranges are known. The order also decides which error is reported when several sources are
  // bad.
  return build_completed([&](Dictionary& d) -> Status {
    TextArena arena(d.text_blocks);
    if (Status s = parse_char_def(char_def, d.char_table); !s) return s;
    fill_code_point_tables(d);
    if (Status s = parse_lexicon(lexicon, arena, d.entries); !s) return s;
    add_fallback_entry(d.entries);
    if (Status s = parse_unk_def(unk_def, arena, d.char_table, d.unknown_entries); !s) return s;
    return parse_matrix_def(matrix, d);
  });
}

Result<Dictionary> load_mecab_sources(const char* lexicon_path, const char* matrix_path, const char* char_def_path,
                                      const char* unk_def_path) {
  auto lexicon = read_source_file(lexicon_path);
  if (!lexicon) return platform::Failure(lexicon.error());
  auto matrix = read_source_file(matrix_path);
  if (!matrix) return platform::Failure(matrix.error());
  auto char_def = read_source_file(char_def_path);
  if (!char_def) return platform::Failure(char_def.error());
  auto unk_def = read_source_file(unk_def_path);
  if (!unk_def) return platform::Failure(unk_def.error());
  return build_dictionary_from_sources(lexicon.value(), matrix.value(), char_def.value(), unk_def.value());
}

Result<Dictionary> build_dictionary_from_text(std::string_view text) {
  return build_completed([&](Dictionary& d) -> Status {
    TextArena arena(d.text_blocks);
    std::uint64_t expected_rows = 0;
    bool header = false;
    std::uint64_t n1 = 0, n2 = 0;
    std::vector<std::string_view> rows;
    Status st = for_each_line(text, [&](std::string_view line) -> Status {
      if (line[0] == '#') return {};
      // After a matrix line the next n1 lines are rows whatever they begin with, comments
      // excepted; an "entry" line among them fails later as a cell that is no number. Rows are
      // kept as views into text.
      if (expected_rows > 0) {
        rows.push_back(line);
        --expected_rows;
        return {};
      }
      FieldSplitter fields(line, '\t');
      const std::string_view tag = *fields.next();
      if (tag == "entry") {
        auto e = parse_lexicon_record(arena, fields);
        if (!e) return platform::Failure(e.error());
        d.entries.push_back(e.value());
        return {};
      }
      if (tag == "matrix") {
        auto sizes = read_matrix_sizes(fields);
        if (!sizes) return platform::Failure(sizes.error());
        n1 = sizes->n1;
        n2 = sizes->n2;
        header = true;
        expected_rows = n1;
        return {};
      }
      return platform::Failure(Error::InvalidDictionary);
    });
    if (!st) return st;
    // A positive count here means the text ended before the last row. Unlike the four-file form,
    // no fallback entry is added, so at least one entry line is required.
    if (expected_rows > 0 || !header || d.entries.empty()) return platform::Failure(Error::InvalidDictionary);

    // This format has no categories or unknown words of its own, so one of each is supplied.
    // DEFAULT becomes index 0, the category the UNK entry refers to.
    d.char_table.categories.push_back({"DEFAULT", 0, false, false});
    fill_code_point_tables(d);
    d.unknown_entries.push_back({0, "UNK", 10000, 0, 0});

    const unsigned __int128 cells = static_cast<unsigned __int128>(n1) * n2;
    if (cells > std::numeric_limits<std::size_t>::max() / 4) return platform::Failure(Error::OutOfMemory);
    std::vector<std::int16_t> values;
    for (std::string_view row : rows) {
      FieldSplitter cellsplit(row, '\t');
      std::uint64_t count = 0;
      while (auto cell = cellsplit.next()) {
        if (cell->empty()) return platform::Failure(Error::InvalidCharacter);
        auto v = parse_i16(*cell);
        if (!v) return platform::Failure(v.error());
        values.push_back(v.value());
        ++count;
      }
      if (count != n2) return platform::Failure(Error::InvalidDictionary);
    }
    // Rows of n2 cells each can still give a wrong total when a second matrix line follows a
    // finished one: two headers of 1 by 1 with a row each give 2 values against 1 cell.
    if (values.size() != cells) return platform::Failure(Error::InvalidDictionary);
    // Flat in file order: the lattice reads N2 rows of N1 cells.
    d.matrix = I16Table::filled(values.size(), 0);
    for (std::size_t i = 0; i < values.size(); ++i) d.matrix.set(i, values[i]);
    d.matrix_columns = n1;
    d.matrix_rows = n2;
    return {};
  });
}

Result<Dictionary> load_text_dictionary(const char* path) {
  auto text = read_source_file(path);
  if (!text) return platform::Failure(text.error());
  return build_dictionary_from_text(text.value());
}

}  // namespace japanese_analyser
