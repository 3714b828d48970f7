#include "lint/vorn-lint-core/tokenizer.hpp"

#include "platform/text/debug.hpp"

#include <cstdio>
#include <mutex>

#include "platform/lru/lru.hpp"

namespace vorn_lint_core {

namespace {

const std::vector<std::string>& empty_features() {
  static const std::vector<std::string> empty;
  return empty;
}

// Key: implementation name, its settings and the line text, joined with NUL
// separators (names and settings hold no NUL; the text comes last).
std::string make_key(const Tokenizer& tokenizer, std::string_view text) {
  std::string_view name = tokenizer.type_name();
  std::string_view settings = tokenizer.cache_settings();
  std::string key;
  key.reserve(name.size() + settings.size() + text.size() + 2);
  key.append(name).push_back('\0');
  key.append(settings).push_back('\0');
  key.append(text);
  return key;
}

struct TokenizeCache {
  std::mutex mutex;
  platform::LruCache<std::string, std::vector<Token>> entries{kTokenizeCacheEntries, kTokenizeCacheBytes};
};

// A shared_ptr made by make_shared: its control block sits next to the object.
constexpr std::size_t kSharedOverhead = 16;

TokenizeCache& tokenize_cache() {
  static TokenizeCache cache;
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
    if (token.surface) bytes += kSharedOverhead + estimated_bytes(*token.surface);
    if (token.features) {
      bytes += kSharedOverhead + sizeof(std::vector<std::string>) +
               (token.features->capacity() - token.features->size()) * sizeof(std::string);
      for (const std::string& field : *token.features) bytes += estimated_bytes(field);
    }
  }
  return bytes;
}

CacheStats tokenize_cache_stats() {
  TokenizeCache& cache = tokenize_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  return CacheStats{cache.entries.size(), cache.entries.bytes(), cache.entries.capacity(),
                    cache.entries.byte_capacity()};
}

void reset_tokenize_cache(std::size_t entries, std::size_t bytes) {
  TokenizeCache& cache = tokenize_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  cache.entries = platform::LruCache<std::string, std::vector<Token>>(entries, bytes);
}

const std::vector<std::string>& Token::feature_list() const {
  return features ? *features : empty_features();
}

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

TokenizeResult Tokenizer::tokenize_cached(std::string_view text) {
  // A line whose key alone would pass the cache's bound is never stored:
  // no copy of it is made.
  if (text.size() > kTokenizeCacheBytes) return tokenize(text);
  TokenizeCache& cache = tokenize_cache();
  std::string key = make_key(*this, text);
  // The lock guards the entries only: a miss is tokenized outside it, so
  // concurrent checks tokenize at the same time. Two checks missing the same
  // text both tokenize it; they get equal lists and the later store replaces
  // the earlier entry.
  {
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (const std::vector<Token>* hit = cache.entries.get(key)) return *hit;
  }
  TokenizeResult result = [&] {
    try {
      return tokenize(text);
    } catch (...) {
      // As if the failed call had left the cache unusable: start it afresh.
      std::lock_guard<std::mutex> lock(cache.mutex);
      cache.entries.clear();
      throw;
    }
  }();
  if (result.ok()) {
    const std::size_t bytes = estimated_bytes(key) + estimated_bytes(result.value());
    // A result too large for the cache is handed back without a copy.
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (bytes <= cache.entries.byte_capacity()) cache.entries.put(std::move(key), result.value(), bytes);
  }
  return result;
}

namespace detail {

void append_quoted(std::string& out, std::string_view text) { platform::text::append_debug_quoted(out, text); }

}  // namespace detail

}  // namespace vorn_lint_core
