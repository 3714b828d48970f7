#include "lint/tokenizer/lattice/japanese_tokenizer.hpp"

#include "platform/memory/memory.hpp"
#include "platform/text/debug.hpp"
#include "platform/text/utf8.hpp"
#include "platform/text/utf8_check.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

namespace tokenizer_lattice {

namespace {

// TAB, LF, FF, CR and space.
constexpr std::uint64_t kAsciiSpaces = (1ull << '\t') | (1ull << '\n') | (1ull << '\f') | (1ull << '\r') | (1ull << ' ');
bool is_ascii_space(unsigned char c) { return c <= ' ' && ((kAsciiSpaces >> c) & 1) != 0; }

bool has_ascii_space(std::string_view s) {
  for (unsigned char c : s) {
    if (is_ascii_space(c)) return true;
  }
  return false;
}

std::size_t utf8_length(unsigned char b) {
  if (b < 0x80) return 1;
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

std::string last_native_error() { return platform::text::lossy_utf8_per_byte(native_last_error()); }

std::string digest_of(std::span<const unsigned char> bytes) {
  // Two FNV-style lanes over 8-byte words, plus the length.
  std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
  std::size_t i = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + i, 8);
    a = (a ^ w) * 0x100000001b3ull;
    b = (b ^ (w >> 7 | w << 57)) * 0x9E3779B97F4A7C15ull;
  }
  for (; i < bytes.size(); ++i) {
    a = (a ^ bytes[i]) * 0x100000001b3ull;
    b = (b ^ bytes[i]) * 0x9E3779B97F4A7C15ull;
  }
  char out[64];
  std::snprintf(out, sizeof out, "%016llx%016llx-%zu", static_cast<unsigned long long>(a),
                static_cast<unsigned long long>(b), bytes.size());
  return out;
}

void append_quoted(std::string& out, std::string_view text) { platform::text::append_debug_quoted(out, text); }

}  // namespace

std::string JapaneseTokenizerError::display() const {
  switch (kind_) {
    case Kind::InvalidDictionary: return "invalid dictionary: " + payload_;
    case Kind::Tokenization: return "tokenization failed: " + payload_;
    case Kind::Io: return "io error: " + payload_;
    case Kind::Nul: return "path contains interior NUL byte";
  }
  return payload_;
}

std::string JapaneseTokenizerError::debug() const {
  std::string out;
  switch (kind_) {
    case Kind::InvalidDictionary: out = "InvalidDictionary("; break;
    case Kind::Tokenization: out = "Tokenization("; break;
    case Kind::Io: out = "Io("; break;
    case Kind::Nul: out = "Nul("; break;
  }
  append_quoted(out, payload_);
  out += ')';
  return out;
}

namespace {

// strip_ascii_whitespace into storage that keeps its capacity between calls.
bool strip_into(std::string_view text, NormalizedText& n) {
  if (!has_ascii_space(text)) return false;
  n.text.clear();
  n.start_map.clear();
  n.end_map.clear();
  n.text.reserve(text.size());
  n.start_map.reserve(text.size() + 1);
  n.end_map.reserve(text.size() + 1);
  n.start_map.push_back(0);
  n.end_map.push_back(0);
  for (std::size_t o = 0; o < text.size();) {
    const auto b = static_cast<unsigned char>(text[o]);
    const std::size_t len = std::min(utf8_length(b), text.size() - o);
    if (len == 1 && is_ascii_space(b)) {
      ++o;
      continue;
    }
    n.start_map.back() = o;
    for (std::size_t k = 1; k <= len; ++k) {
      n.start_map.push_back(o + k);
      n.end_map.push_back(o + k);
    }
    n.text.append(text.substr(o, len));
    o += len;
  }
  return true;
}

}  // namespace

std::optional<NormalizedText> strip_ascii_whitespace(std::string_view text) {
  NormalizedText n;
  if (!strip_into(text, n)) return std::nullopt;
  return n;
}

namespace {

std::shared_ptr<NativeTokenizer> owned_handle(NativeTokenizer* t) {
  return t == nullptr ? nullptr : std::shared_ptr<NativeTokenizer>(t, native_tokenizer_free);
}

}  // namespace

platform::Result<std::unique_ptr<JapaneseTokenizer>, JapaneseTokenizerError> JapaneseTokenizer::from_dictionary_bytes(
    std::span<const unsigned char> bytes) {
  auto handle = owned_handle(native_tokenizer_new_from_bytes(bytes.data(), bytes.size()));
  if (!handle) return platform::Failure{JapaneseTokenizerError::tokenization(last_native_error())};
  return finish(std::move(handle), digest_of(bytes));
}

platform::Result<std::unique_ptr<JapaneseTokenizer>, JapaneseTokenizerError>
JapaneseTokenizer::from_borrowed_dictionary_bytes(std::span<const unsigned char> bytes) {
  // The dictionaries loaded over borrowed bytes, by the bytes' place and
  // length, while some tokenizer still uses them.
  struct Loaded {
    std::weak_ptr<NativeTokenizer> handle;
    std::string digest;
  };
  static std::mutex mutex;
  static std::map<std::pair<const unsigned char*, std::size_t>, Loaded> loaded;
  const std::pair<const unsigned char*, std::size_t> key{bytes.data(), bytes.size()};
  std::shared_ptr<NativeTokenizer> handle;
  std::string digest;
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (auto it = loaded.find(key); it != loaded.end()) {
      handle = it->second.handle.lock();
      digest = it->second.digest;
    }
  }
  if (!handle) {
    // Loaded outside the lock; should two first callers race, each keeps its
    // own and the later one is remembered. The dictionary is every
    // tokenizer's over these bytes, whichever owner's engine first loads it:
    // no owner's.
    const platform::memory::NoOwner shared;
    handle = owned_handle(native_tokenizer_new_from_borrowed_bytes(bytes.data(), bytes.size()));
    if (!handle) return platform::Failure{JapaneseTokenizerError::tokenization(last_native_error())};
    digest = digest_of(bytes);
    std::lock_guard<std::mutex> lock(mutex);
    loaded[key] = Loaded{handle, digest};
  }
  return finish(std::move(handle), std::move(digest));
}

platform::Result<std::unique_ptr<JapaneseTokenizer>, JapaneseTokenizerError> JapaneseTokenizer::finish(
    std::shared_ptr<NativeTokenizer> t, std::string digest) {
  NativeWorker* w = native_worker_new(t.get());
  if (!w) return platform::Failure{JapaneseTokenizerError::tokenization(last_native_error())};
  return std::unique_ptr<JapaneseTokenizer>(new JapaneseTokenizer(std::move(t), w, std::move(digest)));
}

JapaneseTokenizer::~JapaneseTokenizer() {
  // The worker goes first: it reads the dictionary.
  native_worker_free(worker_);
}

// The lasting parts of one word: its nine feature fields and the word its
// tokens share, with its surface (dictionary words only; the same text
// wherever the word is found) and those fields.
struct JapaneseTokenizer::WordParts {
  std::vector<std::string> features;
  std::string surface;
  lint_core::TokenWord word;
};

// Parts by slot, made on first meeting and published once: readers on other
// threads see a slot empty or complete. Parts are never changed or freed, and
// a lexicon lives until the process ends, because tokens in the process-wide
// caches refer to its parts without counting. So the lexicon and its parts
// are no owner's, whichever owner's work first meets a word.
class JapaneseTokenizer::Lexicon {
 public:
  explicit Lexicon(std::size_t slots)
      : size_(slots), slots_(std::make_unique<std::atomic<const WordParts*>[]>(slots)) {}

  // The parts of a slot, or null when none are made yet or the slot lies
  // beyond the dictionary's tables.
  const WordParts* find(std::size_t slot) const {
    return slot < size_ ? slots_[slot].load(std::memory_order_acquire) : nullptr;
  }
  bool holds(std::size_t slot) const { return slot < size_; }

  // Keeps `parts` for the slot unless another tokenizer was first; returns the
  // parts the slot holds.
  const WordParts* publish(std::size_t slot, std::unique_ptr<WordParts> parts) {
    const WordParts* first = nullptr;
    if (slots_[slot].compare_exchange_strong(first, parts.get(), std::memory_order_acq_rel)) return parts.release();
    return first;
  }

  // The one lexicon of a dictionary, by its digest and number of slots.
  static Lexicon& of(std::string_view digest, std::size_t slots) {
    struct Registry {
      std::mutex mutex;
      std::map<std::string, std::unique_ptr<Lexicon>, std::less<>> lexicons;
    };
    const platform::memory::NoOwner kept;
    // Never destroyed: cached tokens may still be read while statics go away.
    static Registry* const registry = new Registry;
    std::string key(digest);
    key += '/';
    key += std::to_string(slots);
    std::lock_guard<std::mutex> lock(registry->mutex);
    std::unique_ptr<Lexicon>& lexicon = registry->lexicons[key];
    if (!lexicon) lexicon = std::make_unique<Lexicon>(slots);
    return *lexicon;
  }

 private:
  std::size_t size_;
  std::unique_ptr<std::atomic<const WordParts*>[]> slots_;
};

namespace {

// The analyser's feature text as exactly nine fields: split at commas, the
// ninth field ending at the next comma, missing fields "*". Ill-formed UTF-8
// gives nine "*".
std::vector<std::string> feature_fields(const char* p, std::uint64_t len) {
  std::string_view text = p ? std::string_view(p, len) : std::string_view();
  if (!platform::text::is_valid_utf8(text)) text = {};
  std::vector<std::string> fields;
  fields.reserve(9);
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = text.find(',', from);
    if (fields.size() == 9) break;
    if (comma == std::string_view::npos) {
      fields.emplace_back(text.substr(from));
      break;
    }
    fields.emplace_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  while (fields.size() < 9) fields.emplace_back("*");
  return fields;
}

}  // namespace

const JapaneseTokenizer::WordParts* JapaneseTokenizer::add_parts(std::uint64_t native_index, std::size_t slot,
                                                                 std::string_view surface,
                                                                 std::shared_ptr<const void>& owner) {
  const bool lasting = lexicon_->holds(slot);
  std::optional<platform::memory::NoOwner> kept;
  if (lasting) kept.emplace();
  auto parts = std::make_unique<WordParts>();
  parts->features = feature_fields(native_worker_token_feature(worker_, native_index),
                                   native_worker_token_feature_len(worker_, native_index));
  parts->surface = surface;
  parts->word.surface = parts->surface;
  parts->word.features = lint_core::Token::Features::lasting(parts->features);
  if (lasting) return lexicon_->publish(slot, std::move(parts));
  // The analyser gives no other ids; parts of one beyond the tables belong to
  // the tokens that use them.
  std::shared_ptr<const WordParts> owned = std::move(parts);
  owner = owned;
  return owned.get();
}

lint_core::TokenizeResult JapaneseTokenizer::tokenize(std::string_view text) {
  if (auto error = lint_core::check_tokenizable(text)) return platform::Failure(std::move(*error));
  lint_core::TokenizeResult result = tokenize_line(text);
  if (text.size() > kScratchKeepBytes) release_scratch();
  return result;
}

void JapaneseTokenizer::release_scratch() {
  span_starts_ = {};
  span_ends_ = {};
  span_word_ids_ = {};
  span_parts_ = {};
  stripped_ = {};
  // A fresh worker holds nothing yet; without one the old worker stays.
  if (NativeWorker* fresh = native_worker_new(tokenizer_.get())) {
    native_worker_free(worker_);
    worker_ = fresh;
  }
}

lint_core::TokenizeResult JapaneseTokenizer::tokenize_line(std::string_view text) {
  using platform::Failure;
  using lint_core::Token;
  using lint_core::TokenizerError;
  const NormalizedText* const stripped = strip_into(text, stripped_) ? &stripped_ : nullptr;
  const std::string_view analysed = stripped ? std::string_view(stripped->text) : text;

  auto fail = [] {
    return Failure{TokenizerError::tokenize_error(JapaneseTokenizerError::tokenization(last_native_error()).display())};
  };
  if (native_worker_tokenize(worker_, analysed.data(), analysed.size()) != 0) return fail();
  if (!lexicon_) {
    const japanese_analyser::Dictionary& d = tokenizer_->dictionary;
    word_count_ = d.word_count();
    lexicon_ = &Lexicon::of(digest_, word_count_ + d.unknown_entries.size());
  }
  const std::uint64_t count = native_worker_token_count(worker_);
  span_starts_.resize(count);
  span_ends_.resize(count);
  span_word_ids_.resize(count);
  const std::uint64_t capacity = std::min({span_starts_.size(), span_ends_.size(), span_word_ids_.size()});
  if (native_worker_token_spans(worker_, span_starts_.data(), span_ends_.data(), span_word_ids_.data(), capacity) < 0) {
    return fail();
  }

  // The parts of every token's word, looked up before they are needed: the
  // lookups are independent, so their cache misses overlap.
  span_parts_.resize(count);
  // Where token t lies in `text` (the analysed text may be without its
  // white space).
  const auto original = [&](std::uint64_t t) {
    return stripped ? std::pair{stripped->start_map[span_starts_[t]], stripped->end_map[span_ends_[t]]}
                    : std::pair{span_starts_[t], span_ends_[t]};
  };
  std::size_t unknown_count = 0;
  std::size_t unknown_bytes = 0;
  for (std::uint64_t t = 0; t < count; ++t) {
    const std::uint32_t w = span_word_ids_[t];
    if (w >> 31) {
      ++unknown_count;
      // The size of the slice the token gets below.
      const auto [s, e] = original(t);
      unknown_bytes += text.substr(s, e - s).size();
    }
    span_parts_[t] = lexicon_->find((w & 0x80000000u) ? word_count_ + (w & 0x7FFFFFFFu) : w);
  }
  // The words of unknown words have the text's own surfaces, made in one
  // piece for the call.
  std::optional<Token::Word::Many> unknown_words;
  if (unknown_count != 0) unknown_words.emplace(unknown_count, unknown_bytes);
  std::size_t unknown_used = 0;

  std::vector<Token> tokens;
  tokens.reserve(count);
  std::uint64_t chars = 0;
  std::uint64_t prev_end = 0;
  for (std::uint64_t t = 0; t < count; ++t) {
    const std::uint64_t analysed_start = span_starts_[t];
    const std::uint64_t analysed_end = span_ends_[t];
    const auto [s, e] = original(t);
    if (s > prev_end) chars += platform::text::char_count(text.substr(prev_end, s - prev_end));
    const std::uint64_t char_start = chars;
    const std::string_view slice = text.substr(s, e - s);
    chars += platform::text::char_count(slice);
    prev_end = e;

    const std::uint32_t w = span_word_ids_[t];
    const bool unknown = (w & 0x80000000u) != 0;
    const std::uint64_t word_id = unknown ? (w & 0x7FFFFFFFu) : w;
    const std::size_t slot = unknown ? word_count_ + word_id : word_id;
    // Empty while the parts are the lexicon's.
    std::shared_ptr<const void> owner;
    const WordParts* parts = span_parts_[t];
    // A word first met earlier in this text has parts by now.
    if (!parts) [[unlikely]] parts = lexicon_->find(slot);
    if (!parts) [[unlikely]] {
      const std::string_view surface =
          unknown ? std::string_view() : analysed.substr(analysed_start, analysed_end - analysed_start);
      parts = add_parts(t, slot, surface, owner);
    }
    // Parts of the lexicon are lasting; those of a word beyond its tables
    // are the tokens' own.
    const Token::Features features =
        owner ? Token::Features::make(parts->features) : Token::Features::lasting(parts->features);

    if (stripped && has_ascii_space(slice)) {
      std::uint64_t run_chars = char_start;
      for (std::size_t i = 0; i < slice.size();) {
        if (is_ascii_space(static_cast<unsigned char>(slice[i]))) {
          ++run_chars;
          ++i;
          continue;
        }
        const std::size_t run_start = i;
        const std::uint64_t run_char_start = run_chars;
        while (i < slice.size() && !is_ascii_space(static_cast<unsigned char>(slice[i]))) {
          run_chars += (static_cast<unsigned char>(slice[i]) & 0xC0) != 0x80;
          ++i;
        }
        Token tok;
        tok.word = Token::make_word(slice.substr(run_start, i - run_start), features);
        tok.word_id = word_id;
        tok.index = tokens.size();
        tok.char_start = run_char_start;
        tok.byte_start = s + run_start;
        tok.byte_end = s + i;
        tok.unknown = unknown;
        tokens.push_back(std::move(tok));
      }
      continue;
    }

    Token tok;
    if (unknown) {
      tok.word = unknown_words->make(unknown_used++, lint_core::TokenWord{unknown_words->keep(slice), features});
    } else if (owner) {
      tok.word = Token::make_word(parts->word.surface, features);
    } else {
      tok.word = Token::Word::lasting(parts->word);
    }
    tok.word_id = word_id;
    tok.index = tokens.size();
    tok.char_start = char_start;
    tok.byte_start = s;
    tok.byte_end = e;
    tok.unknown = unknown;
    tokens.push_back(std::move(tok));
  }
  return tokens;
}

}  // namespace tokenizer_lattice
