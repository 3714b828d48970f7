// MeCab-format dictionary sources (lexicon CSV, matrix.def, char.def, unk.def)
// and the combined TAB-separated text dictionary: readers that fill a
// Dictionary and complete it with the derived lookup tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "japanese-analyser/dictionary.hpp"

namespace japanese_analyser {

// Largest source file accepted is one byte below this.
inline constexpr std::size_t SOURCE_FILE_LIMIT = 0x10000000;

// Reads a whole file (path relative to the current directory). StreamTooLong
// once the bytes read reach SOURCE_FILE_LIMIT; the file-system error otherwise.
Result<std::string> read_source_file(const char* path, std::size_t limit = SOURCE_FILE_LIMIT);

// Number syntax shared by every source: optional sign, digits in the given
// base, "_" allowed between digits. InvalidCharacter or Overflow.
Result<std::uint16_t> parse_u16(std::string_view s);
Result<std::int16_t> parse_i16(std::string_view s);
Result<std::int32_t> parse_i32(std::string_view s);
Result<std::uint32_t> parse_u32_hex(std::string_view s);
Result<std::uint64_t> parse_u64(std::string_view s);

// Splits a line at single separator bytes; every separator separates.
class FieldSplitter {
 public:
  FieldSplitter(std::string_view line, char sep) : rest_(line), sep_(sep) {}
  std::optional<std::string_view> next() {
    if (done_) return std::nullopt;
    const std::size_t at = rest_.find(sep_);
    if (at == std::string_view::npos) {
      done_ = true;
      return rest_;
    }
    std::string_view field = rest_.substr(0, at);
    rest_.remove_prefix(at + 1);
    return field;
  }
  // The fields not yet taken, still joined by the separator; nullopt when none is left.
  std::optional<std::string_view> remainder() const {
    if (done_) return std::nullopt;
    return rest_;
  }
  char separator() const { return sep_; }

 private:
  std::string_view rest_;
  char sep_;
  bool done_ = false;
};

// Copies texts into large blocks owned by a dictionary, so that views stay valid.
class TextArena {
 public:
  explicit TextArena(std::vector<std::unique_ptr<char[]>>& blocks) : blocks_(blocks) {}
  std::string_view copy(std::string_view text);
  // Copies the fields of a remainder joined with "," whatever the separator was.
  std::string_view copy_joined(std::string_view remainder, char sep);

 private:
  char* take(std::size_t n);
  std::vector<std::unique_ptr<char[]>>& blocks_;
  char* cur_ = nullptr;
  std::size_t left_ = 0;
};

// One lexicon record from the fields of a line: surface, left id, right id,
// cost, then the remaining fields joined with "," as the feature.
Result<LexiconEntry> parse_lexicon_record(TextArena& arena, FieldSplitter& fields);

// Builds a complete dictionary from the four source texts.
Result<Dictionary> build_dictionary_from_sources(std::string_view lexicon, std::string_view matrix,
                                                 std::string_view char_def, std::string_view unk_def);

// Reads the four files (lexicon, matrix.def, char.def, unk.def, in this order) and builds.
Result<Dictionary> load_mecab_sources(const char* lexicon_path, const char* matrix_path, const char* char_def_path,
                                      const char* unk_def_path);

// The combined TAB-separated text dictionary ("entry" and "matrix" lines).
Result<Dictionary> build_dictionary_from_text(std::string_view text);
Result<Dictionary> load_text_dictionary(const char* path);

}  // namespace japanese_analyser
