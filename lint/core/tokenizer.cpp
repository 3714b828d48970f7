#include "lint/core/tokenizer.hpp"
#include "platform/memory/memory.hpp"

#include "platform/text/debug.hpp"

#include <cstdio>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/lru/concurrent_lru.hpp"

namespace lint_core {

namespace {

// Key: the tokenizer's identity (its implementation name and settings, as a
// number) and the line text, hashed once per lookup. Lookups go by a view of
// the line, so a hit copies no text.
struct LineKeyView {
  std::uint32_t tokenizer;
  std::string_view text;
};
struct LineKey {
  explicit LineKey(const LineKeyView& view) : tokenizer(view.tokenizer), text(view.text) {}
  std::uint32_t tokenizer;
  std::string text;
};

struct LineKeyHash {
  using is_transparent = void;
  std::size_t operator()(const LineKeyView& k) const noexcept {
    return std::hash<std::string_view>{}(k.text) ^ (static_cast<std::size_t>(k.tokenizer) * 0x9e3779b97f4a7c15ULL);
  }
  std::size_t operator()(const LineKey& k) const noexcept { return (*this)(LineKeyView{k.tokenizer, k.text}); }
};

struct LineKeyEqual {
  using is_transparent = void;
  bool operator()(const LineKey& a, const LineKeyView& b) const noexcept {
    return a.tokenizer == b.tokenizer && a.text == b.text;
  }
  bool operator()(const LineKey& a, const LineKey& b) const noexcept {
    return (*this)(a, LineKeyView{b.tokenizer, b.text});
  }
};

// The entries are shared and immutable: a hit takes a reference under the
// shard's lock, and the line parsed from it holds the same list.
using TokenList = std::shared_ptr<const std::vector<Token>>;
using TokenizeCache = platform::ConcurrentLruCache<LineKey, TokenList, LineKeyHash, LineKeyEqual>;

// A shared_ptr made by make_shared: its control block sits next to the object.
constexpr std::size_t kSharedOverhead = 16;

TokenizeCache& tokenize_cache() {
  static TokenizeCache cache(kTokenizeCacheEntries, kTokenizeCacheBytes);
  return cache;
}

}  // namespace

std::size_t estimated_bytes(const std::string& text) {
  const char* inside = reinterpret_cast<const char*>(&text);
  const bool local = text.data() >= inside && text.data() < inside + sizeof(std::string);
  return sizeof(std::string) + (local ? 0 : text.capacity() + 1);
}

std::size_t estimated_bytes(const std::vector<Token>& tokens) {
  std::size_t bytes = sizeof(tokens) + tokens.capacity() * sizeof(Token);
  for (const Token& token : tokens) {
    if (!token.word) continue;
    bytes += kSharedOverhead + sizeof(TokenWord) + token.word->surface.size();
    if (const Token::Features& features = token.features()) {
      bytes += kSharedOverhead + sizeof(std::vector<std::string>) +
               (features->capacity() - features->size()) * sizeof(std::string);
      for (const std::string& field : *features) bytes += estimated_bytes(field);
    }
  }
  return bytes;
}

CacheStats tokenize_cache_stats() {
  const TokenizeCache& cache = tokenize_cache();
  return CacheStats{cache.size(), cache.bytes(), cache.capacity(), cache.byte_capacity()};
}

void reset_tokenize_cache(std::size_t entries, std::size_t bytes) { tokenize_cache().reset(entries, bytes); }

std::uint32_t Tokenizer::cache_identity() const {
  if (identity_ != 0) return identity_;
  // The numbers are every tokenizer's, kept for the life of the process: no owner's.
  const platform::memory::NoOwner kept;
  std::string id(type_name());
  id.push_back('\0');
  id.append(cache_settings());
  static std::mutex mutex;
  static std::unordered_map<std::string, std::uint32_t> numbers;
  std::lock_guard<std::mutex> lock(mutex);
  identity_ = numbers.emplace(std::move(id), static_cast<std::uint32_t>(numbers.size() + 1)).first->second;
  return identity_;
}

std::optional<TokenizerError> check_tokenizable(std::string_view text) {
  if (text.size() <= kLongestTokenizedText) return std::nullopt;
  return TokenizerError::tokenize_error("text too long to tokenize: " + std::to_string(text.size()) +
                                        " bytes (at most " + std::to_string(kLongestTokenizedText) + ")");
}

constinit const Token::Features Token::no_features;
constinit const std::vector<std::string> Token::no_feature_fields;

bool operator==(const Token& a, const Token& b) {
  return a.word_id == b.word_id && a.index == b.index && a.char_start == b.char_start &&
         a.byte_start == b.byte_start && a.byte_end == b.byte_end && a.unknown == b.unknown &&
         a.surface_text() == b.surface_text() && a.feature_list() == b.feature_list();
}

std::string TokenizerError::to_string() const {
  switch (kind_) {
    case Kind::CacheLockError:
      return "CacheLockError";
    case Kind::LoadError:
    case Kind::TokenizeError: {
      std::string out = kind_ == Kind::LoadError ? "LoadError(" : "TokenizeError(";
      detail::append_quoted(out, message_);
      out.push_back(')');
      return out;
    }
  }
  return {};
}

platform::Result<LineTokens, TokenizerError> Tokenizer::tokenize_cached(std::string_view text) {
  auto made = [](TokenizeResult result) -> platform::Result<LineTokens, TokenizerError> {
    if (!result.ok()) return platform::Failure(std::move(result).error());
    return LineTokens(std::move(result).value());
  };
  // A line whose key alone would pass the cache's bound is never stored:
  // no copy of it is made.
  if (text.size() > kTokenizeCacheBytes) return made(tokenize(text));
  TokenizeCache& cache = tokenize_cache();
  const LineKeyView key{cache_identity(), text};
  // The cache locks one shard only around the lookup and the store: a miss
  // is tokenized outside it, so concurrent checks tokenize at the same time.
  // Two checks missing the same text both tokenize it; they get equal lists
  // and the later store replaces the earlier entry.
  if (std::optional<TokenList> hit = cache.get(key)) return LineTokens(std::move(*hit));
  // The tokens and the list that shares them, as the cache keeps them.
  auto tokenized = TokenizeCache::make_value([&]() -> platform::Result<LineTokens, TokenizerError> {
    try {
      return made(tokenize(text));
    } catch (...) {
      // As if the failed call had left the cache unusable: start it afresh.
      cache.clear();
      throw;
    }
  });
  if (!tokenized.ok()) return tokenized;
  LineTokens tokens = std::move(tokenized).value();
  const std::size_t bytes = sizeof(LineKey) + (text.size() < 16 ? 0 : text.size() + 1) + estimated_bytes(tokens.list());
  // A result too large for the cache is handed back unstored; an empty one
  // has no list to share.
  if (bytes <= cache.byte_capacity() && tokens.shared()) cache.put(key, tokens.shared(), bytes);
  return tokens;
}

const LineTokens::List& LineTokens::no_tokens() {
  static const List none;
  return none;
}

void LineTokens::push_back(Token token) {
  if (!list_ || !own_ || list_.use_count() > 1) {
    list_ = std::make_shared<List>(list());
    own_ = true;
  }
  // The list was made here, as a list that may change, and no one else holds it.
  const_cast<List&>(*list_).push_back(std::move(token));
}

namespace detail {

void append_quoted(std::string& out, std::string_view text) { platform::text::append_debug_quoted(out, text); }

}  // namespace detail

}  // namespace lint_core
