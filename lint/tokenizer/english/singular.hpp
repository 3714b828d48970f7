// Singular forms of English nouns: one ordered rule table of irregular
// plurals, words that never change (uncountable nouns and singular words that
// happen to end in "s") and suffix rules. Shared by the English tokenizer and
// the English reference resolver; neither caches here, both keep their own
// caches around it.
#pragma once

#include <string>
#include <string_view>

namespace tokenizer_english::singular {

// The singular form of `text`, a word or a phrase. Only the last word of a
// phrase is changed (words are separated by Unicode white space; white space
// around them is kept as it is). A word already singular comes back as it is.
// An acronym plural (capitals and digits followed by a small "s", as in APIs)
// loses its "s"; otherwise matching ignores ASCII case, and the letters a rule
// writes follow the case of the word (all capitals stay capitals, a leading
// capital stays). A text that no rule changes comes back as it is, so every
// input gives a text.
std::string singular_form(std::string_view text);

}  // namespace tokenizer_english::singular
