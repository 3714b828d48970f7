// The unsuitable-wording check: from word lists of the configuration, decides
// whether the words around a law link show that it names no law at all
// (OtherWord) or that its link is to be dropped (DropLink). The lists are
// those of the configuration's own municipality (the first record of its code
// that has them).
#pragma once

#include <string_view>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/numerals/text_util.hpp"

namespace law_links::parser::unsuitable_wording {

// The verdict for one link of `text` (read: its type, offset, length and
// law code). Title links (LawTitle, LawTitleWithStatement), abbreviation links
// (Abbreviation) and links to laws outside the municipality (OutsideLaw) have
// their own lists; every other type gives None.
UnsuitableKind check(const config::Config& config, const numerals::text_util::CharText& text,
                     const Link& link);
UnsuitableKind check(const config::Config& config, std::string_view text, const Link& link);

// Checks every link of `links` whose type is in `types` (every link when
// `types` is empty); a verdict other than None is stored in the link and
// marks it for deletion.
void check_links(const config::Config& config, std::string_view text, std::vector<Link>& links,
                 const std::vector<LinkType>& types = {});

}  // namespace law_links::parser::unsuitable_wording
