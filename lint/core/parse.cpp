#include "lint/core/parse.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "lint/shared/heading_numbers.hpp"
#include "lint/core/align.hpp"
#include "platform/log/log.hpp"
#include "platform/lru/concurrent_lru.hpp"
#include "platform/memory/memory.hpp"

namespace lint_core::parse {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kLaneAStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kLaneBStart = 0x84222325cbf29ce4ULL;

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipround(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct DigestKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

const DigestKey& digest_key() {
  static const DigestKey key = [] {
    std::random_device rd;
    auto word = [&rd] { return (static_cast<std::uint64_t>(rd()) << 32) ^ rd(); };
    return DigestKey{word(), word()};
  }();
  return key;
}

struct BlockKey {
  TextFingerprint fingerprint;
  std::uint8_t mask;
  Language language;
  // Only a mixed run's text of the other language is parsed differently (lines
  // without tokens), so that, not the run's mixedness, is part of the key.
  bool lines_only;
  // The tokenizer's implementation name and settings, as a number (blocks
  // carry tokens).
  std::uint32_t tokenizer;
  friend bool operator==(const BlockKey&, const BlockKey&) = default;
};

struct BlockKeyHash {
  std::size_t operator()(const BlockKey& k) const noexcept {
    std::size_t h = TextFingerprintHash{}(k.fingerprint);
    h ^= (static_cast<std::size_t>(k.mask) << 1) ^ (static_cast<std::size_t>(k.language) << 4) ^
         (static_cast<std::size_t>(k.lines_only) << 6);
    return h ^ (static_cast<std::size_t>(k.tokenizer) * 0x9e3779b97f4a7c15ULL);
  }
};

struct BlockEntry {
  TextDigest digest;
  std::shared_ptr<const Block> block;
};

// Sharded: concurrent checks parsing different texts rarely meet on one lock,
// and a lock is held only around a lookup or a store.
using BlockCache = platform::ConcurrentLruCache<BlockKey, BlockEntry, BlockKeyHash>;
constexpr std::size_t kBlockCacheShards = 64;

constexpr std::string_view kParseTarget = "vorn_lint_core::parse";
// Where a stretch of a long line left unchecked is reported (on by default,
// unlike the framework's own targets).
constexpr std::string_view kLongLineTarget = "lint::long_lines";

// What a cache entry holds beside its block: its key and the bookkeeping around it.
constexpr std::size_t kEntryBytes = sizeof(BlockKey) + sizeof(BlockEntry) + 64;

// Estimated heap bytes of a block: its lines, their texts and their tokens,
// counting the texts and features a token shares with others as its own.
std::size_t estimated_block_bytes(const Block& block) {
  std::size_t bytes = sizeof(Block) + 16 + block.lines.capacity() * sizeof(Line);
  for (const Line& line : block.lines) {
    bytes += estimated_bytes(line.text) - sizeof(std::string);
    bytes += estimated_bytes(line.tokens) - sizeof(std::vector<Token>);
  }
  return bytes;
}

BlockCache& block_cache() {
  static BlockCache cache(kBlockCacheEntries, kBlockCacheBytes, kBlockCacheShards);
  return cache;
}

}  // namespace

TextFingerprint fingerprint(std::string_view text) {
  std::uint64_t a = kLaneAStart;
  std::uint64_t b = kLaneBStart;
  for (char ch : text) {
    std::uint64_t byte = static_cast<unsigned char>(ch);
    a = (a ^ byte) * kFnvPrime;
    b = (b ^ (byte * 2)) * kFnvPrime;
  }
  return TextFingerprint{a, b, text.size()};
}

TextDigest siphash(std::string_view text, std::uint64_t k0, std::uint64_t k1, SipRounds rounds, bool wide) {
  std::uint64_t v0 = 0x736f6d6570736575ULL ^ k0;
  std::uint64_t v1 = 0x646f72616e646f6dULL ^ k1;
  std::uint64_t v2 = 0x6c7967656e657261ULL ^ k0;
  std::uint64_t v3 = 0x7465646279746573ULL ^ k1;
  if (wide) v1 ^= 0xee;
  auto compress = [&](std::uint64_t m) {
    v3 ^= m;
    for (int r = 0; r < rounds.c; ++r) sipround(v0, v1, v2, v3);
    v0 ^= m;
  };
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  const std::size_t whole = n - (n % 8);
  for (std::size_t i = 0; i < whole; i += 8) compress(load_le64(p + i));
  std::uint64_t last = static_cast<std::uint64_t>(n) << 56;
  for (std::size_t i = 0; i < n % 8; ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  compress(last);
  v2 ^= wide ? 0xee : 0xff;
  for (int r = 0; r < rounds.d; ++r) sipround(v0, v1, v2, v3);
  TextDigest out;
  out.lo = v0 ^ v1 ^ v2 ^ v3;
  if (!wide) return out;
  v1 ^= 0xdd;
  for (int r = 0; r < rounds.d; ++r) sipround(v0, v1, v2, v3);
  out.hi = v0 ^ v1 ^ v2 ^ v3;
  return out;
}

TextDigest siphash128(std::string_view text, std::uint64_t k0, std::uint64_t k1) {
  return siphash(text, k0, k1, SipRounds{2, 4}, true);
}

TextDigest digest(std::string_view text) {
  const DigestKey& key = digest_key();
  return siphash128(text, key.k0, key.k1);
}

TextIdentity identify(std::string_view text) { return TextIdentity{fingerprint(text), digest(text)}; }

std::vector<TextIdentity> identify_all(std::span<const std::string> texts) {
  std::vector<TextIdentity> out;
  out.reserve(texts.size());
  for (const std::string& text : texts) out.push_back(identify(text));
  return out;
}

bool small_enough_to_keep(std::span<const TextIdentity> identities) {
  if (identities.size() > kBlockCacheEntries) return false;
  std::size_t bytes = 0;
  for (const TextIdentity& identity : identities) {
    bytes += identity.fingerprint.length;
    if (bytes > kKeptTextBytes) return false;
  }
  return true;
}

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::size_t end = lf;
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

namespace {

// The byte length of the sentence-end mark or of the space or comma ending at
// `at` (exclusive), or 0.
std::size_t sentence_end_before(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  const char c = text[at - 1];
  if (c == '!' || c == '?') return 1;
  if (c == '.' && at < text.size() && (text[at] == ' ' || text[at] == '\t')) return 1;
  if (at >= 3) {
    const std::string_view mark = text.substr(at - 3, 3);
    if (mark == "\u3002" || mark == "\uFF0E" || mark == "\uFF01" || mark == "\uFF1F") return 3;
  }
  return 0;
}

std::size_t word_break_before(std::string_view text, std::size_t at) {
  if (at == 0) return 0;
  const char c = text[at - 1];
  if (c == ' ' || c == '\t' || c == ',' || c == ';') return 1;
  if (at >= 3) {
    const std::string_view mark = text.substr(at - 3, 3);
    if (mark == "\u3001" || mark == "\uFF0C" || mark == "\uFF1B") return 3;
  }
  return 0;
}

// The length of the closing bracket or quotation mark starting at `at`, or 0.
std::size_t closing_mark_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const char c = text[at];
  if (c == ')' || c == ']' || c == '"' || c == '\'') return 1;
  if (at + 3 > text.size()) return 0;
  static constexpr std::string_view kClosing[] = {"\u300D", "\u300F", "\uFF09", "\u3011", "\u3015",
                                                  "\u3009", "\u300B", "\u201D", "\u2019", "\uFF3D"};
  const std::string_view mark = text.substr(at, 3);
  for (std::string_view closing : kClosing) {
    if (mark == closing) return 3;
  }
  return 0;
}

// The last place in text[from, to) after which a piece may end (a sentence
// end with its closing marks, failing that a space or comma), or 0.
std::size_t last_cut(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t at = to; at > from; --at) {
    if (sentence_end_before(text, at) == 0) continue;
    std::size_t end = at;
    while (true) {
      const std::size_t mark = closing_mark_at(text, end);
      if (mark == 0 || end + mark > to) break;
      end += mark;
    }
    return end;
  }
  for (std::size_t at = to; at > from; --at) {
    if (word_break_before(text, at) != 0) return at;
  }
  return 0;
}

// The first place after `from` after which a piece may end, or the text's end.
std::size_t next_cut(std::string_view text, std::size_t from) {
  for (std::size_t at = from + 1; at < text.size(); ++at) {
    if (sentence_end_before(text, at) != 0 || word_break_before(text, at) != 0) return at;
  }
  return text.size();
}

}  // namespace

namespace {

// cut_line, also for a line a part of a long check begins or ends within
// (`always_cut`: cut even when not longer than kLongestWholeLine), stopping
// at the first cut at or past `stop_at` (the rest of the line is left out).
std::vector<LinePart> cut_line(std::string_view line, bool always_cut, std::size_t stop_at) {
  if (!always_cut && line.size() <= kLongestWholeLine) return {LinePart{line, true}};
  std::vector<LinePart> parts;
  std::size_t start = 0;
  while (line.size() - start > kLongestPiece) {
    if (start >= stop_at) return parts;
    const std::size_t cut = last_cut(line, start, start + kLongestPiece);
    if (cut > start) {
      parts.push_back(LinePart{line.substr(start, cut - start), true});
      start = cut;
      continue;
    }
    // No place to cut within reach: unchecked up to the next one (joined to
    // an unchecked stretch just before).
    std::size_t from = start;
    if (!parts.empty() && !parts.back().checked) {
      from = static_cast<std::size_t>(parts.back().text.data() - line.data());
      parts.pop_back();
    }
    start = next_cut(line, start + kLongestPiece);
    parts.push_back(LinePart{line.substr(from, start - from), false});
  }
  if (start < line.size()) parts.push_back(LinePart{line.substr(start), true});
  return parts;
}

}  // namespace

std::vector<LinePart> cut_line(std::string_view line) {
  return cut_line(line, false, std::string_view::npos);
}

namespace {

// Whether a mixed run's text of the other language, whose block holds lines without tokens.
bool lines_only(std::uint8_t mask, Language language, bool mixed) {
  return mixed && mask != 0 && (mask & language_bit(language)) == 0;
}

// `from`: where `text` starts in its whole text (a part of a long check;
// its line number is for the log); `starts_mid_line` / `ends_mid_line`:
// `text` is a part of a long check that begins / ends at a cut within a long line.
LintResult<std::shared_ptr<const Block>> build_block(std::string_view text, std::uint8_t mask, Tokenizer& tokenizer,
                                                     Language language, bool mixed, const CancelCheck& cancel,
                                                     const PartStart& from = {}, bool starts_mid_line = false,
                                                     bool ends_mid_line = false) {
  const std::size_t first_line = from.line;
  const platform::memory::Meter meter;
  auto block = std::make_shared<Block>();
  block->language = mask;
  block->char_start = from.char_start;
  std::vector<std::string_view> lines = split_lines(text);
  block->lines.reserve(lines.size());
  const bool no_tokens = lines_only(mask, language, mixed);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const bool continued = index == 0 && starts_mid_line;
    const bool continues = index + 1 == lines.size() && ends_mid_line;
    const std::vector<LinePart> parts = cut_line(lines[index], continued || continues, std::string_view::npos);
    for (std::size_t p = 0; p < parts.size(); ++p) {
      const bool last = p + 1 == parts.size() && !continues;
      if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
      const std::string_view piece = parts[p].text;
      if (!parts[p].checked) {
        // Left unchecked: the line before this stretch carries its characters.
        if (!no_tokens) {
          platform::log::warn(kLongLineTarget,
                              "a long line has a stretch with no place to cut it; the stretch is not checked",
                              {platform::log::uint("line", first_line + index),
                               platform::log::uint("bytes", piece.size())});
        }
        if (block->lines.empty() || p == 0) {
          Line& before = block->lines.emplace_back();
          before.text_start = from.byte + static_cast<std::size_t>(piece.data() - text.data());
          before.chars_after = 0;
        }
        block->lines.back().chars_after += char_count(piece) + (last ? 1 : 0);
        continue;
      }
      Line& line = block->lines.emplace_back();
      line.text.assign(piece);
      line.text_start = from.byte + static_cast<std::size_t>(piece.data() - text.data());
      if (!last) line.chars_after = 0;
      if (no_tokens) continue;
      auto tokens = tokenizer.tokenize_cached(piece);
      if (!tokens.ok()) return platform::Failure(LintError::tokenization_failed(std::move(tokens).error()));
      line.tokens = std::move(tokens).value();
      if (language == Language::Ja && p == 0 && !continued) {
        line.heading_number = heading_numbers::find_heading_number(piece);
      }
    }
  }
  // What the allocator counted for the block: its own lines and tokens, and
  // the words' texts and features only where this block was the first to
  // need them (the estimate counts them for every token that shares them).
  const std::optional<std::uint64_t> measured = meter.bytes();
  block->bytes = measured ? static_cast<std::size_t>(*measured) : estimated_block_bytes(*block);
  return std::shared_ptr<const Block>(std::move(block));
}

}  // namespace

LintResult<BlockPart> parse_part(std::string_view text, std::size_t index, const PartStart& start, std::uint8_t mask,
                                 Tokenizer& tokenizer, Language language, bool mixed, const CancelCheck& cancel) {
  const std::size_t from = start.byte;
  if (from == 0 && platform::log::enabled(platform::log::Level::Debug, kParseTarget)) {
    platform::log::debug(kParseTarget, "parsing text", {platform::log::uint("index", index)});
  }
  const bool starts_mid_line = from > 0 && text[from - 1] != '\n';
  std::size_t end = text.size();
  bool ends_mid_line = false;
  if (text.size() - from > kPartBytes) {
    // Whole lines up to the one holding the mark, or up to a long line
    // holding it; a part that starts with such a line ends at the first of
    // its cuts past the mark.
    const std::size_t mark = from + kPartBytes;
    const std::size_t lf = text.find('\n', mark);
    const std::size_t after_line = lf == std::string_view::npos ? text.size() : lf + 1;
    const std::size_t before = text.rfind('\n', mark - 1);
    const std::size_t line_start = before == std::string_view::npos || before < from ? from : before + 1;
    std::size_t line_end = lf == std::string_view::npos ? text.size() : lf;
    if (line_end > line_start && text[line_end - 1] == '\r' && lf != std::string_view::npos) --line_end;
    if (line_end - line_start <= kLongestWholeLine) {
      end = after_line;
    } else if (line_start > from) {
      end = line_start;
    } else {
      end = after_line;
      std::size_t at = from;
      for (const LinePart& piece : cut_line(text.substr(from, line_end - from), true, kPartBytes)) {
        at += piece.text.size();
      }
      if (at < line_end) {
        end = at;
        ends_mid_line = true;
      }
    }
  }
  const std::string_view part = text.substr(from, end - from);
  auto built = build_block(part, mask, tokenizer, language, mixed, cancel, start, starts_mid_line, ends_mid_line);
  if (!built.ok()) return platform::Failure(std::move(built).error());
  std::shared_ptr<const Block> block = std::move(built).value();
  PartStart next{end, start.line + static_cast<std::size_t>(std::count(part.begin(), part.end(), '\n')),
                 start.char_start};
  for (const Line& line : block->lines) next.char_start = next_line_offset(line, next.char_start);
  return BlockPart{std::move(block), next};
}

CacheStats block_cache_stats() {
  const BlockCache& cache = block_cache();
  return CacheStats{cache.size(), cache.bytes(), cache.capacity(), cache.byte_capacity()};
}

void reset_block_cache(std::size_t entries, std::size_t bytes) { block_cache().reset(entries, bytes); }

LintResult<Document> parse_blocks(std::span<const std::string> texts, std::span<const std::uint8_t> masks,
                                  Tokenizer& tokenizer, Language language, bool mixed, const CancelCheck& cancel) {
  const std::size_t count = std::min(texts.size(), masks.size());
  const std::vector<TextIdentity> identities = identify_all(texts.first(count));
  return parse_blocks(texts, identities, masks, tokenizer, language, mixed, cancel);
}

LintResult<Document> parse_blocks(std::span<const std::string> texts, std::span<const TextIdentity> identities,
                                  std::span<const std::uint8_t> masks, Tokenizer& tokenizer, Language language,
                                  bool mixed, const CancelCheck& cancel, const PreviousParse& previous) {
  const std::size_t count = std::min({texts.size(), masks.size(), identities.size()});
  const std::size_t before = std::min({previous.blocks.size(), previous.identities.size(), previous.masks.size()});
  const std::vector<std::size_t> unchanged = match_ends(before, count, [&](std::size_t i, std::size_t j) {
    return previous.identities[i] == identities[j] && previous.masks[i] == masks[j] &&
           lines_only(previous.masks[i], language, previous.mixed) == lines_only(masks[j], language, mixed);
  });
  Document document;
  document.blocks.reserve(count);
  const std::uint32_t tokenizer_id = tokenizer.cache_identity();
  BlockCache& cache = block_cache();
  const bool debug = platform::log::enabled(platform::log::Level::Debug, kParseTarget);
  for (std::size_t i = 0; i < count; ++i) {
    if (cancel.is_cancelled()) return platform::Failure(LintError::cancelled());
    if (unchanged[i] != kUnmatched) {
      document.blocks.push_back(previous.blocks[unchanged[i]]);
      continue;
    }
    std::string_view text = texts[i];
    const TextIdentity& identity = identities[i];
    BlockKey key{identity.fingerprint, masks[i], language, lines_only(masks[i], language, mixed), tokenizer_id};
    std::shared_ptr<const Block> cached;
    cache.read(key, [&](const BlockEntry& hit) {
      if (hit.digest == identity.digest) cached = hit.block;
    });
    if (cached) {
      document.blocks.push_back(std::move(cached));
      continue;
    }
    if (debug) platform::log::debug(kParseTarget, "parsing text", {platform::log::uint("index", i)});
    auto built = BlockCache::make_value([&] { return build_block(text, masks[i], tokenizer, language, mixed, cancel); });
    if (!built.ok()) return platform::Failure(std::move(built).error());
    std::shared_ptr<const Block> block = std::move(built).value();
    // A block larger than the whole cache is used by this check only.
    const std::size_t bytes = block->bytes + kEntryBytes;
    if (bytes <= cache.byte_capacity()) cache.put(key, BlockEntry{identity.digest, block}, bytes);
    document.blocks.push_back(std::move(block));
  }
  return document;
}

}  // namespace lint_core::parse
