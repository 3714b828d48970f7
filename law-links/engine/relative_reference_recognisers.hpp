// Recognisers of wording that points at provisions without numbering them:
// 前条 前二条 次項 (relative counts), 前各号 次の各号, 同条 (the same
// provision), この章 本条 (the current one), 同法 and 同法施行令 (the same
// law), the range words から 乃至 まで and the configured conjunctions. Each
// tries one character position of the paragraph text and gives a token or
// none; positions and lengths count characters.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "law-links/engine/article_text_helpers.hpp"
#include "law-links/engine/article_text_parser.hpp"
#include "law-links/engine/records.hpp"
#include "platform/regex/re2_dialect.hpp"

namespace law_links::relative_reference_recognisers {

using article_text_parser::ArticleTextParser;
using article_text_helpers::OffsetTable;

// 前 or 次, an optional count numeral (group 1) and a level character
// (group 2).
inline constexpr std::string_view PREV_NEXT_PATTERN =
    "^[前次]([〇一二三四五六七八九十百千０１２３４５６７８９0123456789]+)*([条項号編章節款目])";
const platform::regex::Regex& prev_next_pattern();

// 前各条 前各項 前各号 次の各号 (count 0).
std::optional<ArticleTextToken> prev_next_each(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                               OffsetTable offsets);
// 前 / 次, a count (1 when none is written) and a level character, then 各号.
std::optional<ArticleTextToken> prev_next_count(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                                OffsetTable offsets);
// A same-law word, with 施行令 施行規則 施行細則 after it when they follow.
std::optional<ArticleTextToken> same_law(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                         OffsetTable offsets, const std::vector<std::string>& words);
// 同編 同章 同節 同款 同目 同条 同項 同号, then 各号.
std::optional<ArticleTextToken> same_provision(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                               OffsetTable offsets);
// この編 … この号, 本編 … 本号 (only with the current-provision setting).
std::optional<ArticleTextToken> curr(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                     OffsetTable offsets);
// から 乃至 ないし (range start) and まで (range end).
std::optional<ArticleTextToken> range_word(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                           OffsetTable offsets);
// A configured conjunction (the first in list order).
std::optional<ArticleTextToken> conjunction_word(const ArticleTextParser& state, std::string_view text, std::size_t pos,
                                                 OffsetTable offsets, const std::vector<config::ConjunctionWord>& list);

// The token passes the parser's level limits (a level deeper than the limit
// of its family drops it).
bool within_level_limit(const ArticleTextParser& state, const ArticleTextToken& token);

}  // namespace law_links::relative_reference_recognisers
