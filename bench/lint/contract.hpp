// A generated Japanese contract of about 100 pages, one text per paragraph,
// as the lint routes receive it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench_lint {

// Paragraph texts of a contract with `articles` articles (about 0.4 page
// each); `variant` is written into every paragraph so that different variants
// share no text.
std::vector<std::string> generate_contract(int articles, std::uint32_t variant);

}  // namespace bench_lint
