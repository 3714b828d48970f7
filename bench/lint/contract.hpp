// A generated Japanese contract of about 100 pages, one text per paragraph,
// as the lint routes receive it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench_lint {

// Paragraph texts of a contract with `articles` articles (about 0.4 page
// each); `variant` is written into every paragraph so that different variants
// share no text.
std::vector<std::string> generate_contract(int articles, std::uint32_t variant);

// Lines of contract-like Japanese prose, about `bytes` bytes in all, in which
// no line repeats: parties, amounts, dates, article numbers and compound nouns
// are drawn afresh for every sentence from a wide vocabulary, so an analyser
// meets many different words and no line twice.
std::vector<std::string> generate_prose(std::size_t bytes, std::uint32_t seed);

}  // namespace bench_lint
