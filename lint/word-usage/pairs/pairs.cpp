/*
 * Turns a tab-separated table of wording pairs into rule-language text. Rows are parsed first; the
 * analyser then cuts a found wording inside short frame sentences, and the distinct cuts become
 * the alternatives of that row's phrase. Rows with a forms cell skip the analyser and match on
 * part-of-speech code and surface. A second pass over the same rows writes one rule per character
 * outside the kanji table, using the same cuts as exceptions. The first error stops the run, and
 * errors about a row carry its table line. The output depends on row order, frame order and exact
 * spacing, and a test compares it with the embedded rule file, so a change here usually means
 * generating that file again.
 */
#include "lint/word-usage/pairs/pairs.hpp"

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "lint/tokenizer/lattice/japanese_tokenizer.hpp"
#include "lint/word-usage/linter/embedded.hpp"
#include "lint/word-usage/matcher/preprocess.hpp"
#include "lint/word-usage/rule-language/environment.hpp"
#include "japanese-analyser/embedded.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"

namespace word_usage::pairs {

using platform::Failure;

namespace {

// Empty parts are kept: an empty text gives one empty part, and two separators in a row give an
// empty part between them. Callers rely on this to notice empty cells, and skip empty words
// themselves. The parts are views into the input, which must outlive them.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (;;) {
    const std::size_t at = s.find(sep);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

// A literal of the rule language.
std::string quoted(std::string_view text) {
  // Only the quote and the backslash are escaped. Going byte by byte is fine for UTF-8, because
  // the bytes of a multi-byte character never equal either of these ASCII marks.
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

// Stops at the first bad row and returns no rows in that case. The cells are copied into the row,
// so the result does not depend on the text staying alive.
platform::Result<std::vector<PairRow>, std::string> parse_pair_table(std::string_view text) {
  std::vector<PairRow> rows;
  std::size_t number = 0;
  for (std::string_view line : split(text, '\n')) {
    ++number;
    // A table with CRLF line ends would otherwise carry the carriage return in its last cell.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    const std::vector<std::string_view> cells = split(line, '\t');
    const std::string where = "line " + std::to_string(number) + ": ";
    if (cells.size() != 5 && cells.size() != 6)
      return Failure(where + "expected 5 or 6 tab-separated cells, got " + std::to_string(cells.size()));
    // The checks on the sixth cell below call front() on it, which needs it to be non-empty.
    for (std::string_view cell : cells)
      if (cell.empty()) return Failure(where + "empty cell");
    PairRow row;
    row.code = cells[0];
    row.found = cells[1];
    row.suggested = cells[2];
    row.explanation = cells[3];
    row.source = cells[4];
    row.line = number;
    // rfind with position 0 tests for a prefix. The code must be eight bytes long, so Yy2303 is
    // refused; the four characters after the prefix are not examined.
    if (row.code.size() != 8 || row.code.rfind("JsYy", 0) != 0) return Failure(where + "not a code: " + row.code);
    if (row.found == row.suggested) return Failure(where + "found and suggested wording are the same");
    // The first character of the sixth cell picks its meaning: ~ for surroundings, > or ! for
    // followers, anything else for forms. One cell holds one kind, so a parsed row never mixes
    // them, and pair_rules_text can treat them as separate branches.
    if (cells.size() == 6 && cells[5].front() == '~') {
      for (std::string_view item : split(cells[5].substr(1), ' ')) {
        if (item.empty()) continue;
        // The side on which the _ stands tells where the tokens go: 旧_ puts 旧 before the wording,
        // while _の+一部 puts the two tokens の and 一部 after it. A lone _ passes this test but leaves
        // no token, and is refused below.
        const bool before = item.back() == '_';
        if (!before && item.front() != '_') return Failure(where + "surrounding has no _ at either end: " + std::string(item));
        item = before ? item.substr(0, item.size() - 1) : item.substr(1);
        std::vector<std::string> tokens;
        for (std::string_view word : split(item, '+'))
          if (!word.empty()) tokens.emplace_back(word);
        if (tokens.empty()) return Failure(where + "surrounding names no word");
        (before ? row.silent_before : row.silent_after).push_back(std::move(tokens));
      }
      // Reached with a cell such as ~ followed by blanks, where each item was empty and skipped.
      if (row.silent_before.empty() && row.silent_after.empty()) return Failure(where + "surroundings cell names none");
    } else if (cells.size() == 6 && (cells[5].front() == '>' || cells[5].front() == '!')) {
      row.followers_excluded = cells[5].front() == '!';
      for (std::string_view word : split(cells[5].substr(1), ' '))
        if (!word.empty()) row.followers.emplace_back(word);
      if (row.followers.empty()) return Failure(where + "follower cell names no word");
    } else if (cells.size() == 6) {
      // The first : or = separates the code from the forms and also chooses the kind of match.
      // D:押え gives code D and the form 押え, to be found anywhere in a token; S=又 asks for a token
      // that is exactly 又. A separator at position 0 would leave the code empty.
      const std::size_t colon = cells[5].find_first_of(":=");
      if (colon == 0 || colon == std::string_view::npos) return Failure(where + "forms cell is not CODE:form ...");
      row.whole_forms = cells[5][colon] == '=';
      row.pos = std::string(cells[5].substr(0, colon));
      for (std::string_view form : split(cells[5].substr(colon + 1), ' '))
        if (!form.empty()) row.forms.emplace_back(form);
      if (row.forms.empty()) return Failure(where + "forms cell names no form");
      // One form inside the found wording is enough, since the other stems of an inflecting word
      // may not occur in its dictionary form. This catches a forms cell that belongs to another
      // row.
      bool found_held = false;
      for (const std::string& form : row.forms) found_held = found_held || row.found.find(form) != std::string::npos;
      if (!found_held) return Failure(where + "no form occurs in the found wording");
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string pair_message(const PairRow& row) {
  const bool wide = row.code == "JsYy1214" || row.code == "JsYy1705";
  return row.code + ", 「" + row.found + "」⇒「" + row.suggested + "」" + (wide ? "　" : " ") + row.explanation;
}

// Member order matters. The tokenizer borrows the dictionary's bytes, and the context is built
// from the arena of the base definitions; as members are destroyed in reverse order, the borrowers
// go first.
struct Analyser::Impl {
  japanese_analyser::UnpackedDictionary dictionary;
  std::unique_ptr<tokenizer_lattice::JapaneseTokenizer> tokenizer;
  word_usage::rule_language::CompiledEnvironment base;
  std::unique_ptr<word_usage::matcher::ParseContext> context;
  std::vector<word_usage::matcher::FirstSet> starts;
};

Analyser::Analyser(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because the unique_ptr in the header sees only a forward
// declaration and could not delete it there.
Analyser::~Analyser() = default;

platform::Result<std::unique_ptr<Analyser>, std::string> Analyser::create() {
  auto impl = std::make_unique<Impl>();
  auto unpacked = japanese_analyser::unpack_embedded_dictionary();
  if (!unpacked) return Failure(unpacked.error().message);
  // The dictionary must be in its final place before the tokenizer takes a view of it. Impl lives
  // on the heap, so handing its pointer to the Analyser later does not move the bytes.
  impl->dictionary = std::move(unpacked).value();
  auto tokenizer = tokenizer_lattice::JapaneseTokenizer::from_borrowed_dictionary_bytes(impl->dictionary.view());
  if (!tokenizer.ok()) return Failure(tokenizer.error().display());
  impl->tokenizer = std::move(tokenizer).value();
  impl->base = word_usage::rule_language::Environment::compile(
      "", word_usage::rule_language::load_source_text(word_usage::linter::embedded_base()));
  // Without usable base definitions the merged tokens would differ from those the rules are meant
  // to match, so creation fails, with the first error as the message.
  if (!impl->base.errors.empty()) return Failure("base definitions: " + impl->base.errors.front().message);
  impl->context = std::make_unique<word_usage::matcher::ParseContext>(impl->base.scopes.arena);
  impl->starts = word_usage::matcher::merge_rule_starts(impl->base.phrase_ids, *impl->base.scopes.arena);
  return std::unique_ptr<Analyser>(new Analyser(std::move(impl)));
}

platform::Result<std::vector<word_usage::matcher::Token>, std::string> Analyser::raw_tokens(std::string_view text) {
  auto raw = impl_->tokenizer->tokenize(text);
  if (!raw.ok()) return Failure(raw.error().to_string());
  return std::move(raw).value();
}

// Tokenizes, then applies the merges and conversions of the base definitions. The generated
// patterns are built from these tokens, not the raw ones, because the rules match after merging.
// Calls share one parse context.
platform::Result<std::vector<word_usage::matcher::Token>, std::string> Analyser::tokens(std::string_view text) {
  auto raw = raw_tokens(text);
  if (!raw.ok()) return Failure(raw.error());
  auto merged = word_usage::matcher::preprocess(impl_->base.phrase_ids, *raw, *impl_->context, impl_->base.converter,
                                              impl_->starts);
  if (!merged.ok()) return Failure(merged.error().display());
  return std::move(merged).value();
}

namespace {

// Sentences around a found wording: the analyser may cut a wording one way on
// its own and another way inside a sentence.
struct Frame {
  std::string_view before;
  std::string_view after;
};
// The empty frame comes first so that the cut of the wording alone leads the pattern. Adding or
// reordering frames can change the generated text of many rows.
constexpr Frame kFrames[] = {{"", ""},
                             {"", "を確認する。"},
                             {"甲は、", "を確認する。"},
                             {"甲は、", "の"},
                             {"その", "が"},
                             {"甲は、", "、乙に通知する。"},
                             {"甲は、", "。"},
                             {"甲は、", "がある。"},
                             {"甲は、", "はない。"},
                             {"甲は、", "の規定による。"},
                             {"甲は、", "による。"}};

// The surfaces of the tokens that cover exactly the wording inside a framed
// text; nothing when a token crosses the wording's edge.
std::optional<std::vector<std::string>> wording_tokens(const std::vector<word_usage::matcher::Token>& tokens,
                                                       std::size_t begin, std::size_t end) {
  // Offsets are in bytes. For 移り変り after 甲は、 the wording spans 9 to 21; the tokens 移り (9 to 15)
  // and 変り (15 to 21) both lie inside and are returned in order.
  std::vector<std::string> out;
  std::size_t at = 0;
  for (const word_usage::matcher::Token& token : tokens) {
    const std::size_t next = at + token.surface_text().size();
    if (at >= begin && next <= end) {
      out.emplace_back(token.surface_text());
    } else if (at < end && next > begin) {
      // The token overlaps the wording but sticks out of it, so this sentence has no cut that a
      // pattern for the wording alone could use.
      return std::nullopt;
    }
    at = next;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

namespace {

using Cut = std::vector<std::string>;

// Sentences with an ending after a found wording that is a noun: the base
// definitions merge a noun with the な, に or だ that follows it (広汎な,
// 杜撰な, 肝心な), and a dependent noun with は (現在の所は), into one token,
// which the wording's own tokens do not match.
struct EndingFrame {
  std::string_view before;
  std::string_view ending;
  std::string_view after;
};
// The order fixes the order of the merged alternatives: 広汎 yields 広汎な, then 広汎に, then 広汎だ. The two
// な frames give the same cut once, as duplicates are dropped.
constexpr EndingFrame kEndingFrames[] = {
    {"乙は、", "な", "権限を有する。"}, {"これは", "な", "点である。"}, {"乙は、", "に", "行う。"}, {"それは", "だ", "。"},
    {"甲は、", "は", "ない。"}};

// Whether a converted part-of-speech code names a noun or an adjectival noun.
bool noun_code(std::string_view code) { return !code.empty() && (code.front() == 'N' || code.front() == 'L'); }

// Every distinct way the analyser cuts a row's found wording, first the
// wording on its own.
platform::Result<std::vector<Cut>, std::string> found_cuts(const PairRow& row, Analyser& analyser) {
  // Kept in the order of first discovery and searched linearly for duplicates, so that the same
  // table gives the same text.
  std::vector<Cut> cuts;
  // Fails only when the analyser does. A frame that yields no usable cut is not an error, and
  // callers look at failure alone, not at the returned bool.
  auto add_framed = [&](std::string_view before, std::string_view wording, std::string_view after)
      -> platform::Result<bool, std::string> {
    const std::string text = std::string(before) + std::string(wording) + std::string(after);
    auto tokens = analyser.tokens(text);
    if (!tokens.ok()) return Failure("line " + std::to_string(row.line) + ": " + tokens.error());
    std::size_t total = 0;
    for (const word_usage::matcher::Token& token : *tokens) total += token.surface_text().size();
    // When the surfaces do not add up to the length of the text, byte offsets summed from them no
    // longer point into it, so the frame is passed over.
    if (total != text.size()) return false;
    auto cut = wording_tokens(*tokens, before.size(), before.size() + wording.size());
    if (cut && std::find(cuts.begin(), cuts.end(), *cut) == cuts.end()) cuts.push_back(std::move(*cut));
    return true;
  };
  for (const Frame& frame : kFrames) {
    auto added = add_framed(frame.before, row.found, frame.after);
    if (!added.ok()) return Failure(added.error());
  }
  // The wording as the surroundings that silence it hold it.
  for (const auto* items : {&row.silent_before, &row.silent_after}) {
    // The tokens of an item are joined without the +, as they stand in running text: _の+一部 tries
    // 薬事法の一部を確認する。 This finds cuts that occur only beside those words.
    for (const std::vector<std::string>& item : *items) {
      std::string words;
      for (const std::string& w : item) words += w;
      auto added = items == &row.silent_before ? add_framed(words, row.found, "を確認する。")
                                               : add_framed("", row.found, words + "を確認する。");
      if (!added.ok()) return Failure(added.error());
    }
  }
  // Callers rely on a successful result holding at least one cut; an empty pattern would not be a
  // usable phrase.
  if (cuts.empty()) return Failure("line " + std::to_string(row.line) + ": no tokens in " + row.found);
  // A noun with the ending merged into its last token: the wording and the
  // ending together, where no token ends between them.
  auto alone = analyser.tokens(row.found);
  if (!alone.ok()) return Failure("line " + std::to_string(row.line) + ": " + alone.error());
  // The last token decides, since that is the one an ending would merge with. Verbs and other
  // words get no ending frames.
  if (!alone->empty() && !alone->back().feature_list().empty() && noun_code(alone->back().feature_list()[0])) {
    for (const EndingFrame& frame : kEndingFrames) {
      const std::string text =
          std::string(frame.before) + row.found + std::string(frame.ending) + std::string(frame.after);
      auto tokens = analyser.tokens(text);
      if (!tokens.ok()) return Failure("line " + std::to_string(row.line) + ": " + tokens.error());
      const std::size_t wording_end = frame.before.size() + row.found.size();
      // The token that holds the wording's end and the ending must be a noun
      // or an adjectival noun with its ending (not a verb cut otherwise).
      std::size_t at = 0;
      bool merged = false;
      for (const word_usage::matcher::Token& token : *tokens) {
        const std::size_t next = at + token.surface_text().size();
        // The tokens follow one another without gaps, so at most one can span the wording's end.
        // In 乙は、広汎な権限を有する。 the wording ends at byte 15 and 広汎な runs from 9 to 18, which is 15 plus
        // the 3 bytes of な, so it counts as merged. A token reaching further would hold more than
        // the ending.
        if (at < wording_end && next > wording_end)
          merged = !token.feature_list().empty() && noun_code(token.feature_list()[0]) &&
                   next == wording_end + frame.ending.size();
        at = next;
      }
      if (!merged || at != text.size()) continue;
      // The ending is passed as part of the wording, so that wording_tokens accepts the merged
      // token instead of rejecting it for crossing the edge.
      auto added = add_framed(frame.before, row.found + std::string(frame.ending), frame.after);
      if (!added.ok()) return Failure(added.error());
    }
  }
  return cuts;
}

// The cuts as one pattern: alternatives of token sequences.
std::string cuts_pattern(const std::vector<Cut>& cuts) {
  // Callers pass at least one cut: found_cuts fails rather than return none, and the character
  // rules test their lists first.
  std::string pattern;
  for (const Cut& cut : cuts) {
    if (!pattern.empty()) pattern += " / ";
    std::string sequence;
    for (const std::string& surface : cut) {
      if (!sequence.empty()) sequence += ' ';
      sequence += quoted(surface);
    }
    // Brackets are needed only where a sequence of several tokens stands among alternatives:
    // "移り変り" / ("移り" "変り"). A single cut is written bare, as "巡" "廻", and callers that append to a
    // pattern add their own brackets.
    pattern += cuts.size() > 1 && cut.size() > 1 ? "(" + sequence + ")" : sequence;
  }
  return pattern;
}

}  // namespace

// Writes one set per row in one of three shapes: by forms, with silencing surroundings, or as a
// plain phrase with optional followers. The names inside the sets repeat from row to row, as each
// set is closed before the next.
platform::Result<std::string, std::string> pair_rules_text(const std::vector<PairRow>& rows, Analyser& analyser) {
  std::string out;
  for (const PairRow& row : rows) {
    if (!row.forms.empty()) {
      std::string forms;
      for (const std::string& form : row.forms) forms += (forms.empty() ? "" : ", ") + quoted(form);
      // A token that is the suggested wording of a pair is right, though it
      // holds a form (差押え, the noun of the statutes, cut as a verb).
      std::string right;
      // Needed only for matching by part of a token. The form 押え also occurs in 差押え, the
      // suggestion of another row, so that word is listed as an exception. The search covers the
      // whole table, which means that adding a row can change the rule of a different one.
      if (!row.whole_forms) {
        std::set<std::string> seen;
        for (const PairRow& other : rows) {
          if (!seen.insert(other.suggested).second) continue;
          for (const std::string& form : row.forms)
            if (other.suggested.find(form) != std::string::npos) {
              right += (right.empty() ? "" : ", ") + quoted(other.suggested);
              break;
            }
        }
      }
      out += "set {\n    class 品詞限定 { \"品詞\": " + quoted(row.pos) + " };\n    enum 語形 [" + forms + "];\n";
      if (!right.empty()) out += "    enum 正用語 [" + right + "];\n";
      // The % asks for a token that contains a form; without it the token must equal one. The
      // exceptions are compared as whole tokens, so 差押え is spared while an inflected 差し押えて is
      // still reported.
      out += std::string("    condition 誤用語形: 品詞限定 && ") + (row.whole_forms ? "" : "%") + "語形" +
             (right.empty() ? "" : " && !正用語") + ";\n    phrase 誤用語組合せ: 誤用語形;\n" +
             "    message 誤用語チェック: 誤用語組合せ -> " + quoted(pair_message(row)) + ";\n}\n";
      continue;
    }
    auto cuts = found_cuts(row, analyser);
    if (!cuts.ok()) return Failure(cuts.error());
    std::string pattern = cuts_pattern(*cuts);
    if (!row.silent_before.empty() || !row.silent_after.empty()) {
      // A surrounding that silences the wording is taken whole without a
      // finding (the match of 除外 captures no token), so the wording inside
      // it is passed over.
      const std::string wording = "(" + pattern + ")";
      // For 薬事法 cut as one token with ~旧_ _等 _の+一部 this becomes ("旧" ("薬事法")) / (("薬事法") "等") /
      // (("薬事法") "の" "一部"). The brackets around the wording keep several cuts together as one
      // element.
      std::string surroundings;
      auto words = [](const std::vector<std::string>& item) {
        std::string out;
        for (const std::string& w : item) out += (out.empty() ? "" : " ") + quoted(w);
        return out;
      };
      for (const std::vector<std::string>& item : row.silent_before)
        surroundings += (surroundings.empty() ? "(" : " / (") + words(item) + " " + wording + ")";
      for (const std::vector<std::string>& item : row.silent_after)
        surroundings += (surroundings.empty() ? "(" : " / (") + wording + " " + words(item) + ")";
      out += "set {\n    phrase 位置: ^?;\n    phrase 除外文脈: " + surroundings +
             ";\n    condition 除外: 位置 && 除外文脈;\n    phrase 誤用語組合せ: 除外 / " + wording + ";\n";
      out += "    message 誤用語チェック: 誤用語組合せ -> " + quoted(pair_message(row)) + ";\n}\n";
      continue;
    }
    if (row.followers.empty()) {
      out += "set {\n    phrase 誤用語組合せ: " + pattern + ";\n";
    } else {
      std::string followers;
      for (const std::string& word : row.followers) followers += (followers.empty() ? "" : ", ") + quoted(word);
      // Without the brackets the follower would attach to the last alternative alone, and the
      // other cuts would report whatever came next.
      if (cuts->size() > 1) pattern = "(" + pattern + ")";
      if (row.followers_excluded) {
        out += "set {\n    enum 後続語 [" + followers + "];\n    condition 後続語以外: !後続語;\n    phrase 誤用語組合せ: " +
               pattern + " 後続語以外;\n";
      } else {
        out += "set {\n    enum 後続語 [" + followers + "];\n    phrase 誤用語組合せ: " + pattern + " 後続語;\n";
      }
    }
    out += "    message 誤用語チェック: 誤用語組合せ -> " + quoted(pair_message(row)) + ";\n}\n";
  }
  return out;
}

// Each non-empty line is stored whole as a key. Lookups use single characters, so a line with a
// trailing space or a second character would match nothing.
std::set<std::string> parse_table_kanji(std::string_view text) {
  std::set<std::string> kanji;
  for (std::string_view line : split(text, '\n')) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) kanji.emplace(line);
  }
  return kanji;
}

std::vector<std::string> outside_ideographs(std::string_view text, const std::set<std::string>& table) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    std::size_t len = 1;
    const bool ok = platform::text::decode_utf8(text, i, cp, len);
    const std::string c(text.substr(i, len));
    // Bytes that do not decode are passed over. With the common-use table, 火焔と気焔、叡智。 gives 焔, 叡
    // and 智, the second 焔 being dropped as already listed.
    if (ok && platform::text::is_ideograph(cp) && table.count(c) == 0 && std::find(out.begin(), out.end(), c) == out.end())
      out.push_back(c);
    i += len;
  }
  return out;
}

// Collects the cuts of all rows by character before writing anything. A character shared by
// several wordings, as 焔 is by 火焔 and 気焔, thus gets a single rule that knows every exception;
// separate rules would each report the wordings of the other.
platform::Result<std::string, std::string> outside_character_rules(const std::vector<PairRow>& rows,
                                                                         Analyser& analyser,
                                                                         const std::set<std::string>& table) {
  // Per character, in the order of first use: the cuts of every found or
  // suggested wording that holds it.
  std::vector<std::pair<std::string, std::vector<Cut>>> characters;
  for (const PairRow& row : rows) {
    for (const std::string* wording : {&row.found, &row.suggested}) {
      const std::vector<std::string> outside = outside_ideographs(*wording, table);
      if (outside.empty()) continue;
      // The rule for the character stays quiet inside the wording and leaves it to the pair. A
      // pair that reports only before certain followers would let the wording go unreported
      // elsewhere, and a row with forms matches by stem rather than by these cuts.
      if (!row.forms.empty() || (!row.followers.empty() && !row.followers_excluded))
        return Failure("line " + std::to_string(row.line) + ": " + outside.front() +
                   " is outside the common-use table; such a wording takes no forms cell or followers required");
      // found_cuts reads the found field, so the suggested wording is put there to be cut the same
      // way. The silencing surroundings come along in the copy and serve as frames for it too.
      PairRow as_found = row;
      as_found.found = *wording;
      auto cuts = found_cuts(as_found, analyser);
      if (!cuts.ok()) return Failure(cuts.error());
      for (const std::string& c : outside) {
        auto at = std::find_if(characters.begin(), characters.end(), [&](const auto& e) { return e.first == c; });
        // Appending keeps the order of first use, which fixes the order of the rules in the
        // output; a map would sort by character instead.
        if (at == characters.end()) at = characters.insert(characters.end(), {c, {}});
        // Copied, not moved, because a wording with two outside characters gives the same cuts to
        // both.
        for (Cut& cut : *cuts)
          if (std::find(at->second.begin(), at->second.end(), cut) == at->second.end()) at->second.push_back(cut);
      }
    }
  }
  // A token holding the character is reported unless a wording that holds it
  // starts there. A wording that holds it only in a later token is taken
  // whole from its first token without a finding (the match of 除外 captures
  // no token), so that later token is passed over. The rule is tried at every
  // token; most fail at the first test, whether the token holds the character.
  std::string out;
  for (const auto& [c, cuts] : characters) {
    std::vector<Cut> first, later;
    for (const Cut& cut : cuts) {
      // A cut of 火焔 as one token goes to first; 巡 followed by 廻 goes to later for 廻. A cut holding
      // the character both in its first token and in a later one belongs in both lists. front() is
      // valid because wording_tokens returns no empty cut.
      if (cut.front().find(c) != std::string::npos) first.push_back(cut);
      for (std::size_t k = 1; k < cut.size(); ++k)
        if (cut[k].find(c) != std::string::npos) {
          later.push_back(cut);
          break;
        }
    }
    // A name (名詞,固有名詞) is written as its bearer writes it.
    out += "set {\n    enum 特定用語 [" + quoted(c) + "];\n    class 固有名詞 { \"品詞1\": \"固有名詞\" };\n";
    // An empty list has no pattern to write, so its phrase and the reference to it are left out
    // together, here and for the later cuts below.
    if (first.empty()) {
      out += "    condition 特定漢字: %特定用語 && !固有名詞;\n";
    } else {
      out += "    phrase 除外語: " + cuts_pattern(first) +
             ";\n    condition 特定漢字: %特定用語 && !除外語 && !固有名詞;\n";
    }
    if (later.empty()) {
      out += "    phrase 誤用語組合せ: 特定漢字;\n";
    } else {
      out += "    phrase 位置: ^?;\n    phrase 後続除外語: " + cuts_pattern(later) +
             ";\n    condition 除外: 位置 && 後続除外語;\n    phrase 誤用語組合せ: 特定漢字 / 除外;\n";
    }
    out += "    message 誤用語チェック: 誤用語組合せ -> " + quoted("JsYy9401, 「" + c + "」は常用漢字外です。") + ";\n}\n";
  }
  return out;
}

// The pair rules come first, then the character rules. Either failure discards both, so the caller
// does not get a partial text.
platform::Result<std::string, std::string> generated_rules_text(const std::vector<PairRow>& rows,
                                                                      Analyser& analyser,
                                                                      const std::set<std::string>& table) {
  auto pairs = pair_rules_text(rows, analyser);
  if (!pairs.ok()) return Failure(pairs.error());
  auto outside = outside_character_rules(rows, analyser, table);
  if (!outside.ok()) return Failure(outside.error());
  return *pairs + *outside;
}

}  // namespace word_usage::pairs
