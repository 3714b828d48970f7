#include "lint/tokenizer/english/tokenizer.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

#include "lint/tokenizer/english/singular.hpp"
#include "platform/lru/concurrent_lru.hpp"
#include "platform/memory/memory.hpp"
#include "platform/text/case.hpp"

namespace tokenizer_english {

namespace {

using FeatureList = lint_core::Token::Features;
constexpr std::string_view kStar = "*";

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }




// The singular-form cache shared by every English tokenizer: lower-cased
// token -> the feature list that carries its singular form at position 6.
// Holding the finished list means a token met again costs one lookup and no
// allocation; the lists are immutable and shared by all tokens that use them.
// Sharded, and locked only around a lookup or a store.
using SingularCacheMap = platform::ConcurrentLruCache<std::string, FeatureList>;
struct SingularCache {
  SingularCacheMap map{EnglishTokenizer::kSingularCacheCapacity,
                                                             EnglishTokenizer::kSingularCacheBytes};
  std::atomic<std::uint64_t> misses{0};
};

SingularCache& singular_cache() {
  static SingularCache cache;
  return cache;
}

FeatureList make_feature_list(std::string_view tag, std::string_view singular) {
  std::vector<std::string> f(EnglishTokenizer::kFeatureCount, std::string(kStar));
  if (!tag.empty()) f[EnglishTokenizer::kTagFeature] = tag;
  f[EnglishTokenizer::kSingularFeature] = singular;
  return FeatureList::make(std::move(f));
}

// Lasting: held by every token without a singular form, on every thread,
// so copies of it count nothing.
const FeatureList& all_star_features() {
  static const auto* const fields = SingularCacheMap::make_value(
      [] { return new std::vector<std::string>(EnglishTokenizer::kFeatureCount, std::string(kStar)); });
  static const FeatureList list = FeatureList::lasting(*fields);
  return list;
}

// Feature list carrying the singular form of `lowered`, through the cache.
FeatureList singular_features(const std::string& lowered) {
  SingularCache& cache = singular_cache();
  // A miss is computed outside the cache's locks.
  if (std::optional<FeatureList> hit = cache.map.get(lowered)) return std::move(*hit);
  cache.misses.fetch_add(1, std::memory_order_relaxed);
  // The list is the cache's (no check's, though the tokens of a check hold
  // it too): whichever check drops it last.
  FeatureList list =
      SingularCacheMap::make_value([&] { return make_feature_list({}, singular::singular_form(lowered)); });
  // The key is a copy of the word, as long as it (the scratch it is read from may be longer).
  std::size_t bytes = sizeof(std::string) + (lowered.size() < 16 ? 0 : lowered.size() + 1) + sizeof(*list);
  for (const std::string& field : *list) bytes += lint_core::estimated_bytes(field);
  // A word too long for the cache is not copied into it.
  if (bytes <= cache.map.byte_capacity()) cache.map.put(lowered, list, bytes);
  return list;
}

std::string make_settings(const std::optional<perceptron::PerceptronTagger>& tagger, bool lowercase) {
  std::string s = lowercase ? "lowercase=1;tagging=" : "lowercase=0;tagging=";
  if (!tagger) {
    s += "off";
  } else {
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(tagger->fingerprint()));
    s += buf;
  }
  return s;
}

}  // namespace

namespace detail {

std::size_t decode_slow(std::string_view text, std::size_t i, char32_t* cp) {
  const auto b = static_cast<unsigned char>(text[i]);
  *cp = b;
  std::size_t len;
  char32_t v;
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2;
    v = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    len = 3;
    v = b & 0x0F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4;
    v = b & 0x07;
  } else {
    return 1;
  }
  if (i + len > text.size()) return 1;
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(text[i + k]);
    if (!is_continuation(c)) return 1;
    v = (v << 6) | (c & 0x3F);
  }
  if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) || (v >= 0xD800 && v <= 0xDFFF)) {
    return 1;
  }
  *cp = v;
  return len;
}

std::size_t singular_cache_size() { return singular_cache().map.size(); }

std::size_t singular_cache_bytes() { return singular_cache().map.bytes(); }

std::uint64_t singular_cache_misses() { return singular_cache().misses.load(std::memory_order_relaxed); }

}  // namespace detail

void append_lowercase(std::string& out, std::string_view text) { platform::text::append_lowercase(out, text); }

EnglishTokenizer::EnglishTokenizer(bool lowercase) : lowercase_(lowercase), settings_(make_settings(tagger_, lowercase)) {}

EnglishTokenizer::EnglishTokenizer(perceptron::PerceptronTagger tagger, bool lowercase)
    : tagger_(std::move(tagger)), lowercase_(lowercase), settings_(make_settings(tagger_, lowercase)) {}

EnglishTokenizer EnglishTokenizer::create(bool pos_tagging, bool lowercase) {
  if (!pos_tagging) return EnglishTokenizer(lowercase);
  auto tagger = perceptron::PerceptronTagger::load_built_in();
  if (!tagger.ok()) {
    // The built-in model is part of the program: a fault in it is a fault of
    // the build, and no tokenizer can be made without it.
    std::fprintf(stderr, "fatal: the built-in tagging model does not load: %s\n", tagger.error().c_str());
    std::abort();
  }
  return EnglishTokenizer(std::move(tagger).value(), lowercase);
}

lint_core::TokenizeResult EnglishTokenizer::tokenize(std::string_view text) {
  if (auto error = lint_core::check_tokenizable(text)) return platform::Failure(std::move(*error));
  struct Pending {
    std::size_t byte_start;
    std::size_t byte_end;
    std::size_t char_start;
    FeatureList features;
  };
  // The thread's scratch, kept from one call to the next whichever owner's
  // work the thread does: it grows as no owner's.
  thread_local std::vector<Pending> pending;
  thread_local std::string lowered;
  pending.clear();

  for_each_segment(text, [&](const Segment& seg) {
    if (seg.cls == CharClass::Space) return;
    FeatureList features;
    if (lowercase_) {
      const std::string_view word = text.substr(seg.byte_start, seg.byte_end - seg.byte_start);
      lowered.clear();
      // Lower-casing a character lengthens it by half at most.
      if (lowered.capacity() < 2 * word.size()) {
        const platform::memory::NoOwner scratch;
        lowered.reserve(2 * word.size());
      }
      append_lowercase(lowered, word);
      features = singular_features(lowered);
    } else {
      features = all_star_features();
    }
    if (pending.size() == pending.capacity()) {
      const platform::memory::NoOwner scratch;
      pending.reserve(std::max<std::size_t>(64, 2 * pending.capacity()));
    }
    pending.push_back({seg.byte_start, seg.byte_end, seg.char_start, std::move(features)});
  });

  std::vector<lint_core::Token> tokens;
  if (pending.empty()) return tokens;
  const std::size_t n = pending.size();

  if (tagger_) {
    std::vector<std::string_view> words;
    words.reserve(n);
    for (const Pending& p : pending) words.push_back(text.substr(p.byte_start, p.byte_end - p.byte_start));
    const std::vector<perceptron::TaggedWord> tags = tagger_->tag(words);
    const std::size_t tagged = std::min(n, tags.size());
    for (std::size_t i = 0; i < tagged; ++i) {
      std::vector<std::string> list = *pending[i].features;
      list[kTagFeature] = tags[i].tag;
      pending[i].features = FeatureList::make(std::move(list));
    }
  }

  // The words of the line are made in one piece, counted for all.
  std::size_t surface_bytes = 0;
  for (const Pending& p : pending) surface_bytes += p.byte_end - p.byte_start;
  lint_core::Token::Word::Many line_words(n, surface_bytes);
  tokens.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    lint_core::Token t;
    const Pending& p = pending[i];
    const std::string_view surface = line_words.keep(text.substr(p.byte_start, p.byte_end - p.byte_start));
    t.word = line_words.make(i, lint_core::TokenWord{surface, std::move(pending[i].features)});
    t.word_id = 0;
    t.index = i;
    t.char_start = pending[i].char_start;
    t.byte_start = pending[i].byte_start;
    t.byte_end = pending[i].byte_end;
    t.unknown = false;
    tokens.push_back(std::move(t));
  }
  return tokens;
}

}  // namespace tokenizer_english
