/*
 * Turns a binary dictionary image into a Dictionary and writes one back. Decoding moves a single
 * Reader forward through the sections, each step leaving it at the start of the next, so the calls
 * must follow the image's order. Texts, matrix and lookup tables are either copied or left as
 * views into the caller's bytes, while the remaining records are unpacked into the Dictionary in
 * both modes. Derived tables are built between the sections as soon as their inputs are there, and
 * the whole is validated last but one, before the character trie. Encoding writes the same
 * sections in the same order, in the version 2 layout.
 */
#include "japanese-analyser/binary.hpp"

#include <cstring>
#include <new>
#include <optional>

#include "japanese-analyser/index.hpp"

namespace japanese_analyser {

namespace {

// A cursor over the image. The reading and skipping methods check nothing themselves: callers must
// ask has() first. A copy is an independent cursor at the same place, which the counting passes
// use to look ahead without moving the original.
class Reader {
 public:
  Reader(const unsigned char* p, std::size_t n) : p_(p), n_(n) {}
  // Compares with what is left rather than testing pos_ + k <= n_, where a huge k could wrap
  // round. The subtraction stays at or above zero as long as each move was covered by has().
  bool has(std::uint64_t k) const { return k <= n_ - pos_; }
  std::size_t pos() const { return pos_; }
  std::size_t remaining() const { return n_ - pos_; }
  const unsigned char* here() const { return p_ + pos_; }
  void skip(std::size_t k) { pos_ += k; }
  std::uint8_t u8() { return p_[pos_++]; }
  std::uint16_t u16() {
    const std::uint16_t v = load_u16(p_ + pos_);
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    const std::uint32_t v = load_u32(p_ + pos_);
    pos_ += 4;
    return v;
  }

 private:
  const unsigned char* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// Reads `count` u32 elements into a table (copied or borrowed).
Status read_u32_table(Reader& r, std::uint32_t count, bool copy, U32Table& out) {
  // An empty table takes no bytes from the image and leaves the reader where it is.
  if (count == 0) {
    out = U32Table();
    return {};
  }
  // Widened before multiplying: in 32 bits a count of 0x40000000 would give 0 bytes and pass the
  // check.
  const std::uint64_t bytes = std::uint64_t{count} * 4;
  if (!r.has(bytes)) return platform::Failure(Error::InvalidDictionary);
  out = copy ? U32Table::copied(r.here(), count) : U32Table::borrowed(r.here(), count);
  r.skip(bytes);
  return {};
}

// The fixed header: magic, then six u32 counts.
struct ImageHeader {
  int version = 0;
  std::uint32_t entry_count = 0;
  std::uint32_t unknown_count = 0;
  std::uint32_t category_count = 0;
  std::uint32_t range_count = 0;
  std::uint32_t matrix_columns = 0;
  std::uint32_t matrix_rows = 0;
  // Version 2 keeps a large lexicon as feature spans only.
  bool compact = false;
};

// Expects r at the start of the image. The length is tested twice: 8 bytes for the magic, then 32
// = 8 + 6 * 4, which covers the six counts so that they need no checks of their own.
Result<ImageHeader> read_header(Reader& r, const unsigned char* bytes, std::size_t length) {
  if (length < 8) return platform::Failure(Error::InvalidDictionary);
  const std::string_view magic(reinterpret_cast<const char*>(bytes), 8);
  ImageHeader h;
  if (magic == MAGIC_V2) {
    h.version = 2;
  } else if (magic == MAGIC_V1) {
    h.version = 1;
  } else {
    return platform::Failure(Error::InvalidDictionary);
  }
  if (length < 32) return platform::Failure(Error::InvalidDictionary);
  r.skip(8);
  h.entry_count = r.u32();
  h.unknown_count = r.u32();
  h.category_count = r.u32();
  h.range_count = r.u32();
  h.matrix_columns = r.u32();
  h.matrix_rows = r.u32();
  // Version 1 is never compact, however large, because its index is built from the whole entries
  // afterwards.
  h.compact = h.version == 2 && h.entry_count > SMALL_LEXICON;
  return h;
}

// Where a decode in copy mode puts the texts it keeps: one block of the
// counted size, filled in order.
class TextBlock {
 public:
  // The Dictionary owns the block as a separate heap array, so views into it stay good when
  // text_blocks grows or the Dictionary is moved. With a total of 0 nothing is allocated and
  // start_ stays null.
  TextBlock(Dictionary& d, std::uint64_t total) : size_(total) {
    if (total > 0) {
      d.text_blocks.push_back(std::make_unique<char[]>(total));
      start_ = d.text_blocks.back().get();
    }
  }
  std::string_view whole() const { return {start_, size_}; }
  std::size_t filled() const { return fill_; }
  // Copies n bytes in and returns where they now are.
  std::string_view append(const unsigned char* from, std::size_t n) {
    // There is no check for room: the lengths appended must add up to no more than the total
    // counted beforehand. Zero bytes skip memcpy because start_ may be null.
    char* at = start_ + fill_;
    if (n) std::memcpy(at, from, n);
    fill_ += n;
    return {at, n};
  }

 private:
  char* start_ = nullptr;
  std::size_t size_;
  std::size_t fill_ = 0;
};

// Lexicon record: surface length u32, left id u16, right id u16, cost u32,
// feature length u32, then the surface and the feature.
struct EntryRecord {
  std::uint32_t surface_length;
  std::uint16_t left_id;
  std::uint16_t right_id;
  std::int32_t cost;
  std::uint32_t feature_length;
  // Both positions count from the start of the image, so they work with `bytes + at` as well as
  // with image.substr.
  std::size_t surface_at;
  std::size_t feature_at;
};

// Checks the 16 fixed bytes, then each text before skipping it, and leaves r at the next record. A
// record at 100 with a 3-byte surface and a 5-byte feature gives surface_at 116, feature_at 119
// and ends at 124.
Status read_entry_record(Reader& r, EntryRecord& e) {
  if (!r.has(16)) return platform::Failure(Error::InvalidDictionary);
  e.surface_length = r.u32();
  e.left_id = r.u16();
  e.right_id = r.u16();
  e.cost = static_cast<std::int32_t>(r.u32());
  e.feature_length = r.u32();
  if (!r.has(e.surface_length)) return platform::Failure(Error::InvalidDictionary);
  e.surface_at = r.pos();
  r.skip(e.surface_length);
  if (!r.has(e.feature_length)) return platform::Failure(Error::InvalidDictionary);
  e.feature_at = r.pos();
  r.skip(e.feature_length);
  return {};
}

// The bytes of text a copy keeps of the lexicon records ahead of r: features
// only in the compact form, surfaces and features otherwise.
Status count_lexicon_text(Reader r, const ImageHeader& h, std::uint64_t& total) {
  // r came by value, so the caller's reader does not move and can go over the same records again
  // to fill the block.
  total = 0;
  EntryRecord e;
  for (std::uint32_t i = 0; i < h.entry_count; ++i) {
    if (Status s = read_entry_record(r, e); !s) return s;
    total += h.compact ? e.feature_length : std::uint64_t{e.surface_length} + e.feature_length;
  }
  return {};
}

// The lexicon: feature spans (compact form) or whole entries. In borrowed
// mode the texts stay in the image; in copy mode they go to one block.
Status read_lexicon(Reader& r, const ImageHeader& h, const unsigned char* bytes, std::string_view image, bool copy,
                    Dictionary& d) {
  // Each record takes at least 16 bytes, so an entry count the image cannot hold is refused before
  // memory is reserved for it.
  if (!r.has(std::uint64_t{h.entry_count} * 16)) return platform::Failure(Error::InvalidDictionary);
  std::optional<TextBlock> block;
  if (copy) {
    // The block must have its full size before the first text goes in, since the views point into
    // it and it cannot grow. Hence one pass to count and a second to copy.
    std::uint64_t total;
    if (Status s = count_lexicon_text(r, h, total); !s) return s;
    block.emplace(d, total);
    d.feature_text = block->whole();
  } else {
    d.feature_text = image;
  }
  d.owns_feature_text = copy;
  if (h.compact) {
    d.feature_spans.resize(h.entry_count);
  } else {
    d.entries.resize(h.entry_count);
  }
  EntryRecord e;
  for (std::uint32_t i = 0; i < h.entry_count; ++i) {
    if (Status s = read_entry_record(r, e); !s) return s;
    if (h.compact) {
      // Span offsets count from the start of d.feature_text. That is the image in borrowed mode,
      // so the image position serves as it is; in copy mode it is the block, where features of 5
      // and 7 bytes get offsets 0 and 5.
      std::uint64_t offset = e.feature_at;
      if (block) {
        offset = block->filled();
        block->append(bytes + e.feature_at, e.feature_length);
      }
      // Spans hold 32-bit offsets, so a feature starting beyond 4 GiB fails here instead of being
      // cut to a wrong position.
      if (offset > 0xFFFFFFFFu) return platform::Failure(Error::InvalidDictionary);
      // The compact form keeps neither surface, ids nor cost of the record. The trie values of the
      // index carry word ids, connection ids and costs of their own.
      d.feature_spans[i] = {static_cast<std::uint32_t>(offset), e.feature_length};
      continue;
    }
    LexiconEntry& entry = d.entries[i];
    if (block) {
      // Surface first, then feature, both into the same block; count_lexicon_text counted both
      // lengths for this form.
      entry.surface = block->append(bytes + e.surface_at, e.surface_length);
      entry.feature = block->append(bytes + e.feature_at, e.feature_length);
    } else {
      entry.surface = image.substr(e.surface_at, e.surface_length);
      entry.feature = image.substr(e.feature_at, e.feature_length);
    }
    entry.cost = e.cost;
    entry.left_id = e.left_id;
    entry.right_id = e.right_id;
  }
  return {};
}

// Unknown-word record: category u32, left id u16, right id u16, cost u32,
// feature length u32, then the feature.
Status read_unknown_entries(Reader& r, const ImageHeader& h, std::string_view image, bool copy, Dictionary& d) {
  if (!r.has(std::uint64_t{h.unknown_count} * 16)) return platform::Failure(Error::InvalidDictionary);
  std::optional<TextBlock> block;
  if (copy) {
    // A copy of the reader adds up the feature lengths, and r itself stays at the first record for
    // the real pass.
    Reader probe = r;
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < h.unknown_count; ++i) {
      if (!probe.has(16)) return platform::Failure(Error::InvalidDictionary);
      // Passes over category, both ids and cost (4 + 2 + 2 + 4 bytes) to reach the feature length.
      probe.skip(12);
      const std::uint32_t f = probe.u32();
      if (!probe.has(f)) return platform::Failure(Error::InvalidDictionary);
      probe.skip(f);
      total += f;
    }
    block.emplace(d, total);
    d.unknown_feature_text = block->whole();
  } else {
    d.unknown_feature_text = image;
  }
  d.owns_unknown_feature_text = copy;
  d.unknown_entries.resize(h.unknown_count);
  for (UnknownEntry& u : d.unknown_entries) {
    // The check before the loop counted fixed parts only. Features use up bytes as well, so each
    // record is checked again.
    if (!r.has(16)) return platform::Failure(Error::InvalidDictionary);
    u.category = r.u32();
    u.left_id = r.u16();
    u.right_id = r.u16();
    u.cost = static_cast<std::int32_t>(r.u32());
    const std::uint32_t f = r.u32();
    if (!r.has(f)) return platform::Failure(Error::InvalidDictionary);
    // r still stands at the feature here and may move past it only once the view has been taken.
    u.feature = block ? block->append(r.here(), f) : image.substr(r.pos(), f);
    r.skip(f);
  }
  return {};
}

// Category record: name length u32, invoke u8, group u8, length u32, name.
Status read_categories(Reader& r, std::uint32_t count, Dictionary& d) {
  // 10 is the fixed part of a record: 4 + 1 + 1 + 4 bytes, with the name on top.
  if (!r.has(std::uint64_t{count} * 10)) return platform::Failure(Error::InvalidDictionary);
  d.char_table.categories.resize(count);
  for (CharCategory& c : d.char_table.categories) {
    if (!r.has(10)) return platform::Failure(Error::InvalidDictionary);
    const std::uint32_t n = r.u32();
    // Every byte other than 0 counts as true; the encoder writes 1.
    c.invoke = r.u8() != 0;
    c.group = r.u8() != 0;
    c.length = r.u32();
    if (!r.has(n)) return platform::Failure(Error::InvalidDictionary);
    // Names are copied in both modes, unlike the feature texts.
    c.name.assign(reinterpret_cast<const char*>(r.here()), n);
    r.skip(n);
  }
  return {};
}

// Range record: first and last code point u32, id count u32, the ids u32.
Status read_ranges(Reader& r, std::uint32_t count, Dictionary& d) {
  if (!r.has(std::uint64_t{count} * 12)) return platform::Failure(Error::InvalidDictionary);
  d.char_table.ranges.resize(count);
  for (CodePointRange& range : d.char_table.ranges) {
    if (!r.has(12)) return platform::Failure(Error::InvalidDictionary);
    range.start = r.u32();
    range.end = r.u32();
    const std::uint32_t k = r.u32();
    // Tested before the resize, so that an id count beyond the image's end cannot ask for memory.
    if (!r.has(std::uint64_t{k} * 4)) return platform::Failure(Error::InvalidDictionary);
    range.category_ids.resize(k);
    for (std::uint64_t& id : range.category_ids) id = r.u32();
  }
  return {};
}

// Rows by left id, each of matrix_columns i16 cells.
Status read_matrix(Reader& r, const ImageHeader& h, bool copy, Dictionary& d) {
  d.matrix_columns = h.matrix_columns;
  d.matrix_rows = h.matrix_rows;
  const std::uint64_t cells = std::uint64_t{h.matrix_rows} * h.matrix_columns;
  // Two 32-bit factors cannot overflow the 64-bit product, but doubling it for the byte size can:
  // 2^63 cells would wrap to 0 bytes and pass has(). The error reported depends on the mode.
  if (cells >= (std::uint64_t{1} << 63)) return platform::Failure(copy ? Error::OutOfMemory : Error::Overflow);
  if (cells > 0) {
    if (!r.has(cells * 2)) return platform::Failure(Error::InvalidDictionary);
    d.matrix = copy ? I16Table::copied(r.here(), cells) : I16Table::borrowed(r.here(), cells);
    r.skip(cells * 2);
  }
  d.owns_matrix = copy;
  return {};
}

// The tables derived from the records alone, once their ids are known to be
// good (nothing reads the matrix with them before).
Status derive_record_tables(const ImageHeader& h, Dictionary& d) {
  fill_code_point_tables(d);
  // Both tests are needed: a large version 1 lexicon is not compact, yet it gets no buckets
  // either.
  if (!h.compact && h.entry_count <= SMALL_LEXICON) d.first_byte_buckets = build_first_byte_buckets(d.entries);
  // Must pass before build_unknown_tables, which is given the unknown words' ids together with the
  // matrix.
  if (Status s = validate_dictionary_records(d); !s) return s;
  auto unknown = build_unknown_tables(h.category_count, d.unknown_entries, d.matrix_columns, d.matrix);
  if (!unknown) return platform::Failure(unknown.error());
  d.unknown_by_category = std::move(unknown->by_category);
  d.unknown_candidates_by_category = std::move(unknown->candidates_by_category);
  d.unknown_fallback_by_category = std::move(unknown->fallback_by_category);
  return {};
}

// Trie state record: first transition u32, transition count u16, first
// value u32, value count u32, first candidate u32, candidate count u32.
Status read_trie_states(Reader& r, std::uint32_t count, Dictionary& d) {
  // Records have a fixed size here (4 + 2 + 4 * 4 = 22 bytes), so this one check covers every read
  // in the loop.
  if (!r.has(std::uint64_t{count} * 22)) return platform::Failure(Error::InvalidDictionary);
  resize_on_huge_pages(d.trie_states, count);
  for (TrieState& state : d.trie_states) {
    const std::uint32_t first_transition = r.u32();
    const std::uint16_t transition_count = r.u16();
    const std::uint32_t first_value = r.u32();
    const std::uint32_t value_count = r.u32();
    const std::uint32_t first_candidate = r.u32();
    const std::uint32_t candidate_count = r.u32();
    // The limits belong to the packed form, so the values are tested before pack gets them.
    // transition_count was read as 16 bits and has no test here.
    if (first_transition > TrieState::OFFSET_LIMIT || first_value > TrieState::OFFSET_LIMIT ||
        value_count > TrieState::COUNT_LIMIT || first_candidate > TrieState::OFFSET_LIMIT ||
        candidate_count > TrieState::COUNT_LIMIT) {
      return platform::Failure(Error::InvalidDictionary);
    }
    state = TrieState::pack(first_transition, transition_count, first_value, value_count, first_candidate,
                            candidate_count);
  }
  return {};
}

// Transition record: label u8, target u32.
Status read_trie_transitions(Reader& r, std::uint32_t count, Dictionary& d) {
  // 5 bytes each: a 1-byte label and a 4-byte target. Targets are stored as read and not yet
  // compared with the number of states.
  if (!r.has(std::uint64_t{count} * 5)) return platform::Failure(Error::InvalidDictionary);
  d.trie_transitions.resize(count);
  for (TrieTransition& t : d.trie_transitions) {
    t.label = r.u8();
    t.target = r.u32();
  }
  return {};
}

// Value record: word id u32, left id u16, right id u16, cost u32.
Status read_trie_values(Reader& r, std::uint32_t count, Dictionary& d) {
  // 12 bytes each, 4 + 2 + 2 + 4, so the loop needs no further checks.
  if (!r.has(std::uint64_t{count} * 12)) return platform::Failure(Error::InvalidDictionary);
  resize_on_huge_pages(d.trie_values, count);
  for (TrieValue& v : d.trie_values) {
    v.word_id = r.u32();
    v.left_id = r.u16();
    v.right_id = r.u16();
    v.cost = static_cast<std::int32_t>(r.u32());
  }
  return {};
}

// Candidate record: left id u16, right id u16, cost u32.
Status read_path_candidates(Reader& r, std::uint32_t count, Dictionary& d) {
  if (!r.has(std::uint64_t{count} * 8)) return platform::Failure(Error::InvalidDictionary);
  resize_on_huge_pages(d.trie_candidates, count);
  for (PathCandidate& c : d.trie_candidates) {
    c.left_id = r.u16();
    c.right_id = r.u16();
    c.cost = static_cast<std::int32_t>(r.u32());
  }
  return {};
}

// The index block of version 2: ten u32 counts, the trie's states,
// transitions, values and candidates, then six u32 lookup tables (copied or
// borrowed).
Status read_index(Reader& r, bool copy, Dictionary& d) {
  // 40 bytes hold the ten counts, which stand together ahead of the data they describe.
  if (!r.has(40)) return platform::Failure(Error::InvalidDictionary);
  std::uint32_t counts[10];
  for (auto& c : counts) c = r.u32();
  if (Status s = read_trie_states(r, counts[0], d); !s) return s;
  if (Status s = read_trie_transitions(r, counts[1], d); !s) return s;
  if (Status s = read_trie_values(r, counts[2], d); !s) return s;
  if (Status s = read_path_candidates(r, counts[3], d); !s) return s;
  // This is the order of the tables in the image, taking counts[4] to counts[9]. It must stay the
  // same as the order of the u32_table calls in encode_binary_dictionary.
  U32Table* tables[6] = {&d.two_byte_states, &d.code_point_states, &d.three_byte_states,
                         &d.dense_base,      &d.dense_check,       &d.dense_next};
  for (int i = 0; i < 6; ++i) {
    if (Status s = read_u32_table(r, counts[4 + i], copy, *tables[i]); !s) return s;
  }
  d.owns_lookup_tables = copy;
  return {};
}

// The sections in their order: header, lexicon, unknown words, categories,
// ranges, matrix, index (version 2); nothing may follow. The whole is
// validated before the character trie is built from the index.
Result<Dictionary> decode(const unsigned char* bytes, std::size_t length, bool copy) {
  Reader r(bytes, length);
  auto header = read_header(r, bytes, length);
  if (!header) return platform::Failure(header.error());
  // Refers into `header`, which lives until the end of the function.
  const ImageHeader& h = header.value();
  const std::string_view image(reinterpret_cast<const char*>(bytes), length);

  Dictionary d;
  if (Status s = read_lexicon(r, h, bytes, image, copy, d); !s) return platform::Failure(s.error());
  if (Status s = read_unknown_entries(r, h, image, copy, d); !s) return platform::Failure(s.error());
  if (Status s = read_categories(r, h.category_count, d); !s) return platform::Failure(s.error());
  if (Status s = read_ranges(r, h.range_count, d); !s) return platform::Failure(s.error());
  if (Status s = read_matrix(r, h, copy, d); !s) return platform::Failure(s.error());
  // Comes after the matrix because the unknown-word tables are built with it.
  if (Status s = derive_record_tables(h, d); !s) return platform::Failure(s.error());
  // Version 1 carries no index: it is built from the entries.
  if (Status s = h.version == 2 ? read_index(r, copy, d) : build_word_index(d); !s) return platform::Failure(s.error());
  // A count that is too small would leave bytes unread, so leftovers make the image invalid.
  if (r.remaining() != 0) return platform::Failure(Error::InvalidDictionary);
  // The trie's transitions are followed only once every run is known to be inside its array.
  if (Status s = validate_dictionary(d); !s) return platform::Failure(s.error());
  d.char_trie = build_char_trie(d);
  return d;
}

}  // namespace

// With copy false the result holds views into `bytes`, so the caller must keep them alive and
// unchanged for as long as the Dictionary is used.
Result<Dictionary> decode_binary_dictionary(const unsigned char* bytes, std::size_t length, bool copy) {
  try {
    return decode(bytes, length, copy);
  } catch (const std::bad_alloc&) {
    // Allocation can also fail as std::length_error, when a container is asked for more than it
    // could ever hold; both become OutOfMemory. Other exceptions pass through.
    return platform::Failure(Error::OutOfMemory);
  } catch (const std::length_error&) {
    return platform::Failure(Error::OutOfMemory);
  }
}

namespace {

// Appends to a string it does not own, which must outlive it. Numbers go out lowest byte first by
// shifting, so the result does not depend on the machine's byte order: u16 0x1234 becomes 34 12.
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}
  void bytes(std::string_view s) { out_.append(s); }
  void u8(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void u16(std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out_.append(b, 2);
  }
  void u32(std::uint32_t v) {
    const char b[4] = {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF),
                       static_cast<char>((v >> 16) & 0xFF), static_cast<char>(v >> 24)};
    out_.append(b, 4);
  }
  // Writes the elements alone; the count has to be written separately, where read_index expects
  // it.
  void u32_table(const U32Table& t) {
    for (std::size_t i = 0; i < t.size(); ++i) u32(t[i]);
  }

 private:
  std::string& out_;
};

// Counts and ids have 32 bits in the image, so values passed here must be below 2^32: higher bits
// are dropped without an error.
std::uint32_t low32(std::uint64_t v) { return static_cast<std::uint32_t>(v); }

}  // namespace

// The lexicon is written from d.entries, so d must hold whole entries; a compact decode fills
// feature_spans instead. The output has the version 2 magic whichever version d was read from.
Result<std::string> encode_binary_dictionary(const Dictionary& d) {
  try {
    std::string out;
    // 32 bytes of header and 40 of index counts; the factors 22, 5, 12 and 8 are the record sizes
    // that the trie readers check for.
    std::size_t estimate = 32 + d.matrix.size() * 2 + 40 + d.trie_states.size() * 22 +
                           d.trie_transitions.size() * 5 + d.trie_values.size() * 12 +
                           d.trie_candidates.size() * 8;
    for (const LexiconEntry& e : d.entries) estimate += 16 + e.surface.size() + e.feature.size();
    // The extra 4096 bytes stand in for unknown words, categories and ranges, which are not added
    // up. A low estimate costs a reallocation, not a wrong result.
    out.reserve(estimate + (d.two_byte_states.size() + d.code_point_states.size() + d.three_byte_states.size() +
                            d.dense_base.size() + d.dense_check.size() + d.dense_next.size()) *
                               4 +
                4096);
    Writer w(out);
    w.bytes(MAGIC_V2);
    w.u32(low32(d.entries.size()));
    w.u32(low32(d.unknown_entries.size()));
    w.u32(low32(d.char_table.categories.size()));
    w.u32(low32(d.char_table.ranges.size()));
    w.u32(low32(d.matrix_columns));
    w.u32(low32(d.matrix_rows));
    // Fields go out in the order in which read_entry_record takes them; a change on one side needs
    // the same change on the other.
    for (const LexiconEntry& e : d.entries) {
      w.u32(low32(e.surface.size()));
      w.u16(e.left_id);
      w.u16(e.right_id);
      // The cast keeps the bit pattern and the decoder casts back: -1 is written as 0xFFFFFFFF and
      // read as -1.
      w.u32(static_cast<std::uint32_t>(e.cost));
      w.u32(low32(e.feature.size()));
      w.bytes(e.surface);
      w.bytes(e.feature);
    }
    for (const UnknownEntry& u : d.unknown_entries) {
      w.u32(low32(u.category));
      w.u16(u.left_id);
      w.u16(u.right_id);
      w.u32(static_cast<std::uint32_t>(u.cost));
      w.u32(low32(u.feature.size()));
      w.bytes(u.feature);
    }
    for (const CharCategory& c : d.char_table.categories) {
      w.u32(low32(c.name.size()));
      w.u8(c.invoke ? 1 : 0);
      w.u8(c.group ? 1 : 0);
      w.u32(low32(c.length));
      w.bytes(c.name);
    }
    for (const CodePointRange& r : d.char_table.ranges) {
      w.u32(r.start);
      w.u32(r.end);
      w.u32(low32(r.category_ids.size()));
      for (std::uint64_t id : r.category_ids) w.u32(low32(id));
    }
    // No count precedes the cells. The decoder multiplies matrix_rows by matrix_columns, so the
    // matrix must have exactly that many.
    for (std::size_t i = 0; i < d.matrix.size(); ++i) w.u16(static_cast<std::uint16_t>(d.matrix[i]));
    // The ten counts in the order of read_index: four for the trie's arrays, then six for the
    // lookup tables.
    w.u32(low32(d.trie_states.size()));
    w.u32(low32(d.trie_transitions.size()));
    w.u32(low32(d.trie_values.size()));
    w.u32(low32(d.trie_candidates.size()));
    w.u32(low32(d.two_byte_states.size()));
    w.u32(low32(d.code_point_states.size()));
    w.u32(low32(d.three_byte_states.size()));
    w.u32(low32(d.dense_base.size()));
    w.u32(low32(d.dense_check.size()));
    w.u32(low32(d.dense_next.size()));
    for (const TrieState& s : d.trie_states) {
      // The packed state is taken apart again into six separate fields, 22 bytes in all.
      w.u32(s.first_transition());
      w.u16(static_cast<std::uint16_t>(s.transition_count()));
      w.u32(s.first_value());
      w.u32(s.value_count());
      w.u32(s.first_candidate());
      w.u32(s.candidate_count());
    }
    for (const TrieTransition& t : d.trie_transitions) {
      w.u8(t.label);
      w.u32(t.target);
    }
    for (const TrieValue& v : d.trie_values) {
      w.u32(v.word_id);
      w.u16(v.left_id);
      w.u16(v.right_id);
      w.u32(static_cast<std::uint32_t>(v.cost));
    }
    for (const PathCandidate& c : d.trie_candidates) {
      w.u16(c.left_id);
      w.u16(c.right_id);
      w.u32(static_cast<std::uint32_t>(c.cost));
    }
    // Same order as the pointer array in read_index. Swapping two calls would load each table with
    // the other's data.
    w.u32_table(d.two_byte_states);
    w.u32_table(d.code_point_states);
    w.u32_table(d.three_byte_states);
    w.u32_table(d.dense_base);
    w.u32_table(d.dense_check);
    w.u32_table(d.dense_next);
    return out;
  } catch (const std::bad_alloc&) {
    return platform::Failure(Error::OutOfMemory);
  } catch (const std::length_error&) {
    return platform::Failure(Error::OutOfMemory);
  }
}

}  // namespace japanese_analyser
