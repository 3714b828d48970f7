#include "law-links/engine/citation.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "law-links/engine/annex_patterns.hpp"
#include "law-links/numerals/number_matcher.hpp"

namespace law_links::citation {

namespace {

bool names_an_instrument(TokenKind t) {
  return t == TokenKind::LinkedText || t == TokenKind::SameLaw || t == TokenKind::SameLawRelated;
}

// A copy of the link without its tokens: what a later item takes from it.
std::shared_ptr<const Link> base_of(const Link& l) {
  auto b = std::make_shared<Link>();
  b->link_type = l.link_type;
  b->municipality_code = l.municipality_code;
  b->law_code = l.law_code;
  b->law_kind_name = l.law_kind_name;
  b->law_title = l.law_title;
  b->position_key_from = l.position_key_from;
  b->position_key_to = l.position_key_to;
  b->marked_for_deletion = l.marked_for_deletion;
  b->unsuitable_wording = l.unsuitable_wording;
  b->inherited_by_table = l.inherited_by_table;
  b->index = l.index;
  b->citation_style = l.citation_style;
  b->names_unknown_law = l.names_unknown_law;
  return b;
}

bool same(const InForce& a, const InForce& b) {
  return a.instrument == b.instrument && a.base == b.base && a.token == b.token && a.amended == b.amended &&
         a.at_name == b.at_name;
}

}  // namespace

Instrument instrument_of(const Link& link, TokenKind token, const std::optional<std::string>& law_code) {
  if (link.names_unknown_law) return Instrument::Unknown;
  if (!link.law_code.empty()) return law_code && link.law_code == *law_code ? Instrument::Text : Instrument::Law;
  return names_an_instrument(token) && link.marked_for_deletion ? Instrument::Unknown : Instrument::Text;
}

bool InForce::of_another(const Link& link) const {
  if (link.names_unknown_law) return true;
  return !link.law_code.empty() && !(text_law != nullptr && *text_law && link.law_code == **text_law);
}

namespace {

// The words that continue or narrow a reference: the joiners of a list and
// blanks first, then the range words and the parts of an article. Where one
// word begins another, the longer comes first.
constexpr std::size_t kJoinerCount = 21;
constexpr std::size_t kPartsFrom = 29;
constexpr std::array<std::string_view, 43> kContinuingWords = {
    // joiners
    "、", "，", ",", "・", "及び", "並びに", "又は", "若しくは", "かつ", "且つ", "及ビ", "並ビニ", "又ハ", "若シクハ",
    "および", "ならびに", "または", "もしくは", "ないしは",
    // blanks
    " ", "　",
    // range words
    "から", "カラ", "まで", "マデ", "迄", "乃至", "ないし", "ナイシ",
    // parts of an article
    "ただし書き", "ただし書", "但し書き", "但し書", "但書", "タダシ書", "本文", "前段", "中段", "後段", "柱書き", "柱書",
    "各号列記以外の部分", "列記以外の部分"};
static_assert(kContinuingWords[kJoinerCount] == "から" && kContinuingWords[kPartsFrom] == "ただし書き");

// The bytes of the first character of a text, packed (0 for none).
constexpr std::uint32_t first_char(std::string_view text) {
  if (text.empty()) return 0;
  const auto lead = static_cast<unsigned char>(text[0]);
  const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  std::uint32_t packed = 0;
  for (std::size_t i = 0; i < n && i < text.size(); ++i) packed = packed << 8 | static_cast<unsigned char>(text[i]);
  return packed;
}

// The first characters of those words, sorted: most texts begin with none
// of them and are told apart at once.
constexpr auto kContinuingInitials = [] {
  std::array<std::uint32_t, kContinuingWords.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = first_char(kContinuingWords[i]);
  std::sort(out.begin(), out.end());
  return out;
}();

// The text is one or more of the first `count` words, one after another.
bool made_of_words(std::string_view text, std::size_t count) {
  if (text.empty()) return false;
  const auto words = std::span(kContinuingWords).first(count);
  while (!text.empty()) {
    if (!std::binary_search(kContinuingInitials.begin(), kContinuingInitials.end(), first_char(text))) return false;
    const auto w = std::find_if(words.begin(), words.end(), [&](std::string_view x) { return text.starts_with(x); });
    if (w == words.end()) return false;
    text.remove_prefix(w->size());
  }
  return true;
}

constexpr std::string_view kStop = "。";

}  // namespace

bool joins_items(std::string_view text) { return made_of_words(text, kJoinerCount); }

bool continues_reference(std::string_view text) { return made_of_words(text, kContinuingWords.size()); }

std::size_t part_of_article_at(std::string_view text) {
  // Every part begins with a character of three bytes; the last byte of the
  // first character tells most texts apart at once (this runs at every
  // character of plain text).
  static constexpr auto kThirdBytes = [] {
    std::array<bool, 256> out{};
    for (std::size_t i = kPartsFrom; i < kContinuingWords.size(); ++i) out[static_cast<unsigned char>(kContinuingWords[i][2])] = true;
    return out;
  }();
  static_assert([] {
    for (std::size_t i = kPartsFrom; i < kContinuingWords.size(); ++i)
      if ((static_cast<unsigned char>(kContinuingWords[i][0]) & 0xF0) != 0xE0) return false;
    return true;
  }());
  static constexpr auto kInitials = [] {
    std::array<std::uint32_t, kContinuingWords.size() - kPartsFrom> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = first_char(kContinuingWords[kPartsFrom + i]);
    return out;
  }();
  if (text.size() < 3 || !kThirdBytes[static_cast<unsigned char>(text[2])]) return 0;
  if (std::find(kInitials.begin(), kInitials.end(), first_char(text.substr(0, 3))) == kInitials.end()) return 0;
  const auto parts = std::span(kContinuingWords).subspan(kPartsFrom);
  const auto w = std::find_if(parts.begin(), parts.end(), [&](std::string_view x) { return text.starts_with(x); });
  return w == parts.end() ? 0 : w->size();
}

bool amends(std::string_view text) {
  return text.starts_with("の一部を次のように改正する") || text.starts_with("の一部を次のように改める") ||
         text.starts_with("の全部を次のように改正する");
}

namespace {

// The line up to the 。 that ends it (blanks after it left out), or none when
// no sentence ends the line.
std::optional<std::string_view> up_to_final_stop(std::string_view line) {
  static constexpr std::string_view kBlank = "　";
  while (line.ends_with(" ") || line.ends_with(kBlank)) line.remove_suffix(line.ends_with(" ") ? 1 : kBlank.size());
  if (!line.ends_with(kStop)) return std::nullopt;
  line.remove_suffix(kStop.size());
  return line;
}

// Some place of the text outside the words it quotes (「…」) begins with one
// of the words.
bool has_unquoted(std::string_view text, std::span<const std::string_view> words) {
  for (int quoted = 0; !text.empty(); text.remove_prefix(1)) {  // a lead byte never matches inside a character
    if (text.starts_with("「")) {
      ++quoted;
    } else if (text.starts_with("」")) {
      quoted -= quoted > 0 ? 1 : 0;
    } else if (quoted == 0 && std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.starts_with(w); })) {
      return true;
    }
  }
  return false;
}

// The last sentence of a line that a 。 ends, without its 。.
std::optional<std::string_view> last_sentence(std::string_view line) {
  const auto ended = up_to_final_stop(line);
  if (!ended) return std::nullopt;
  std::string_view sentence = *ended;
  if (const std::size_t end = sentence.rfind(kStop); end != std::string_view::npos) sentence.remove_prefix(end + kStop.size());
  return sentence;
}

// The text is one annex's name, whole (別表, 別表第二, 様式第一号, 別記様式, 付録第一).
bool is_annex_name(std::string_view text) {
  if (text.empty()) return false;
  for (const platform::regex::Regex* pattern : {&annex_patterns::annexed_table_pattern(), &annex_patterns::form_pattern(),
                                                &annex_patterns::appendix_pattern()}) {
    const auto name = annex_patterns::match_at_start(*pattern, text);
    if (name && name->size() == text.size()) return true;
  }
  return false;
}

// The number of annexes a list of names ending at the end of `text` names
// (別表第一及び別表第二, 別表第三、様式第一号); 0 when its last item is none.
std::size_t annexes_listed_at_end(std::string_view text) {
  static constexpr std::array<std::string_view, 4> kJoiners = {"、", "及び", "並びに", "，"};
  std::size_t count = 0;
  while (!text.empty()) {
    // The last joiner, and the item after it.
    std::size_t cut = std::string_view::npos;
    std::size_t joiner = 0;
    for (const std::string_view j : kJoiners) {
      const std::size_t at = text.rfind(j);
      if (at != std::string_view::npos && (cut == std::string_view::npos || at > cut)) {
        cut = at;
        joiner = j.size();
      }
    }
    const std::string_view item = cut == std::string_view::npos ? text : text.substr(cut + joiner);
    if (!is_annex_name(item)) break;
    ++count;
    if (cut == std::string_view::npos) break;
    text = text.substr(0, cut);
  }
  return count;
}

}  // namespace

bool gives_new_text(std::string_view line) {
  const auto last = last_sentence(line);
  if (!last) return false;
  const std::string_view sentence = *last;
  if (sentence.ends_with("次のように改める") || sentence.ends_with("次のように加える")) return true;
  if (sentence.ends_with("次のように改正する")) return !sentence.ends_with("一部を次のように改正する");
  // 次の一条を加える, 同条に次の一項を加える, 次のただし書を加える: 次の within
  // the last clause of the sentence, outside the words it quotes (「及び」の次に
  // 「次の各号に掲げる」を加える puts in words only).
  if (!sentence.ends_with("を加える")) return false;
  const std::size_t clause = sentence.rfind("、");
  static constexpr std::array<std::string_view, 1> kNext = {"次の"};
  return has_unquoted(sentence.substr(clause == std::string_view::npos ? 0 : clause), kNext);
}

std::optional<std::size_t> annexes_given(std::string_view line) {
  if (!gives_new_text(line)) return std::nullopt;
  std::string_view sentence = *last_sentence(line);
  // What is given anew: 別表を次のように改める, 別表第一及び別表第二を次のよう
  // に改める.
  for (const std::string_view ending : {std::string_view("を次のように改める"), std::string_view("を次のように改正する")}) {
    if (!sentence.ends_with(ending)) continue;
    const std::size_t count = annexes_listed_at_end(sentence.substr(0, sentence.size() - ending.size()));
    if (count == 0) return std::nullopt;
    return count;
  }
  // What is added: 次の一表を加える, 次の二表を加える, 次の別表を加える, 次の様式を加える.
  constexpr std::string_view kAdds = "を加える";
  constexpr std::string_view kNext = "次の";
  if (!sentence.ends_with(kAdds)) return std::nullopt;
  sentence.remove_suffix(kAdds.size());
  const std::size_t next = sentence.rfind(kNext);
  if (next == std::string_view::npos) return std::nullopt;
  std::string_view added = sentence.substr(next + kNext.size());
  std::size_t count = 1;
  if (const auto n = numerals::number_matcher::find_first_number(added, false, true)) {
    if (n->value <= 0) return std::nullopt;
    count = static_cast<std::size_t>(n->value);
    added.remove_prefix(n->byte_len);
  }
  // 表 and 様式 counted (一表, 二様式), or an annex's name (別表, 別記様式).
  if (added == "表" || added == "様式" || added == "書式" || is_annex_name(added)) return count;
  return std::nullopt;
}

bool is_instruction(std::string_view line) {
  const auto sentence = up_to_final_stop(line);
  if (!sentence) return false;
  static constexpr std::array<std::string_view, 6> kVerbs = {"改める", "削る", "加える", "改正する", "繰り下げる", "繰り上げる"};
  // A renumbering ends in とする after the new number (第十四条を第十三条
  // とする。, 「甲」とする。), which a provision's とする follows no such word.
  static constexpr std::array<std::string_view, 9> kRenumbered = {"条", "項", "号", "章", "節", "款", "目", "編", "」"};
  static constexpr std::string_view kMakes = "とする";
  const auto ends_with_any = [](std::string_view text, std::span<const std::string_view> words) {
    return std::any_of(words.begin(), words.end(), [&](std::string_view w) { return text.ends_with(w); });
  };
  const bool renumbers =
      sentence->ends_with(kMakes) && ends_with_any(sentence->substr(0, sentence->size() - kMakes.size()), kRenumbered);
  if (!renumbers && !ends_with_any(*sentence, kVerbs)) return false;
  // A provision's line has its label and a blank.
  static constexpr std::array<std::string_view, 2> kBlanks = {" ", "　"};
  return !has_unquoted(*sentence, kBlanks);
}

bool Tracker::reads_holder(TokenKind t) {
  switch (t) {
    case TokenKind::LinkedText:
    case TokenKind::SameLaw:
    case TokenKind::SameLawRelated:
    case TokenKind::Position:
    case TokenKind::Supplementary:
    case TokenKind::SameProvision:
    case TokenKind::Current:
    case TokenKind::Previous:
    case TokenKind::Next: return true;
    default: return false;
  }
}

void Tracker::name(const ArticleTextToken& t, const Link& holder, std::optional<Instrument> instrument) {
  current_.instrument = instrument ? *instrument : instrument_of(holder, t.token_type, law_code_);
  if (current_.instrument == Instrument::Text) {
    current_ = text();
  } else {
    current_.base = base_of(holder);
    current_.token = static_cast<std::int64_t>(t.index);
  }
}

void Tracker::after(const ArticleTextToken& t, const Link* holder, std::string_view text) {
  switch (t.token_type) {
    case TokenKind::LinkedText:
    case TokenKind::SameLaw:
    case TokenKind::SameLawRelated:
      if (holder != nullptr) {
        current_.amended = false;
        name(t, *holder);
        current_.at_name = cites_another();
      }
      return;
    case TokenKind::Position:
    case TokenKind::Supplementary:
    case TokenKind::SameProvision:
    case TokenKind::Current:
    case TokenKind::Previous:
    case TokenKind::Next:
      // A reference's instrument is its link's: the next item follows it.
      // An amendment stays in force over the references of the amended
      // instrument.
      if (holder != nullptr) {
        // Inside an amendment a reference relative to where it stands is
        // the amended instrument's too: the amendment goes on.
        const bool relative =
            t.token_type == TokenKind::Current || t.token_type == TokenKind::Previous || t.token_type == TokenKind::Next;
        if (relative && current_.amended) return;
        const Instrument before = current_.instrument;
        const bool amended = current_.amended;
        // A reference that goes on the name's own link (浄化法第三条) is of
        // the instrument the name named, whatever the link says of itself.
        const bool on_name = current_.at_name && !holder->component_tokens.empty() &&
                             static_cast<std::int64_t>(holder->component_tokens.front().index) == current_.token;
        // Any other item of another instrument's list (浄化法第二条、第六条及び
        // 第一条: a later one, one numbered lower, 同条) was built in that
        // instrument: unless its link names a law of its own, it is of the
        // instrument in force, also where the name's link names no law
        // (an abbreviation of an unknown law defined in an earlier paragraph).
        const bool item = !relative && before != Instrument::Text && holder->law_code.empty() && !holder->names_unknown_law;
        name(t, *holder, on_name || item ? std::optional(before) : std::nullopt);
        current_.amended = amended && current_.instrument == before;
        current_.at_name = false;
      }
      return;
    case TokenKind::PlainText:
      if (current_.at_name && text == "の") return;
      if (current_.at_name && amends(text) && cites_another()) {
        current_.amended = true;
        current_.at_name = false;
        amendment_ = current_;
        return;
      }
      if (current_.amended || (!current_.at_name && continues_reference(text))) return;
      current_ = ended();
      return;
    case TokenKind::Conjunction:
      // Names joined before any article of theirs: a list of instruments.
      if (current_.at_name && !current_.amended) current_ = ended();
      return;
    case TokenKind::OpenParen:
      if (!at_open_.empty() && same(at_open_.back().in_force, current_))
        ++at_open_.back().notes;
      else
        at_open_.push_back({current_, 1});
      return;
    case TokenKind::CloseParen:
      if (!at_open_.empty()) {
        current_ = at_open_.back().in_force;
        if (--at_open_.back().notes == 0) at_open_.pop_back();
      }
      return;
    case TokenKind::Proviso:
      // ただし書 and 列記以外の部分 are part of the reference, and the list
      // goes on; a suffix (の規定, の表) ends the citation.
      if (!current_.amended && text.starts_with("の")) current_ = ended();
      return;
    default:  // range words: the list goes on
      return;
  }
}

}  // namespace law_links::citation
