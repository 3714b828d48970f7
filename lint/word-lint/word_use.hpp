// How a word stands in its sentence, read from the token after it. The
// analyser tags a form like 申出 or 取り扱い as the stem of a verb also where
// it stands as a noun (申出がない, 取扱いに関する); the token after it tells.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "lint/core/lint.hpp"

namespace word_lint {

enum class NextWordSays { Verb, Noun, Nothing };

// What the token after a word says about it: a verb ending (た, ます, ない,
// the passive and causative endings, the particle て) makes it a verb; any
// other particle or auxiliary (申出が, 引渡しです) makes it a noun; anything
// else, or no token (nullptr), says nothing.
inline NextWordSays what_next_word_says(const lint_core::Token* next) {
  if (next == nullptr) return NextWordSays::Nothing;
  const std::vector<std::string>& f = next->feature_list();
  if (f.empty()) return NextWordSays::Nothing;
  if (f[0] == "助詞") {
    const std::string_view s = next->surface_text();
    const bool te = f.size() >= 2 && f[1] == "接続助詞" && (s == "て" || s == "ても" || s == "で");
    return te ? NextWordSays::Verb : NextWordSays::Noun;
  }
  if (f[0] != "助動詞") return NextWordSays::Nothing;
  static constexpr std::string_view kVerbEndings[] = {"た", "ます", "ない", "ぬ", "れる", "られる", "せる", "させる", "たい"};
  const bool ending = f.size() >= 7 && std::find(std::begin(kVerbEndings), std::end(kVerbEndings), f[6]) !=
                                           std::end(kVerbEndings);
  return ending ? NextWordSays::Verb : NextWordSays::Noun;
}

}  // namespace word_lint
