/*
 * Turns texts into blocks of lines and tokens, reusing earlier work where it can. parse_blocks
 * takes a block from the caller's previous parse if the text is matched there, then from a
 * process-wide cache, and only then splits and tokenizes the text. A text is known by an unkeyed
 * fingerprint, which is part of the cache key, and by a keyed digest, which must agree as well
 * before a cached block is used. Blocks are shared through pointers to const, so a document, the
 * cache and a later parse can hold the same one.
 */
#include "lint/vorn-lint-core/parse.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>

#include "lint/shared/matcher.hpp"
#include "lint/vorn-lint-core/align.hpp"
#include "platform/log/log.hpp"
#include "platform/lru/concurrent_lru.hpp"

namespace vorn_lint_core::parse {

namespace {

constexpr std::uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr std::uint64_t kLaneAStart = 0xcbf29ce484222325ULL;
constexpr std::uint64_t kLaneBStart = 0x84222325cbf29ce4ULL;

// b must lie between 1 and 63: at 0 the right shift would be by 64, which is undefined for a
// 64-bit value.
inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

inline void sipround(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
  v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
  v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
  v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
}

// Shifts the bytes in from p[7] down to p[0], so the result does not depend on the host's byte
// order and p needs no alignment. Bytes 01 02 followed by six zeros give 0x0201.
inline std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct DigestKey {
  std::uint64_t k0;
  std::uint64_t k1;
};

// The key is drawn on first use and stays the same until the process ends. Digests can therefore
// be compared within one process, but not stored and compared in another.
const DigestKey& digest_key() {
  static const DigestKey key = [] {
    std::random_device rd;
    auto word = [&rd] { return (static_cast<std::uint64_t>(rd()) << 32) ^ rd(); };
    return DigestKey{word(), word()};
  }();
  return key;
}

// Holds what the block depends on besides the text itself. Two different texts could still share a
// fingerprint, which is why the entry carries a digest too.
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
    // The shifts move the small fields to different low bits. An overlap costs only a hash
    // collision, since operator== compares the fields themselves.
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

// Estimated bytes one cache entry holds: its key, the block with its lines,
// their texts and their tokens, and the bookkeeping around them.
std::size_t entry_bytes(const Block& block) {
  std::size_t bytes = sizeof(BlockKey) + sizeof(BlockEntry) + sizeof(Block) + 16 + block.lines.capacity() * sizeof(Line);
  for (const Line& line : block.lines) {
    // estimated_bytes counts the string or vector object too, but sizeof(Line) above has already
    // covered it, so that part is taken off again.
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

// Two FNV-1a style lanes run over the same bytes from different starts, and the second doubles
// each byte before mixing it in. An empty text gives the two start values and length 0.
TextFingerprint fingerprint(std::string_view text) {
  std::uint64_t a = kLaneAStart;
  std::uint64_t b = kLaneBStart;
  for (char ch : text) {
    // Without the cast to unsigned char, a byte above 0x7f could be negative and would set the
    // upper 56 bits as well.
    std::uint64_t byte = static_cast<unsigned char>(ch);
    a = (a ^ byte) * kFnvPrime;
    b = (b ^ (byte * 2)) * kFnvPrime;
  }
  return TextFingerprint{a, b, text.size()};
}

// SipHash with the round counts as parameters: rounds.c for each 8-byte word and rounds.d at the
// end. Without wide only out.lo is computed, and out.hi stays as TextDigest initialises it.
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
  // The last word holds the length modulo 256 in its top byte and the 0 to 7 leftover bytes below.
  // For n = 11, whole is 8 and bytes 8 to 10 fill the low three places. A length divisible by 8
  // still gets this word.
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

// Adds up the lengths stored in the fingerprints, so the texts are not needed, and stops at the
// first excess. A total exactly at a limit still passes.
bool small_enough_to_keep(std::span<const TextIdentity> identities) {
  if (identities.size() > kBlockCacheEntries) return false;
  std::size_t bytes = 0;
  for (const TextIdentity& identity : identities) {
    bytes += identity.fingerprint.length;
    if (bytes > kKeptTextBytes) return false;
  }
  return true;
}

// A final line break opens no further line: "a\r\nb\n" gives "a" and "b", "\n" gives one empty
// line, and an empty text gives none. A '\r' that ends the text without a '\n' stays in its line.
// The views point into text, which must outlive them.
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
    // The end > start test keeps the look back inside the current line; on an empty first line,
    // text[end - 1] would lie before the text.
    if (end > start && text[end - 1] == '\r') --end;
    lines.push_back(text.substr(start, end - start));
    start = lf + 1;
  }
  return lines;
}

namespace {

// Whether a mixed run's text of the other language, whose block holds lines without tokens.
bool lines_only(std::uint8_t mask, Language language, bool mixed) {
  // A mask of 0 does not count as the other language. In a mixed Japanese run, a text with only
  // the English bit gives true, while one with both bits or none is tokenized.
  return mixed && mask != 0 && (mask & language_bit(language)) == 0;
}

LintResult<std::shared_ptr<const Block>> build_block(std::string_view text, std::uint8_t mask, Tokenizer& tokenizer,
                                                     Language language, bool mixed, const CancelCheck& cancel) {
  auto block = std::make_shared<Block>();
  block->language = mask;
  std::vector<std::string_view> lines = split_lines(text);
  block->lines.reserve(lines.size());
  const bool no_tokens = lines_only(mask, language, mixed);
  for (std::string_view piece : lines) {
    // Returning here or on a tokenizer error drops the partial block, so an incomplete one never
    // reaches the cache.
    if (cancel.is_cancelled()) return Err(LintError::cancelled());
    Line& line = block->lines.emplace_back();
    line.text.assign(piece);
    if (no_tokens) continue;
    TokenizeResult tokens = tokenizer.tokenize_cached(piece);
    if (!tokens.ok()) return Err(LintError::tokenization_failed(std::move(tokens).error()));
    line.tokens = std::move(tokens).value();
    if (language == Language::Ja) line.heading_number = matcher::find_heading_number(piece);
  }
  return std::shared_ptr<const Block>(std::move(block));
}

}  // namespace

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

// The shortest of the three spans sets how many texts are parsed. previous must come from the same
// language and an equal tokenizer, as neither is compared when its blocks are reused.
LintResult<Document> parse_blocks(std::span<const std::string> texts, std::span<const TextIdentity> identities,
                                  std::span<const std::uint8_t> masks, Tokenizer& tokenizer, Language language,
                                  bool mixed, const CancelCheck& cancel, const PreviousParse& previous) {
  const std::size_t count = std::min({texts.size(), masks.size(), identities.size()});
  const std::size_t before = std::min({previous.blocks.size(), previous.identities.size(), previous.masks.size()});
  // i is a position in the previous parse, j one in this parse. Comparing lines_only instead of
  // mixed lets a block be reused when the run's mixedness changed but the block's contents would
  // not.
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
    if (cancel.is_cancelled()) return Err(LintError::cancelled());
    if (unchanged[i] != kUnmatched) {
      document.blocks.push_back(previous.blocks[unchanged[i]]);
      continue;
    }
    std::string_view text = texts[i];
    const TextIdentity& identity = identities[i];
    BlockKey key{identity.fingerprint, masks[i], language, lines_only(masks[i], language, mixed), tokenizer_id};
    std::shared_ptr<const Block> cached;
    // Copying the shared_ptr keeps the block alive even if the cache drops the entry later. A
    // differing digest leaves cached empty, so the text is parsed as on a miss.
    cache.read(key, [&](const BlockEntry& hit) {
      if (hit.digest == identity.digest) cached = hit.block;
    });
    if (cached) {
      document.blocks.push_back(std::move(cached));
      continue;
    }
    if (debug) platform::log::debug(kParseTarget, "parsing text", {platform::log::uint("index", i)});
    auto built = build_block(text, masks[i], tokenizer, language, mixed, cancel);
    if (!built.ok()) return Err(std::move(built).error());
    std::shared_ptr<const Block> block = std::move(built).value();
    // A block larger than the whole cache is used by this check only.
    const std::size_t bytes = entry_bytes(*block);
    if (bytes <= cache.byte_capacity()) cache.put(key, BlockEntry{identity.digest, block}, bytes);
    document.blocks.push_back(std::move(block));
  }
  return document;
}

}  // namespace vorn_lint_core::parse
