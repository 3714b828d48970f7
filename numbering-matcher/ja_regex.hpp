// Compiled patterns of the Japanese numbering and reference finder. Each is
// built from fixed fragments and compiled once, on first use.
#pragma once

#include "platform/regex/regex.hpp"

namespace numbering_matcher::ja::regex {

using platform::regex::Pcre;

const Pcre& article_heading();        // 第3条 at the head of a paragraph, with its delimiter
const Pcre& article_label();          // the same without the delimiter (list labels)
const Pcre& reference();              // 第3条の2第1項第2号 and its shorter forms
const Pcre& reference_at_start();     // `reference` tied to the start of the text
const Pcre& item_heading();           // 1 / １ / 一 at the head of a paragraph
const Pcre& list_heading();           // (1) [a] イ) イ 一 at the head of a paragraph
const Pcre& prev_next_article();      // 前条 / 次条 …
const Pcre& this_article();           // 本条 …
const Pcre& same_article();           // 同条 …
const Pcre& relative_paragraph();     // 前項 / 次項 / 本項 / 同項 …
const Pcre& paragraph_continuation(); // 及び第2項
const Pcre& item_continuation();      // 、第4号
const Pcre& decimal_article();        // 第1.2条

}  // namespace numbering_matcher::ja::regex
