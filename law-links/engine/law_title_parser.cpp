#include "law-links/engine/law_title_parser.hpp"

#include "law-links/engine/position.hpp"
#include "law-links/engine/string_util.hpp"
#include "law-links/engine/word_bounds.hpp"

namespace law_links::parser {

namespace text_util = numerals::text_util;
namespace statement = numerals::promulgation_statement;
using text_util::CharText;

LawTitleParser::LawTitleParser(const config::Config& config) : config_(config) {
  for (const config::Municipality& j : config.municipality_list) {
    if (j.municipality_code == config.municipality_code)
      for (const config::SameLawWord& d : j.citation_words.same_law_words)
        kind_names_.insert(kind_names_.end(), d.format.begin(), d.format.end());
    std::vector<statement::LawKindEntry> kinds;
    kinds.reserve(j.law_kinds.size());
    for (const config::LawKindName& s : j.law_kinds) kinds.emplace_back(s.kind_name, s.kind_code);
    if (!statement_parsers_.contains(j.municipality_code)) municipality_order_.push_back(j.municipality_code);
    statement_parsers_.insert_or_assign(j.municipality_code, statement::PromulgationStatementParser(kinds));
  }
  for (const auto& era : numerals::date_matcher::era_table())
    law_title_parser::push_prefix_entry(era_tree_, era.name, &era);
}

void LawTitleParser::prepare(std::optional<std::string> law_code, std::uint64_t era_date) {
  law_code_ = std::move(law_code);
  era_date_ = era_date;
  first_citations_.clear();
}

namespace {

const config::Law* law_of(const config::Municipality& j, const config::LawRef& ref) {
  if (!j.law_list || ref.first >= j.law_list->size()) return nullptr;
  return &(*j.law_list)[ref.first];
}

const config::LawTitle* title_of(const config::Municipality& j, const config::LawRef& ref) {
  const config::Law* law = law_of(j, ref);
  if (law == nullptr || !law->title_list || ref.second >= law->title_list->size()) return nullptr;
  return &(*law->title_list)[ref.second];
}

// The title record of a match, through its municipality; none when any of
// the three is not in the configuration.
const config::LawTitle* title_of(const config::Config& config, const LawTitleMatch& m) {
  if (!m.law_ref) return nullptr;
  const config::Municipality* j = config.municipality(m.municipality_code);
  return j == nullptr ? nullptr : title_of(*j, *m.law_ref);
}

// The kind of a title link by its law: amending, lapsed by the content date,
// or in force.
LinkType kind_by_law(const config::Law& law, std::uint64_t era_date, LinkType in_force) {
  if (law.amending) return LinkType::AmendingLaw;
  if (law.lapse_date != 0 && law.lapse_date <= era_date) return LinkType::RepealedLaw;
  return in_force;
}

char32_t closing_of(char32_t open) { return open == U'(' ? U')' : U'）'; }

// The issuer a law number in characters [from, to) of `t` names before its
// kind (桜台町 in 平成三十年桜台町条例第十二号, 東京都 in 令和二年東京都規則第五号,
// 市 in 令和三年市条例第三十五号): characters [from, to) of the word between its
// date (…年, …日) and its last 第 that come before a law kind of `kinds` ending
// the word. None when the number names no issuer.
struct Issuer {
  std::size_t from = 0;
  std::size_t to = 0;
};
std::optional<Issuer> issuer_named(const CharText& t, std::size_t from, std::size_t to,
                                   const std::vector<config::LawKindName>& kinds) {
  const std::u32string_view note = std::u32string_view(t.chars).substr(from, to - from);
  const std::size_t number = note.rfind(U'第');
  if (number == std::u32string_view::npos) return std::nullopt;
  const std::size_t date_end = note.find_last_of(U"年日", number);
  if (date_end == std::u32string_view::npos || date_end + 1 >= number) return std::nullopt;
  const std::string_view word = t.slice(from + date_end + 1, from + number);
  for (const config::LawKindName& k : kinds) {
    if (k.kind_name.empty() || word.size() <= k.kind_name.size() || !word.ends_with(k.kind_name)) continue;
    const std::size_t kind_chars = text_util::char_count(k.kind_name);
    return Issuer{from + date_end + 1, from + number - kind_chars};
  }
  return std::nullopt;
}

// The error records of faulty citations, with the codes and messages a
// reply shows.
namespace citation_error {

// 9213: the law number after a title belongs to none of the title's laws.
ErrorInfo number_of_another_law(const std::string& code, std::string_view cited) {
  return {"9213", "引用解析結果の引用先法令番号と引用題名が一致しません。[" + code + "," + std::string(cited) + "]"};
}
// 9500: the law number after a title is not registered.
ErrorInfo unregistered_number(const std::string& code) {
  return {"9500", "題名又は法令番号が登録されていません。[" + code + "]"};
}
// 9210: a promulgation statement in brackets whose title is not registered.
ErrorInfo statement_without_title(const std::string& note) {
  return {"9210", "「" + note + "」が指し示す題名が登録されていません。"};
}
// 9505: the first citation of a title of another law without its number.
ErrorInfo number_needed(std::string_view cited) {
  return {"9505", "最初に引用された題名のため、法令番号が必要です。[" + std::string(cited) + "]"};
}

}  // namespace citation_error

}  // namespace

void LawTitleParser::register_first_citation(const LawTitleMatch& match) {
  if (match.link_type == LinkType::None || match.link_type == LinkType::PromulgationStatement) return;
  const config::LawTitle* title = title_of(config_, match);
  if (title == nullptr) return;
  const auto it = first_citations_.find(title->law_title);
  if (it != first_citations_.end() && match.law_code && it->second.law_code && *it->second.law_code > *match.law_code) return;
  first_citations_.insert_or_assign(title->law_title, match);
}

// The work of one parse call: the text decoded once, its comma-normalised
// copy with its own offset table, and the bracket matches.
class Recogniser {
 public:
  Recogniser(LawTitleParser& parser, std::string_view text, const numerals::position_key::PositionKey* key)
      : p_(parser),
        config_(parser.config_),
        t_(text),
        normalised_(utils::string_util::commas_to_ideographic(text)),
        nt_(normalised_),
        brackets_(t_.chars),
        item_level_(key != nullptr && position::provision_level_of(*key) == ProvisionLevel::Item),
        definitions_level_(may_hold_definitions(key)) {}

  std::vector<LawTitleMatch> run();

 private:
  struct TitleHit {
    const config::Municipality* municipality = nullptr;
    const std::vector<config::LawRef>* candidates = nullptr;
    std::size_t length = 0;  // characters
  };

  std::optional<TitleHit> title_at(std::size_t pos) const;
  std::optional<LawTitleMatch> title_match(std::size_t pos, const TitleHit& hit) const;
  void with_law_number(LawTitleMatch& match, const TitleHit& hit, const std::optional<std::string>& code) const;
  bool title_in(std::size_t from, std::size_t to) const;
  std::optional<statement::PromulgationStatementResult> read_statement(statement::PromulgationStatementParser& parser,
                                                                      std::size_t from, std::size_t to) const;
  statement::PromulgationStatementParser* statement_parser(std::string_view municipality_code) const;
  // One of the title's laws has law code `code`.
  bool is_candidate(const TitleHit& hit, std::string_view code) const;
  // The law code of the number in characters [from, to) read without the
  // issuer it names, by the statement reader of `municipality_code`; none
  // when it is not read so.
  std::optional<std::string> number_without_issuer(std::size_t from, std::size_t to, const Issuer& issuer,
                                                   std::string_view municipality_code) const;
  std::size_t first_full_stop_from(std::size_t from);
  std::optional<TitleHit> quoted_title(std::size_t open, std::size_t close);
  std::optional<LawTitleMatch> note_in_brackets(std::size_t l, const std::optional<LawTitleMatch>& current,
                                                const std::optional<TitleHit>& hit, const std::string& own,
                                                bool& unclosed, bool& another_instrument);
  bool take_note(std::optional<LawTitleMatch>& current, LawTitleMatch&& note, std::size_t l);
  void definition_in_brackets(LawTitleMatch& current, std::size_t l);
  void half_width_note(LawTitleMatch& current, std::size_t l);
  void number_without_brackets(std::optional<LawTitleMatch>& current, const std::optional<TitleHit>& hit,
                               std::size_t l, const std::string& own);
  void finish(LawTitleMatch& m);
  // The title `m` (with its number) opens a note that defines the word
  // before it as a name of the title's law (法（地方自治法をいう。）): the
  // find is the word with the note, as a title's find is the title with its
  // note, and the article after it goes on it. A note that says the word
  // names the law from there on (以下同じ, 以下この章において同じ) makes the
  // word the abbreviation `m` defines, in the places it names. The word
  // begins at or after `not_before`, the end of the last find.
  void word_defined_before(LawTitleMatch& m, std::size_t not_before) const;
  // Where the word that the title at `pos` ends begins: `pos` for a title
  // that starts a word, else the first of the word characters before it
  // (桜台町 in 桜台町まちづくり条例), at most kLongestPrefix of them.
  std::size_t name_start(std::size_t pos) const;
  // A name from `from` (or a later start up to `pos`, where the title
  // begins) to `end` was shown earlier to be another instrument's.
  bool named_another_before(std::size_t from, std::size_t pos, std::size_t end) const;
  // Remembers the name from `from` to `end` as another instrument's.
  void remember_another_instrument(std::size_t from, std::size_t end) {
    p_.names_of_other_instruments_.emplace(t_.slice(from, end));
  }
  const std::string& title_text(const LawTitleMatch& m) const;

  LawTitleParser& p_;
  const config::Config& config_;
  CharText t_;
  std::string normalised_;
  CharText nt_;
  utils::string_util::Brackets brackets_;
  // Definitions of kinds 2 and 3 (an item of a definitions article, an
  // article defining a term) are sought in article, paragraph and item
  // texts, and in texts without a key (a text parsed without its law code).
  static bool may_hold_definitions(const numerals::position_key::PositionKey* key) {
    if (key == nullptr) return true;
    const ProvisionLevel level = position::provision_level_of(*key);
    return level == ProvisionLevel::Article || level == ProvisionLevel::Paragraph || level == ProvisionLevel::Item;
  }
  bool item_level_;
  bool definitions_level_;
  std::optional<abbreviation_definitions::BackwardIndex> backward_;
  // What the notes in brackets hold, made when a half-width note first asks.
  std::optional<word_bounds::NoteContents> notes_;
  // Which quotations quote words, made when a quoted title first asks.
  std::optional<word_bounds::QuotedWords> quoted_words_;
  // The last answer of first_full_stop_from: the first 。 at or after `from`.
  std::size_t full_stop_from_ = SIZE_MAX;
  std::size_t full_stop_at_ = 0;
};

// The law number `code` read after the title of `match`: the candidate of
// the title with that law code, with its kind, or error 9213 (the number
// belongs to none of the title's laws) or 9500 (the number is not
// registered). The match's law code becomes `code`.
void Recogniser::with_law_number(LawTitleMatch& match, const TitleHit& hit,
                                 const std::optional<std::string>& code) const {
  // A number follows: it says whose the title is.
  match.number_of_another_instrument = false;
  match.link_hidden = false;
  if (code) {
    const config::Municipality* j = config_.municipality(match.municipality_code);
    if (j != nullptr && j->law_index_by_code.contains(*code)) {
      const config::LawRef* chosen = nullptr;
      for (const config::LawRef& ref : *hit.candidates) {
        const config::Law* law = law_of(*hit.municipality, ref);
        if (law != nullptr && law->law_code == *code) {
          chosen = &ref;
          break;
        }
      }
      if (chosen != nullptr) {
        match.law_ref = *chosen;
        match.link_type =
            kind_by_law(*law_of(*hit.municipality, *chosen), p_.era_date_, LinkType::LawTitleWithStatement);
      } else {
        match.error_info =
            citation_error::number_of_another_law(*code, t_.slice(match.offset, match.offset + match.length));
        match.number_of_another_instrument = true;
      }
    } else {
      match.error_info = citation_error::unregistered_number(*code);
      match.number_of_another_instrument = true;
    }
  }
  match.law_code = code;
}

std::optional<Recogniser::TitleHit> Recogniser::title_at(std::size_t pos) const {
  for (const config::Municipality& j : config_.municipality_list) {
    const auto hit = law_title_parser::find_longest_prefix(j.title_tree, nt_, pos);
    if (!hit) continue;
    if (hit->value->empty()) continue;
    return TitleHit{&j, hit->value, hit->end - hit->start};
  }
  return std::nullopt;
}

bool Recogniser::title_in(std::size_t from, std::size_t to) const {
  for (std::size_t i = from; i < to;) {
    if (t_[i] == U'「') {
      const std::int32_t c = brackets_.match(i);
      if (c < 0) return false;  // an unclosed 「 ends the search
      i = static_cast<std::size_t>(c) + 1;
      continue;
    }
    if (title_at(i)) return true;
    ++i;
  }
  return false;
}

const std::string& Recogniser::title_text(const LawTitleMatch& m) const {
  static const std::string kNone;
  const config::LawTitle* title = title_of(config_, m);
  return title == nullptr ? kNone : title->law_title;
}

std::optional<LawTitleMatch> Recogniser::title_match(std::size_t pos, const TitleHit& hit) const {
  const config::Municipality& j = *hit.municipality;
  const auto& candidates = *hit.candidates;
  const auto& cited = p_.first_citations_;
  std::optional<config::LawRef> choice;
  if (p_.law_code_ && !cited.empty()) {
    for (const config::LawRef& ref : candidates) {
      const config::LawTitle* title = title_of(j, ref);
      if (title == nullptr) continue;
      const auto it = cited.find(title->law_title);
      if (it != cited.end() && title->law_code != *p_.law_code_ && it->second.law_ref) {
        choice = it->second.law_ref;
        break;
      }
    }
  }
  if (!choice) {
    // By date: the latest promulgated on or before the content date, when the
    // first candidate is; on equal dates the later one.
    choice = candidates.front();
    for (std::size_t k = 1; k < candidates.size(); ++k) {
      const config::Law* law = law_of(j, candidates[k]);
      const config::Law* current = law_of(j, *choice);
      if (law == nullptr) continue;
      if (current == nullptr || (law->first_promulgation_date <= p_.era_date_ && law->first_promulgation_date >= current->first_promulgation_date))
        choice = candidates[k];
    }
    if (p_.law_code_) {
      for (auto it = candidates.rbegin(); it != candidates.rend(); ++it) {
        const config::Law* law = law_of(j, *it);
        if (law != nullptr && law->law_code == *p_.law_code_) {
          choice = *it;
          break;
        }
      }
    }
  }
  const config::Law* law = law_of(j, *choice);
  const config::LawTitle* title = title_of(j, *choice);
  if (law == nullptr || title == nullptr) return std::nullopt;

  LawTitleMatch m;
  m.law_ref = choice;
  m.offset = pos;
  m.length = hit.length;
  m.municipality_code = j.municipality_code;
  m.law_code = law->law_code;
  if (const auto it = cited.find(title->law_title); it != cited.end()) {
    m.link_type = it->second.link_type == LinkType::LawTitleWithStatement ? LinkType::LawTitle : it->second.link_type;
  } else {
    m.link_type = kind_by_law(*law, p_.era_date_, LinkType::LawTitle);
  }
  return m;
}

bool Recogniser::is_candidate(const TitleHit& hit, std::string_view code) const {
  return std::any_of(hit.candidates->begin(), hit.candidates->end(), [&](const config::LawRef& ref) {
    const config::Law* law = law_of(*hit.municipality, ref);
    return law != nullptr && law->law_code == code;
  });
}

std::optional<std::string> Recogniser::number_without_issuer(std::size_t from, std::size_t to, const Issuer& issuer,
                                                             std::string_view municipality_code) const {
  statement::PromulgationStatementParser* sp = statement_parser(municipality_code);
  if (sp == nullptr) return std::nullopt;
  std::string number(t_.slice(from, issuer.from));
  number += t_.slice(issuer.to, to);
  const auto result = sp->parse(number);
  if (!result || !statement::all_zero(result->errors)) return std::nullopt;
  return result->law_code.to_text();
}

statement::PromulgationStatementParser* Recogniser::statement_parser(std::string_view municipality_code) const {
  const auto it = p_.statement_parsers_.find(std::string(municipality_code));
  return it == p_.statement_parsers_.end() ? nullptr : &it->second;
}

// A statement is short: it is read from a window of the text that doubles
// while the statement found reaches the window's last characters, so that a
// long paragraph is not read to its end at every era name.
std::optional<statement::PromulgationStatementResult> Recogniser::read_statement(
    statement::PromulgationStatementParser& parser, std::size_t from, std::size_t to) const {
  constexpr std::size_t kMargin = 16;
  for (std::size_t window = 256;; window *= 2) {
    const std::size_t end = to - from <= window ? to : from + window;
    auto result = parser.parse(t_.slice(from, end));
    if (end == to || !result || result->start + result->length + kMargin < end - from) return result;
  }
}

std::size_t Recogniser::first_full_stop_from(std::size_t from) {
  if (full_stop_from_ == SIZE_MAX || from < full_stop_from_ || from > full_stop_at_) {
    const std::int32_t at = utils::string_util::find_char_from(t_.chars, static_cast<std::int32_t>(from), U'。');
    full_stop_at_ = at < 0 ? t_.size() : static_cast<std::size_t>(at);
  }
  full_stop_from_ = from;
  return full_stop_at_;
}

void Recogniser::finish(LawTitleMatch& m) {
  const std::size_t begin = m.offset;
  const std::size_t end = m.offset + m.length;
  if (definitions_level_) {
    auto article_form = [&] {
      if (!abbreviation_definitions::may_be_article_definition(t_, end, p_.kind_names_)) return;
      // Built once per text, when a title first passes the cheap conditions.
      if (!backward_) backward_.emplace(t_.chars);
      abbreviation_definitions::parse_article_definition(t_, begin, end, p_.kind_names_, m, &*backward_);
    };
    // An item is first read as an item of a definitions article, any other
    // text first as an article defining a term.
    if (item_level_) {
      abbreviation_definitions::parse_item_definition(t_, begin, end, m);
      if (m.abbreviation_definition_kind != 2) article_form();
    } else {
      article_form();
      if (m.abbreviation_definition_kind != 3) abbreviation_definitions::parse_item_definition(t_, begin, end, m);
    }
  }
  const auto& cited = p_.first_citations_;
  const bool cited_before = m.law_ref && cited.contains(title_text(m));
  if (m.link_type == LinkType::LawTitle && !m.error_info && !cited_before) {
    const config::Municipality* j = config_.municipality(m.municipality_code);
    const bool own_law = m.law_code == p_.law_code_;
    const bool no_number_needed = j != nullptr && j->citation_style && *j->citation_style == "2";
    if (!own_law && !no_number_needed)
      m.error_info = citation_error::number_needed(t_.slice(begin, std::min(end, t_.size())));
  }
  if (m.link_type != LinkType::PromulgationStatement && m.law_ref && !cited.contains(title_text(m)))
    p_.register_first_citation(m);
}

// The title that the quotation from `open` to `close` (both marks) holds
// whole, unless the quotation quotes words (word_bounds::QuotedWords): the
// quotation is then a citation of that title, read as the title is without
// the marks (「地方自治法」第二条, 『地方自治法』の規定). None otherwise: quoted
// text is never searched.
std::optional<Recogniser::TitleHit> Recogniser::quoted_title(std::size_t open, std::size_t close) {
  if (close <= open + 1) return std::nullopt;
  std::optional<TitleHit> hit = title_at(open + 1);
  if (!hit || hit->length != close - open - 1) return std::nullopt;
  if (!quoted_words_) quoted_words_.emplace(t_, brackets_);
  if (quoted_words_->quotes_words(open, close)) return std::nullopt;
  return hit;
}

// The note in the brackets opening at `l` after the title `current` (or
// after no title) when it starts with an era name: a law number gives the
// title with its number (or, after no title, a statement link); a note
// ending in 号 that no statement reader reads gives the title up to the
// note, but after a title that ends a longer name makes the title part of
// another instrument's name (`another_instrument`: the title is no find).
// `unclosed` tells that the brackets never close, so that no abbreviation is
// read in them either.
std::optional<LawTitleMatch> Recogniser::note_in_brackets(std::size_t l, const std::optional<LawTitleMatch>& current,
                                                          const std::optional<TitleHit>& hit, const std::string& own,
                                                          bool& unclosed, bool& another_instrument) {
  if (!law_title_parser::has_era_at(p_, t_, l + 1)) return std::nullopt;
  const std::int32_t close = brackets_.match(l);
  if (close < 0) {
    unclosed = true;
    return std::nullopt;
  }
  const std::size_t n = t_.size();
  const std::size_t c = static_cast<std::size_t>(close);
  const std::size_t w = std::min(c, first_full_stop_from(l + 1));
  std::string note_text(t_.slice(l + 1, w));
  for (std::size_t at = 0; (at = note_text.find("／", at)) != std::string::npos;) note_text.replace(at, 3, "、");
  std::optional<statement::PromulgationStatementResult> result;
  if (statement::PromulgationStatementParser* sp = statement_parser(own)) {
    // The note is read as written but for ／ (one character for one).
    result = read_statement(*sp, l + 1, w);
    if (result && note_text != t_.slice(l + 1, w)) result = sp->parse(note_text);
  }
  std::optional<LawTitleMatch> note;
  const bool valid = result && statement::all_zero(result->errors);
  if (valid) {
    const std::optional<std::string> code = result->law_code.to_text();
    if (current) {
      note = *current;
      with_law_number(*note, *hit, code);
      note->length = w + 1 - note->offset;
      p_.register_first_citation(*note);
    } else {
      note.emplace();
      note->link_type = LinkType::PromulgationStatement;
      std::size_t w2 = w;
      const std::size_t after = l + 1 + result->length;
      if (after < n && (t_[after] == U'。' || t_[after] == closing_of(t_[l]))) {
        note->error_info = citation_error::statement_without_title(note_text);
        note->offset = l;
      } else {
        note->offset = l + 1;
        w2 = l + result->length;
      }
      note->law_code = code;
      note->length = w2 + 1 - note->offset;
    }
  } else if (current && note_text.ends_with("号")) {
    // A number no reader reads. A number that names a body as its issuer is
    // first read without it: the era, year, kind and number of one of the
    // title's laws make it that law's own number, whoever is named, also
    // after a longer name that ends in the title (まちづくり条例（令和三年桜台市
    // 条例第三十五号）, 若葉市まちづくり条例（令和三年若葉市条例第三十五号）). Any
    // other number after a title that ends a longer name (桜台町まちづくり条例
    // （平成三十年桜台町条例第十二号）) makes the title part of another
    // instrument's name, and no find. After a title standing alone, the title
    // up to the note; a number that names a body is then none of the title's
    // laws', and the title names that body's instrument (まちづくり条例（平成三十
    // 年桜台町条例第十二号）).
    const config::Municipality* j = config_.municipality(own);
    const auto issuer = j == nullptr ? std::nullopt : issuer_named(t_, l + 1, w, j->law_kinds);
    std::optional<std::string> own_code = issuer ? number_without_issuer(l + 1, w, *issuer, own) : std::nullopt;
    if (own_code && !is_candidate(*hit, *own_code)) own_code.reset();
    const std::size_t from = current->offset;
    if (!own_code && from > 0 && word_bounds::continues_word(t_[from - 1])) {
      another_instrument = true;
    } else {
      note = *current;
      note->length = w - note->offset + 1;
      if (own_code) {
        with_law_number(*note, *hit, own_code);
      } else if (issuer) {
        note->number_of_another_instrument = true;
        note->link_hidden = true;
      }
      if (issuer) p_.register_first_citation(*note);
    }
  }
  return note;
}

// A note that ends at the closing bracket opened at `l`, or at 。, becomes
// the find; after 。 the rest of the brackets may define an abbreviation
// (unless a title stands in it), and the find reaches the closing bracket.
// False for a note that ends otherwise: it is no find, the title stays.
bool Recogniser::take_note(std::optional<LawTitleMatch>& current, LawTitleMatch&& note, std::size_t l) {
  const std::size_t last = note.offset + note.length - 1;
  const char32_t end_char = last < t_.size() ? t_[last] : 0;
  if (note.length == 0 || (end_char != U'。' && end_char != closing_of(t_[l]))) return false;
  current = std::move(note);
  if (end_char != U'。') return true;
  if (const std::int32_t close = brackets_.match(l); close >= 0) {
    const std::size_t c = static_cast<std::size_t>(close);
    const std::size_t from = current->offset + current->length;
    if (current->length == 0) {
      current->length = c - current->offset + 1;
    } else if (!title_in(from, c)) {
      abbreviation_definitions::parse_bracketed_definition(t_.slice(std::min(from, c), c), *current);
      current->length = c - current->offset + 1;
    }
  }
  return true;
}

// The brackets opening at `l` after the title `current` hold an abbreviation
// definition only (以下「法」という。): the title's find then reaches the
// closing bracket.
void Recogniser::definition_in_brackets(LawTitleMatch& current, std::size_t l) {
  const std::int32_t close = brackets_.match(l);
  if (close < 0 || current.length == 0) return;
  const std::size_t c = static_cast<std::size_t>(close);
  const std::uint8_t before = current.abbreviation_definition_kind;
  abbreviation_definitions::parse_bracketed_definition(t_.slice(l + 1, c), current);
  if (before != 1 && current.abbreviation_definition_kind == 1) current.length = c + 1 - current.offset;
}

// A note in half-width brackets opening at `l` after the title `current`
// that carries the citation on (地方自治法(以下同じ。)第二条): the title's
// find reaches its closing bracket, since the article reader reads no
// half-width bracket as one and would take the article after it, or the
// references in it, for the text's own.
void Recogniser::half_width_note(LawTitleMatch& current, std::size_t l) {
  const std::int32_t close = brackets_.match(l);
  if (close < 0) return;
  if (!notes_) notes_.emplace(t_.chars);
  const auto c = static_cast<std::size_t>(close);
  if (word_bounds::note_carries_citation(t_.chars, l, c, *notes_, true)) current.length = c + 1 - current.offset;
}

// A law number standing at `l` without brackets: after a title, the title
// with its number (as when the number is in brackets); alone, a statement
// link. The statement is read by the municipality `own`, else by the others
// in configuration order.
void Recogniser::number_without_brackets(std::optional<LawTitleMatch>& current, const std::optional<TitleHit>& hit,
                                         std::size_t l, const std::string& own) {
  const std::size_t n = t_.size();
  std::optional<statement::PromulgationStatementResult> result;
  if (statement::PromulgationStatementParser* sp = statement_parser(own)) result = read_statement(*sp, l, n);
  if (!result) {
    for (const std::string& code : p_.municipality_order_) {
      if (code == own) continue;
      if ((result = read_statement(*statement_parser(code), l, n))) break;
    }
  }
  if (!result || !statement::all_zero(result->errors) || result->start != 0) return;
  if (current) {
    with_law_number(*current, *hit, result->law_code.to_text());
    current->length = l + result->length - current->offset;
    p_.register_first_citation(*current);
  } else {
    current.emplace();
    current->link_type = LinkType::PromulgationStatement;
    current->offset = l;
    current->length = result->length;
  }
}

void Recogniser::word_defined_before(LawTitleMatch& m, std::size_t not_before) const {
  // A law number alone is no longer name's end: the note opens right before it.
  if (m.link_type == LinkType::PromulgationStatement && (m.offset == 0 || t_[m.offset - 1] != U'（')) return;
  const auto definition = word_bounds::note_defines_word_before(t_, brackets_, m.offset, m.offset + m.length, not_before);
  if (!definition) return;
  m.offset = definition->word;
  m.length = definition->close + 1 - definition->word;
  if (definition->places_to > definition->places_from) {
    m.head_end = definition->words + 3;
    m.tail_from = definition->places_to;
    m.word_end = definition->open;
  }
  if (!definition->later) return;
  m.abbreviation = t_.slice(definition->word, definition->open);
  m.abbreviation_definition_kind = 1;
  m.scope_info = abbreviation_definitions::scope_of_later_uses(definition->places);
}

std::size_t Recogniser::name_start(std::size_t pos) const {
  constexpr std::size_t kLongestPrefix = 24;
  std::size_t from = pos;
  while (from > 0 && pos - from < kLongestPrefix && word_bounds::continues_word(t_[from - 1])) --from;
  return from;
}

bool Recogniser::named_another_before(std::size_t from, std::size_t pos, std::size_t end) const {
  if (p_.names_of_other_instruments_.empty()) return false;
  for (std::size_t k = from; k <= pos; ++k)
    if (p_.names_of_other_instruments_.contains(std::string(t_.slice(k, end)))) return true;
  return false;
}

std::vector<LawTitleMatch> Recogniser::run() {
  std::vector<LawTitleMatch> found;
  const std::size_t n = t_.size();
  std::size_t pos = 0;
  while (pos < n) {
    std::optional<LawTitleMatch> current;
    std::size_t l = pos;
    // The name the title is (or ends): the word the title ends begins at
    // name_from, and the title itself at title_from (in quotation marks,
    // the quotation's text).
    std::size_t name_from = pos;
    std::size_t title_from = pos;
    std::optional<TitleHit> hit;
    if (t_[pos] == U'「' || t_[pos] == U'『') {
      // Quoted text is passed over, unless it is a title cited.
      const std::int32_t close = brackets_.match(pos);
      if (close < 0) break;
      const auto c = static_cast<std::size_t>(close);
      hit = quoted_title(pos, c);
      if (hit) current = title_match(pos + 1, *hit);
      if (!current) {
        hit.reset();
        pos = c + 1;
        continue;
      }
      current->offset = pos;
      current->length = c + 1 - pos;
      name_from = title_from = pos + 1;
      l = c + 1;
    } else {
      hit = title_at(pos);
      if (hit && hit->length > 0 &&
          word_bounds::goes_on_into_another_name(t_, pos + hit->length)) {
        // Another instrument's name: nothing in it is sought.
        pos += hit->length;
        continue;
      }
      if (hit) {
        current = title_match(pos, *hit);
        if (current) {
          l = pos + hit->length;
          name_from = name_start(pos);
        }
      }
    }
    const std::size_t title_end = hit ? title_from + hit->length : pos;
    if (current && named_another_before(name_from, title_from, title_end)) {
      current->number_of_another_instrument = true;
      current->link_hidden = true;
    }
    // The municipality whose statement parser reads what follows.
    const std::string own = current ? current->municipality_code : config_.municipality_code;

    if (l + 1 < n && (t_[l] == U'(' || t_[l] == U'（')) {
      // A note in brackets: a law number, an abbreviation, or both.
      bool unclosed = false;
      bool another_instrument = false;
      std::optional<LawTitleMatch> note = note_in_brackets(l, current, hit, own, unclosed, another_instrument);
      if (another_instrument) {
        // Nothing of the name is sought again; its note is read as any text.
        remember_another_instrument(name_from, title_end);
        pos = l;
        continue;
      }
      const bool taken = note && take_note(current, std::move(*note), l);
      if (!taken && !unclosed && current) definition_in_brackets(*current, l);
      if (current && t_[l] == U'(' && current->offset + current->length == l) half_width_note(*current, l);
    } else if (law_title_parser::has_era_at(p_, t_, l)) {
      number_without_brackets(current, hit, l, own);
    }

    if (!current) {
      pos = l + 1;
      continue;
    }
    if (current->abbreviation_definition_kind == 0)
      word_defined_before(*current, found.empty() ? 0 : found.back().offset + found.back().length);
    // A name shown to be another body's (a longer name, or a title with that
    // body's number) names it wherever it stands again. A title with a number
    // of the configuration's that is none of its laws' is a fault of that
    // citation alone.
    if (current->number_of_another_instrument && (name_from < title_from || current->link_hidden))
      remember_another_instrument(name_from, title_end);
    finish(*current);
    pos = std::max<std::size_t>(pos + 1, current->offset + current->length);
    found.push_back(std::move(*current));
  }
  return found;
}

namespace law_title_parser {

bool has_era_at(const LawTitleParser& parser, const CharText& text, std::size_t pos) {
  return find_longest_prefix(parser.era_tree(), text, pos).has_value();
}

std::vector<LawTitleMatch> parse(LawTitleParser& parser, std::string_view text,
                                 const numerals::position_key::PositionKey* key) {
  if (text.empty()) return {};
  return Recogniser(parser, text, key).run();
}

}  // namespace law_title_parser
}  // namespace law_links::parser
