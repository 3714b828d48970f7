// Parsing checked texts into blocks of lines of tokens, through the
// process-wide parsed-block cache; text fingerprints and digests.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/cancel.hpp"
#include "lint/core/lint.hpp"
#include "lint/core/tokenizer.hpp"

namespace lint_core::parse {

// Two FNV-style 64-bit lanes and the byte length of a text. Keys the language
// cache, the block cache and a linter's remembered check.
struct TextFingerprint {
  std::uint64_t lane_a = 0;
  std::uint64_t lane_b = 0;
  std::uint64_t length = 0;
  friend bool operator==(const TextFingerprint&, const TextFingerprint&) = default;
};
TextFingerprint fingerprint(std::string_view text);

struct TextFingerprintHash {
  std::size_t operator()(const TextFingerprint& f) const noexcept {
    return static_cast<std::size_t>(f.lane_a ^ (f.lane_b * 0x9e3779b97f4a7c15ULL) ^ (f.length << 1));
  }
};

// A keyed 128-bit digest (SipHash-2-4 under a per-process random key). Caches
// keyed by a fingerprint compare it on a hit, so a fingerprint collision never
// hands one text another text's result.
struct TextDigest {
  std::uint64_t lo = 0;
  std::uint64_t hi = 0;
  friend bool operator==(const TextDigest&, const TextDigest&) = default;
};
TextDigest digest(std::string_view text);
// SipHash-c-d under an explicit key (k0, k1 little-endian halves): c rounds
// per message word, d finalisation rounds; 128-bit output when `wide`, else
// 64-bit output in `lo` (`hi` 0).
struct SipRounds {
  int c = 2;
  int d = 4;
};
TextDigest siphash(std::string_view text, std::uint64_t k0, std::uint64_t k1, SipRounds rounds, bool wide);
// SipHash-2-4 with 128-bit output.
TextDigest siphash128(std::string_view text, std::uint64_t k0, std::uint64_t k1);

// Both hashes of one text, computed once per check and handed down.
struct TextIdentity {
  TextFingerprint fingerprint;
  TextDigest digest;
  friend bool operator==(const TextIdentity&, const TextIdentity&) = default;
};
TextIdentity identify(std::string_view text);
// The identities of a kept run's texts, held once by the engine and the
// stores that keep the same run.
using SharedIdentities = std::shared_ptr<const std::vector<TextIdentity>>;
std::vector<TextIdentity> identify_all(std::span<const std::string> texts);

// Splits a text into lines: cut after every LF, drop the LF and a CR directly
// before it; a final piece without LF is a line only when not empty.
std::vector<std::string_view> split_lines(std::string_view text);

// A line longer than kLongestWholeLine bytes (far beyond any real paragraph)
// is checked in pieces of at most kLongestPiece bytes, each a Line whose
// findings keep their places in the whole line: cut after the last sentence
// end (。．！？!? or a '.' before a space, with the closing brackets after it)
// in reach, failing that after the last space or comma (、，,；;). A stretch
// of kLongestPiece bytes without either is left unchecked up to the next
// place to cut (it gets no findings, and a warning is logged), so that no
// line costs more than one piece's worth of work at a time.
inline constexpr std::size_t kLongestWholeLine = std::size_t{16} << 10;
inline constexpr std::size_t kLongestPiece = std::size_t{4} << 10;

// One part of a line cut for checking: its text and whether it is checked.
struct LinePart {
  std::string_view text;
  bool checked = true;
};
// The parts of one line: the line itself when it is not longer than
// kLongestWholeLine, otherwise its pieces and unchecked stretches in order.
std::vector<LinePart> cut_line(std::string_view line);

// The parsed-block cache holds at most this many blocks, and blocks of at
// most this many bytes together (as the allocator measured them). An idle
// service keeps what it holds, beside what the idle linters keep (their own
// budget), so it is small: the next edit of a document is answered from the
// blocks its linter kept, and the cache serves a text met again by another
// linter (a few hundred kilobytes of text's worth of blocks).
inline constexpr std::size_t kBlockCacheEntries = 65536;
inline constexpr std::size_t kBlockCacheBytes = std::size_t{4} << 20;

// Whether a check over texts of these identities is small enough for a linter
// to keep its texts, blocks and summaries for the next check (a larger one
// would hold more than the block cache keeps): at most kBlockCacheEntries
// texts of at most kKeptTextBytes bytes together.
inline constexpr std::size_t kKeptTextBytes = std::size_t{4} << 20;
bool small_enough_to_keep(std::span<const TextIdentity> identities);

// An earlier parse to take unchanged blocks from: its texts' identities and
// masks, whether its run was mixed, and its blocks (all of one length).
struct PreviousParse {
  std::span<const TextIdentity> identities;
  std::span<const std::uint8_t> masks;
  bool mixed = false;
  std::span<const std::shared_ptr<const Block>> blocks;
};

// Parses `texts` (paired with `masks`; only the shorter length is processed)
// into one block per text. Japanese stores also mark leading heading numbers.
// In a mixed run, a text whose non-zero mask lacks the store's language bit
// gets a lines-only block (no tokens). Fails with TokenizationFailed, or with
// Cancelled when `cancel` answers yes before a text or a line (a text cut
// short is not cached). With debug logging on for this target, each text that
// has to be parsed is logged ("parsing text" index=...).
LintResult<Document> parse_blocks(std::span<const std::string> texts, std::span<const std::uint8_t> masks,
                                  Tokenizer& tokenizer, Language language, bool mixed,
                                  const CancelCheck& cancel = NeverCancelled{});
// The same with the texts' identities already computed (one per text); a
// text equal to the one in the same place of `previous`, counted from the
// start or from the end, takes that parse's block without a cache lookup.
LintResult<Document> parse_blocks(std::span<const std::string> texts, std::span<const TextIdentity> identities,
                                  std::span<const std::uint8_t> masks, Tokenizer& tokenizer, Language language,
                                  bool mixed, const CancelCheck& cancel = NeverCancelled{},
                                  const PreviousParse& previous = {});

// A long check is parsed and checked a part at a time (see LintStore::run):
// the whole lines of a text from a given byte on that reach kPartBytes
// (all the rest when fewer are left).
inline constexpr std::size_t kPartBytes = std::size_t{1} << 20;
// Where a part starts in its text.
struct PartStart {
  std::size_t byte = 0;        // the byte of the text
  std::size_t line = 0;        // the number of the text's lines before it
  std::uint64_t char_start = 0;  // the characters of the block text before it
};
struct BlockPart {
  std::shared_ptr<const Block> block;
  PartStart next;  // where the next part starts (byte: the text's size after the last)
};
// The part of `text` (the `index`th) starting at `from` (where the part
// before ended), parsed as parse_blocks parses a whole text, its block's
// char_start and its lines' text_start counted from the text's start;
// nothing is cached.
LintResult<BlockPart> parse_part(std::string_view text, std::size_t index, const PartStart& from, std::uint8_t mask,
                                 Tokenizer& tokenizer, Language language, bool mixed,
                                 const CancelCheck& cancel = NeverCancelled{});

CacheStats block_cache_stats();
// Empties the parsed-block cache and gives it new bounds (tests use small ones).
void reset_block_cache(std::size_t entries = kBlockCacheEntries, std::size_t bytes = kBlockCacheBytes);

}  // namespace lint_core::parse
