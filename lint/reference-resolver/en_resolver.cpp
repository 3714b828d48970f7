#include "lint/reference-resolver/en_resolver.hpp"

#include <algorithm>
#include <mutex>

#include "lint/tokenizer/english/singular.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"
#include "platform/lru/lru.hpp"
#include "platform/text/case.hpp"

namespace reference_resolver::en {

namespace {

using vorn_lint_core::LintContext;
using vorn_lint_core::LintStatus;

struct SingularCache {
  std::mutex mutex;
  platform::LruCache<std::string, std::string> entries{1000};
};

SingularCache& singular_cache() {
  static SingularCache cache;
  return cache;
}

constexpr std::size_t kSingularFeature = tokenizer_english::EnglishTokenizer::kSingularFeature;

}  // namespace

std::string singular_form(std::string_view word) {
  SingularCache& cache = singular_cache();
  std::lock_guard<std::mutex> lock(cache.mutex);
  try {
    std::string key(word);
    if (const std::string* hit = cache.entries.get(key)) return *hit;
    std::string singular = tokenizer_english::singular::singular_form(word);
    cache.entries.put(std::move(key), singular);
    return singular;
  } catch (...) {
    // A failure half-way must not leave a broken cache to every later check.
    cache.entries.clear();
    throw;
  }
}

EnReferenceResolverLint::EnReferenceResolverLint() { window_.reserve(128); }

void EnReferenceResolverLint::reset() {
  output_.definitions.clear();
  output_.undefined_referrers.clear();
  line_items_.clear();
  referrer_index_.clear();
  tabled_ = 0;
  singulars_.clear();
  phrases_.clear();
  window_sizes_.clear();
}

void EnReferenceResolverLint::update_tables() {
  std::vector<Definition>& definitions = output_.definitions;
  for (; tabled_ < definitions.size(); ++tabled_) {
    const std::string& text = definitions[tabled_].referrer.text;
    auto [it, inserted] = singulars_.try_emplace(text);
    if (inserted) it->second = singular_form(platform::text::to_lowercase(text));
    const std::string& singular = it->second;
    const std::vector<ByteSpan> words = split_white_space(singular);
    if (words.empty()) continue;
    std::string key;
    for (const ByteSpan& w : words) {
      if (!key.empty()) key.push_back(' ');
      key.append(singular, w.start, w.end - w.start);
    }
    // The later definition wins a key that two texts share (Buyer, buyer).
    phrases_.insert_or_assign(std::move(key), text);
    auto at = std::lower_bound(window_sizes_.begin(), window_sizes_.end(), words.size());
    if (at == window_sizes_.end() || *at != words.size()) window_sizes_.insert(at, words.size());
  }
}

LintStatus EnReferenceResolverLint::check_line(LintContext& context, const vorn_lint_core::Line& line) {
  const std::uint64_t block = context.block_index;
  const std::uint64_t offset = context.char_offset;
  std::vector<Definition>& candidates = candidates_;
  candidates.clear();
  keyword::find_definitions(line, block, offset, candidates);
  paren::find_definitions(line, block, offset, candidates);
  normalize_candidates(candidates);

  std::vector<Definition>& definitions = output_.definitions;
  const std::size_t base = definitions.size();
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    referrer_index_.insert_or_assign(candidates[i].referrer.text, base + i);
    line_items_.push_back(LineItem::site(candidates[i].referrer.span));
  }
  std::move(candidates.begin(), candidates.end(), std::back_inserter(definitions));
  candidates.clear();

  if (!definitions.empty()) {
    update_tables();
    const std::vector<vorn_lint_core::Token>& tokens = line.tokens;
    const LineChars chars(line.text, tokens);
    for (const std::size_t n : window_sizes_) {
      if (n > tokens.size()) break;
      for (std::size_t d = 0; d + n <= tokens.size(); ++d) {
        window_.clear();
        bool spoiled = false;
        for (std::size_t k = d; k < d + n; ++k) {
          const std::vector<std::string>& features = tokens[k].feature_list();
          if (features.size() <= kSingularFeature) {
            spoiled = true;
            break;
          }
          if (k != d) window_.push_back(' ');
          window_.append(features[kSingularFeature]);
        }
        if (spoiled) continue;
        auto phrase = phrases_.find(window_);
        if (phrase == phrases_.end()) continue;
        const std::size_t index = referrer_index_.at(phrase->second);
        const vorn_lint_core::Span span = chars.span(block, offset, tokens[d].byte_start, tokens[d + n - 1].byte_end);
        const vorn_lint_core::Span& referrer = definitions[index].referrer.span;
        if (referrer.block < block || (referrer.block == block && referrer.start < span.start)) {
          line_items_.push_back(LineItem::occurrence(index, span));
        }
      }
    }
  }
  resolve_line_items(line_items_, definitions, output_.undefined_referrers);
  return {};
}

LintStatus EnReferenceResolverLint::check_document_end(LintContext& context) {
  ReferenceResolverOutput output = std::move(output_);
  output_ = ReferenceResolverOutput{};
  context.outputs.insert_or_assign(std::string(kOutputName), std::move(output));
  return {};
}

}  // namespace reference_resolver::en
