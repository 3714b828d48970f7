// The names of laws the configuration does not know, where a reader of the
// text sees a law cited: a word that names a law by its ending (民法, 行政手続法,
// 市税条例, …に関する法律) with an article after it, its law number in
// brackets, or one note in brackets that an article follows or that holds
// one (水道法（以下「法」という。）第五条, 建築基準法（第六条を除く。）), or
// anywhere in a text that holds a same-law word; the name of a regulation
// made under a law (地方自治法施行令, 法施行規則, まちづくり条例施行規則); the
// name of an instrument that has articles but is no law (an outline 要綱, a
// procedure 要領, a notice 告示, a circular 通達, a body's articles 定款, an
// agreement 協定, a standard 基準, a guideline 指針, a bill 法案: the kinds of
// word_bounds::kNameEndings), a document or a plan (契約書, 覚書, 景観計画) cited the same way, also by its kind alone
// (告示第三条, 同告示第四条) or by its number (平成十二年厚生省告示第百二十号第二条,
// the number then the name); a law's name with a note on its own articles
// before one of them (消防法（第二条に規定するものをいう。）第一条); and such a
// name in quotation marks, read as it is without them unless the quotation
// quotes words (「水道法」第四条, 『水道法』の第五条).
// The references after such a name, and in its note, are of that law or
// instrument, never of the text, and a same-law word after it (同法, 同条例)
// names it: the links the walk makes of them are never shown.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "law-links/engine/config.hpp"
#include "law-links/engine/records.hpp"
#include "law-links/engine/word_bounds.hpp"

namespace law_links::unknown_law_names {

// One name, in characters of its text: the name (with its quotation marks)
// and, when it has one, its law number in brackets or the note in half-width
// brackets that carries its citation on.
struct Name {
  std::size_t offset = 0;
  std::size_t length = 0;
  // A name a note opens with, defining the word before the note as its name
  // (自治法（消防組織法（昭和二十二年法律第二百二十六号）をいう。以下同じ。）): the
  // name is then the word with its note, `definition` tells what the note
  // defines, and the instrument's own name is characters [title_from,
  // title_to) of the note.
  std::optional<word_bounds::NameDefinition> definition;
  std::size_t title_from = 0;
  std::size_t title_to = 0;
};

// The names of a text that none of its links covers, in text order, without
// overlaps. A name that begins with a same-law word, or that is the text's
// own (この条例, 本規則, 「この要綱」), is none; nothing inside quotation marks
// but a name they hold whole is one. Everyday words (方法, 法令), and a bare ending (規則, 基準), are no
// names before a note; a standard's or a guideline's name (認定基準, often a
// term of the text) before a note needs an article after the note, and a
// note that defines a term (…をいう。) carries no citation.
std::vector<Name> find(std::string_view text, std::span<const Link> links,
                       std::span<const config::SameLawWord> same_law_words);

// The one link the walk's token of every name holds: of no law the
// configuration knows, marked for deletion, without place or title. The
// copy the walk makes of it takes them from the token (place_link).
const std::shared_ptr<const Link>& name_link();

// A copy of the name link for the token at `offset` of `length` characters
// whose text is `token_text`: its title is the name without its quotation
// marks, law number or note.
void place_link(Link& link, std::size_t offset, std::size_t length, std::string_view token_text);

}  // namespace law_links::unknown_law_names
