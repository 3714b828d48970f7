// The finders of references to appendices, annexed tables and forms: one scan
// of a paragraph's whole text with the compiled annex pattern, one position
// token per match.
#include <algorithm>
#include <vector>

#include "law-links/engine/annex_patterns.hpp"
#include "law-links/engine/article_text_recognisers.hpp"
#include "law-links/engine/position.hpp"

namespace law_links::article_text_recognisers {

namespace {

using numerals::position_key::PositionKey;

// Whether a match start lies in one of the avoided tokens, both ends of a
// token included. Starts are asked in increasing order, so the tokens are
// taken in offset order once and the farthest end of those begun so far is
// all that needs remembering.
class AvoidedSpans {
 public:
  explicit AvoidedSpans(std::span<const ArticleTextToken> avoid) {
    spans_.reserve(avoid.size());
    for (const ArticleTextToken& t : avoid) spans_.push_back({t.offset, t.offset + t.linked_length});
    std::sort(spans_.begin(), spans_.end());
  }

  bool covers(std::uint64_t start) {
    for (; next_ < spans_.size() && spans_[next_].first <= start; ++next_)
      reach_ = std::max(reach_, spans_[next_].second);
    return next_ > 0 && start <= reach_;
  }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> spans_;
  std::size_t next_ = 0;  // the spans begun at or before the last start asked
  std::uint64_t reach_ = 0;  // the farthest end among them
};

std::optional<std::vector<ArticleTextToken>> find_annex_tokens(const LinkedText& source,
                                                               std::span<const ArticleTextToken> avoid,
                                                               const platform::regex::Regex& pattern,
                                                               PositionKey (*key_of)(std::string_view), LawPart kind) {
  static const std::vector<std::string> kTrailers{"甲", "乙"};
  const std::string_view text = source.text;
  if (text.empty()) return std::nullopt;
  const std::vector<std::size_t> offsets = article_text_helpers::offset_table(text);
  AvoidedSpans avoided(avoid);
  std::vector<ArticleTextToken> out;
  std::size_t from = 0;
  while (const auto match = pattern.find(text, from)) {
    // The patterns never match an empty text; the guard keeps the scan moving
    // whatever they are.
    from = std::max(match->end, match->start + 1);
    const auto start_at = std::lower_bound(offsets.begin(), offsets.end(), match->start);
    const auto end_at = std::lower_bound(start_at, offsets.end(), match->end);
    if (start_at == offsets.end() || *start_at != match->start) continue;  // not on a character boundary
    const auto start = static_cast<std::uint64_t>(start_at - offsets.begin());
    if (avoided.covers(start)) continue;

    ArticleTextToken token;
    token.offset = start;
    token.length = token.linked_length = static_cast<std::uint64_t>(end_at - start_at);
    article_text_helpers::extend_by_suffix(text, token, kTrailers, offsets);
    const std::size_t first = offsets[token.offset];
    const std::size_t last = offsets[std::min<std::size_t>(token.offset + token.length, offsets.size() - 1)];
    token.position_detail = key_of(text.substr(first, last - first)).detail;
    token.token_type = token.process_type = TokenKind::Position;
    token.position_kind = PositionKind::FreeText;
    token.law_part = kind;
    out.push_back(std::move(token));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::vector<ArticleTextToken>> find_appendix_tokens(const LinkedText& source,
                                                                  std::span<const ArticleTextToken> avoid) {
  return find_annex_tokens(source, avoid, annex_patterns::appendix_pattern(), &position::appendix_key,
                           LawPart::Appendix);
}

std::optional<std::vector<ArticleTextToken>> find_annexed_table_tokens(const LinkedText& source,
                                                                       std::span<const ArticleTextToken> avoid) {
  return find_annex_tokens(source, avoid, annex_patterns::annexed_table_pattern(), &position::annexed_table_key,
                           LawPart::AnnexedTable);
}

std::optional<std::vector<ArticleTextToken>> find_form_tokens(const LinkedText& source,
                                                              std::span<const ArticleTextToken> avoid) {
  return find_annex_tokens(source, avoid, annex_patterns::form_pattern(), &position::form_key,
                           LawPart::Form);
}

}  // namespace law_links::article_text_recognisers
