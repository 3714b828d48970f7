/*
 * Turns block summaries into definitions and their later uses. Summarizing collects the
 * definitions of each line with spans counted inside the block. Checking first gathers the phrases
 * of the whole document, then walks the lines in order, registering a line's definitions before
 * its token windows are looked up, so that a window only counts for a term already defined. The
 * windows stay in the summary under a generation number and are searched again only when the
 * phrase set has changed, which lets a kept summary serve another document.
 */
#include "lint/reference-resolver/en_resolver.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "lint/tokenizer/english/singular.hpp"
#include "lint/tokenizer/english/tokenizer.hpp"
#include "platform/lru/concurrent_lru.hpp"
#include "platform/text/case.hpp"

namespace reference_resolver::en {

namespace {

using lint_core::LintContext;
using lint_core::LintStatus;

// Sharded, and locked only around a lookup or a store: the singular form of
// a missed word is worked out while concurrent checks go on.
using SingularCache = platform::ConcurrentLruCache<std::string, std::string>;

// At most 1000 words, and 1 MiB of them with their singular forms (a word
// is as long as the line it is in may be).
SingularCache& singular_cache() {
  static SingularCache cache(1000, std::size_t{1} << 20);
  return cache;
}

constexpr std::size_t kSingularFeature = tokenizer_english::EnglishTokenizer::kSingularFeature;

}  // namespace

std::string singular_form(std::string_view word) {
  SingularCache& cache = singular_cache();
  std::string key(word);
  if (std::optional<std::string> hit = cache.get(key)) return std::move(*hit);
  std::string singular = tokenizer_english::singular::singular_form(word);
  // The entry is charged for two string objects plus the bytes of both texts, so long words use up
  // the byte limit before the entry limit.
  cache.put(word, std::as_const(singular), 2 * sizeof(std::string) + word.size() + singular.size());
  return singular;
}

EnReferenceResolverLint::EnReferenceResolverLint() { window_.reserve(128); }

// Definitions and lines are packed once by make; the windows are a separate list because they are
// replaced whenever the phrase set changes.
struct EnReferenceResolverLint::BlockFindings final : PackedFindings<BlockFindings, LineFindings> {
  static std::unique_ptr<BlockFindings> make(std::vector<Definition>& definitions, std::span<const LineFindings> lines) {
    return PackedFindings::make(definitions, lines, 0);
  }
  // The windows of one generation of the phrase set.
  RefreshedRecords<Window> windows;
};

// phrase_keys_, window_sizes_ and generation_ are left alone on purpose: windows in kept summaries
// hold indexes into phrase_keys_, and the generation tells whether those indexes still hold.
void EnReferenceResolverLint::reset() {
  ResolverRule::reset();
  output_.definitions.clear();
  output_.undefined_referrers.clear();
  tabled_ = 0;
  phrases_.clear();
  // Referrer texts of earlier documents are not kept without bound.
  if (phrases_of_.size() > 4096) phrases_of_.clear();
}

// Lower-cases the text, takes its singular and joins the words by one space, so "Licensed
// Products" and "licensed product" both become "licensed product" with count 2. A blank text gives
// an empty key and count 0, which callers must skip. The returned reference lasts until
// phrases_of_ is cleared.
const std::pair<std::string, std::size_t>& EnReferenceResolverLint::phrase_of(const std::string& referrer) {
  auto [it, inserted] = phrases_of_.try_emplace(referrer);
  if (!inserted) return it->second;
  const std::string singular = singular_form(platform::text::to_lowercase(referrer));
  std::string key;
  const std::vector<ByteSpan> words = split_white_space(singular);
  for (const ByteSpan& w : words) {
    if (!key.empty()) key.push_back(' ');
    key.append(singular, w.start, w.end - w.start);
  }
  it->second = {std::move(key), words.size()};
  return it->second;
}

// Enters only definitions from tabled_ onwards, so calling it for each line costs no more than the
// new definitions. It must run after a line's definitions are registered and before its windows
// are looked up.
void EnReferenceResolverLint::update_tables() {
  const std::vector<Definition>& definitions = output_.definitions;
  for (; tabled_ < definitions.size(); ++tabled_) {
    const std::string& text = definitions[tabled_].referrer.text;
    const auto& [key, words] = phrase_of(text);
    // The later definition wins a phrase that two texts share (Buyer, buyer).
    if (words > 0) phrases_.insert_or_assign(key, text);
  }
}

lint_core::LintResult<std::unique_ptr<lint_core::BlockSummary>> EnReferenceResolverLint::summarize(
    const lint_core::Block& block) {
  std::vector<LineFindings> lines;
  lines.reserve(block.lines.size());
  std::vector<Definition> definitions;
  std::vector<Definition> candidates;
  std::uint64_t offset = block.char_start;
  for (const lint_core::Line& line : block.lines) {
    candidates.clear();
    // The block number is 0 here because a summary may be reused at another place; check_summaries
    // puts in the real index through add_in_block.
    defining_phrase::find_definitions(line, 0, offset, candidates);
    quoted_in_parentheses::find_definitions(line, 0, offset, candidates);
    normalize_candidates(candidates);
    definitions.insert(definitions.end(), std::make_move_iterator(candidates.begin()),
                       std::make_move_iterator(candidates.end()));
    // definitions_end is the running total after this line, so a line's own definitions start
    // where the previous line's end.
    lines.push_back(LineFindings{SummaryLine::of(line, offset, definitions.size())});
    offset = lint_core::next_line_offset(line, offset);
  }
  return std::unique_ptr<lint_core::BlockSummary>(BlockFindings::make(definitions, lines));
}

// Slides a window of each wanted word count over the tokens and compares the joined singulars with
// the sorted phrases. For the phrase "confidential information", the tokens "Confidential", "-",
// "Information" give no match, since no two neighbours spell it.
void EnReferenceResolverLint::find_windows(std::string_view text, const std::vector<lint_core::Token>& tokens,
                                           std::uint64_t line_offset, std::vector<Window>& windows) {
  const LineChars chars(text, tokens);
  for (const std::size_t n : window_sizes_) {
    // The sizes ascend, so once one exceeds the token count the later ones do too.
    if (n > tokens.size()) break;
    for (std::size_t d = 0; d + n <= tokens.size(); ++d) {
      window_.clear();
      bool spoiled = false;
      for (std::size_t k = d; k < d + n; ++k) {
        const std::vector<std::string>& features = tokens[k].feature_list();
        // A token without a singular feature rules out each window that covers it, but not windows
        // beside it.
        if (features.size() <= kSingularFeature) {
          spoiled = true;
          break;
        }
        if (k != d) window_.push_back(' ');
        window_.append(features[kSingularFeature]);
      }
      if (spoiled) continue;
      // The binary search relies on phrase_keys_ being sorted; the position found becomes the
      // window's phrase number.
      auto phrase = std::lower_bound(phrase_keys_.begin(), phrase_keys_.end(), window_);
      if (phrase == phrase_keys_.end() || *phrase != window_) continue;
      const lint_core::Span span = chars.span(0, line_offset, tokens[d].byte_start, tokens[d + n - 1].byte_end);
      windows.push_back(Window{static_cast<std::uint32_t>(phrase - phrase_keys_.begin()),
                               static_cast<std::uint32_t>(span.start), static_cast<std::uint32_t>(span.end)});
    }
  }
}

LintStatus EnReferenceResolverLint::check_summaries(LintContext& context,
                                                    std::span<const lint_core::SummarizedBlock> blocks) {
  // Starts from empty output and tables, also after a run that returned early.
  reset();
  // The phrases of all the document's terms: a line's windows are searched
  // again only when they change.
  std::vector<std::string> keys;
  std::vector<std::size_t> sizes;
  for (const auto& block : blocks) {
    for (const Definition& d : static_cast<const BlockFindings&>(*block.summary).definitions()) {
      const auto& [key, words] = phrase_of(d.referrer.text);
      if (words == 0) continue;
      keys.push_back(key);
      sizes.push_back(words);
    }
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // Phrase numbers are positions in phrase_keys_, so a changed list makes stored windows stale.
  // The zero test gives the first run a generation even when the document has no terms and both
  // lists are empty.
  if (keys != phrase_keys_ || generation_ == 0) {
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    phrase_keys_ = std::move(keys);
    window_sizes_ = std::move(sizes);
    ++generation_;
  }

  std::vector<Definition>& definitions = output_.definitions;
  // The windows found in the block being searched.
  std::vector<Window> found;
  for (const auto& block : blocks) {
    auto& findings = static_cast<BlockFindings&>(*block.summary);
    // The phrases changed since this block's windows were found.
    const bool search = findings.windows.generation() != generation_;
    found.clear();
    const std::span<const Definition> block_definitions = findings.definitions();
    const std::span<LineFindings> lines = findings.lines();
    std::size_t definitions_begin = 0;
    std::size_t windows_begin = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      LineFindings& line = lines[i];
      for (std::size_t k = definitions_begin; k < line.definitions_end; ++k) {
        // Taken before the definition is appended, so it is the position the new one will have.
        const std::size_t index = definitions.size();
        register_definition(add_in_block(definitions, block_definitions[k], block.index), index);
      }
      definitions_begin = line.definitions_end;
      if (search) {
        const std::string_view text = line.text_in(block.text);
        if (block.block != nullptr) {
          // A line with no wanted window sizes can have no windows, so tokenizing again is skipped
          // when the document has no phrases.
          find_windows(text, block.block->lines[i].tokens, line.line_offset, found);
        } else if (!window_sizes_.empty()) {
          // The part this line came in is gone: its tokens are made again.
          if (context.cancel->is_cancelled()) return platform::Failure(lint_core::LintError::cancelled());
          auto tokens = context.tokenizer->tokenize_cached(text);
          if (!tokens.ok()) return platform::Failure(lint_core::LintError::tokenization_failed(std::move(tokens).error()));
          find_windows(text, tokens.value(), line.line_offset, found);
        }
        line.windows_end = static_cast<std::uint32_t>(found.size());
      }
      // Fresh and stored windows have the same layout, so the same begin and end positions cut out
      // this line's share from either.
      const std::span<const Window> windows =
          (search ? std::span<const Window>(found) : findings.windows.items())
              .subspan(windows_begin, line.windows_end - windows_begin);
      windows_begin = line.windows_end;
      if (!definitions.empty()) {
        update_tables();
        for (const Window& window : windows) {
          auto phrase = phrases_.find(phrase_keys_[window.phrase]);
          // Windows were searched with the phrases of the whole document, including terms that are
          // defined only further on.
          if (phrase == phrases_.end()) continue;  // not defined yet
          const std::size_t index = referrer_index_.at(phrase->second);
          const lint_core::Span span{block.index, window.start, window.end};
          const lint_core::Span& referrer = definitions[index].referrer.span;
          // The start must be strictly later, which leaves out the defining mention itself. In A
          // Buyer (the "Buyer") and the Buyer, the definition starts at 14, so the word at 2 is
          // dropped and the one at 30 counts.
          if (referrer.block < span.block || (referrer.block == span.block && referrer.start < span.start)) {
            line_items_.push_back(LineItem::occurrence(index, span));
          }
        }
      }
      resolve_line_items(line_items_, definitions, output_.undefined_referrers);
    }
    // Stored only after the last line, because windows_end of every line refers to the complete
    // list.
    if (search) findings.windows.replace(found, generation_, findings);
  }

  hand_over(context, std::exchange(output_, ReferenceResolverOutput{}));
  return {};
}

}  // namespace reference_resolver::en
