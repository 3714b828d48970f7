// The names of laws the configuration does not know, where a reader of the
// text sees a law cited: a word that names a law by its ending (民法, 行政手続法,
// 市税条例, …に関する法律) with an article after it or its law number in
// brackets, or anywhere in a text that holds a same-law word; and the name of
// a regulation made under a law (地方自治法施行令, 法施行規則,
// まちづくり条例施行規則). The references after such a name are of that law,
// never of the text, and a same-law word after it (同法, 同条例) names it: the
// links the walk makes of them are never shown.
#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/engine/records.hpp"

namespace law_links::unknown_law_names {

// One name, in characters of its text: the name and, when it has one, its
// law number in brackets.
struct Name {
  std::size_t offset = 0;
  std::size_t length = 0;
};

// The names of a text that none of its links covers, in text order, without
// overlaps. A name that begins with a same-law word, or that is the text's
// own (この条例, 本規則), is none; nothing inside quotation marks is one.
std::vector<Name> find(std::string_view text, std::span<const Link> links,
                       std::span<const config::SameLawWord> same_law_words);

// The one link the walk's token of every name holds: of no law the
// configuration knows, marked for deletion, without place or title. The
// copy the walk makes of it takes them from the token (place_link).
const std::shared_ptr<const Link>& name_link();

// A copy of the name link for the token at `offset` of `length` characters
// whose text is `token_text`: its title is the name without its law number.
void place_link(Link& link, std::size_t offset, std::size_t length, std::string_view token_text);

}  // namespace law_links::unknown_law_names
