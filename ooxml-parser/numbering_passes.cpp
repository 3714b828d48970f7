/*
 * Works out list labels, indents and numbering types for paragraphs, in passes that carry state
 * from one paragraph to the next and so need them in document order. Definitions holds the parsed
 * numbering and styles, from which ListNumbering fills each record's labels and indent.
 * NumberingDetector then reads a numbering type from the accepted label or the text, and may
 * revise a kana item once a later one of the same shape is seen. IndentGroups tallies the indents
 * of numbered paragraphs and reduces them to groups by type.
 */
#include "ooxml-parser/numbering_passes.hpp"

#include <array>
#include <map>
#include <unordered_map>

#include "ooxml-parser/detection.hpp"
#include "platform/text/char_class.hpp"
#include "platform/text/utf8.hpp"
#include "list-number-formats/numbering.hpp"

namespace ooxml_parser {

namespace rn = list_number_formats::numbering;
using NT = NumberingType;

// Each member stays empty when its part was not passed to read, so the passes test for it before
// use.
struct Definitions::Impl {
  std::optional<rn::NumberingDefinitions> numbering;
  std::optional<rn::StyleDefinitions> styles;
};

Definitions::Definitions() : impl(new Impl) {}
Definitions::~Definitions() { delete impl; }

// Stops at the first failure and returns its error. Numbering is parsed first, so it is already
// stored if the styles then fail.
platform::Result<void, std::string> Definitions::read(std::optional<std::string_view> numbering,
                                                      std::optional<std::string_view> styles) {
  if (numbering) {
    auto r = rn::NumberingDefinitions::parse(*numbering);
    if (!r) return platform::Failure(std::move(r).error());
    impl->numbering.emplace(std::move(r).value());
  }
  if (styles) {
    auto r = rn::StyleDefinitions::parse(*styles);
    if (!r) return platform::Failure(std::move(r).error());
    impl->styles.emplace(std::move(r).value());
  }
  return {};
}

namespace {

// The standard library has no hash for a pair, so the two parts are mixed here.
struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::uint32_t>& p) const {
    return std::hash<std::string>()(p.first) * 31 + p.second;
  }
};
using LastValues = std::unordered_map<std::pair<std::string, std::uint32_t>, std::uint32_t, PairHash>;

}  // namespace

// One counting of the list paragraphs: the counters and the last value of each
// abstract numbering's level.
struct ListNumbering::Counting {
  rn::ListCounters counters;
  LastValues last;

  // Counts one paragraph of instance `n`, level `l`, and renders its label.
  std::string count(const rn::NumberingDefinitions& defs, const std::string& n, std::uint32_t l) {
    // An instance whose counter is still 0 may continue another instance of the same abstract
    // numbering, but only if its level starts at 2 or more and has no start override. With a start
    // of 3 and a last value of 4 on that abstract level, the counter is set to 4 before it
    // advances instead of being left at 0. A level starting at 1 does not continue.
    auto s = defs.start_value(n, l);
    auto a = defs.abstract_id(n);
    if (counters.value(n, l) == 0 && s && *s >= 2 && !defs.has_start_override(n, l) && a) {
      auto it = last.find({std::string(*a), l});
      if (it != last.end()) counters.set(n, l, it->second);
    }
    counters.advance(n, l, s);
    // Stored after the advance, so that a later instance sees the value this paragraph shows.
    if (a) last[{std::string(*a), l}] = counters.value(n, l);
    return rn::render_list_text(defs, n, l, counters);
  }
};

// The two countings share no counters: one runs over the list paragraphs as they stand, the other
// over those that remain once revisions are accepted.
ListNumbering::ListNumbering(const Definitions& defs)
    : defs_(defs), shown_(std::make_unique<Counting>()), accepted_(std::make_unique<Counting>()) {}
ListNumbering::~ListNumbering() = default;

// Must run before number_accepted for the same record, which relies on the num_id and ilvl settled
// here.
void ListNumbering::number(ParagraphRecord& r) {
  if (defs_.impl->styles && !r.num_id && r.style_id) {
    // One walk up each style's chain per document, however many paragraphs use it.
    auto it = style_numbering_.find(*r.style_id);
    // A style without numbering is cached too, as an empty value, so its chain is not walked
    // again.
    if (it == style_numbering_.end()) {
      it = style_numbering_.emplace(*r.style_id, defs_.impl->styles->numbering_of_style(*r.style_id)).first;
    }
    if (it->second) {
      r.num_id = it->second->first;
      r.ilvl = it->second->second;
    }
  }
  // In WordprocessingML a numId of 0 means no numbering. It is cleared only after the style
  // lookup, so a paragraph's own 0 also keeps the style's numbering out.
  if (r.num_id && *r.num_id == "0") r.num_id.reset();
  if (defs_.impl->numbering && r.num_id) {
    r.numbering_text = shown_->count(*defs_.impl->numbering, *r.num_id, r.ilvl);
    r.list_value = shown_->counters.value(*r.num_id, r.ilvl);
    r.list_level_number = r.ilvl;
  }

  // Treats an indent with no values as absent, so that r.indent is never set to an empty one.
  auto some = [](std::optional<Indent> in) -> std::optional<Indent> {
    if (in && in->empty()) return std::nullopt;
    return in;
  };
  // The indent is built up in the order style, list level, own; a missing layer is skipped, and
  // the first one present becomes the base for the merges.
  std::optional<Indent> x;
  if (r.style_id && defs_.impl->styles) {
    auto it = style_indents_.find(*r.style_id);
    if (it == style_indents_.end()) {
      it = style_indents_.emplace(*r.style_id, some(defs_.impl->styles->indent_of_style(*r.style_id))).first;
    }
    x = it->second;
  }
  if (r.num_id && defs_.impl->numbering) {
    if (auto n = some(defs_.impl->numbering->level_indent(*r.num_id, r.ilvl))) {
      if (x) x->merge(*n); else x = n;
    }
  }
  if (auto d = some(r.own_indent)) {
    if (x) x->merge(*d); else x = d;
  }
  r.indent = some(x);
}

// A paragraph that joins the previous one, or whose whole text was deleted, takes no number and
// leaves the counters alone. If the second of three items is deleted, the third is 3 in
// numbering_text but 2 in accepted_numbering_text. An empty paragraph with no deletions still
// counts.
void ListNumbering::number_accepted(ParagraphRecord& r) {
  if (!defs_.impl->numbering || !r.num_id || r.joins_previous ||
      (r.revision_applied_text.empty() && !r.deleted_texts.empty())) {
    return;
  }
  r.accepted_numbering_text = accepted_->count(*defs_.impl->numbering, *r.num_id, r.ilvl);
}

namespace {

// iroha_index takes UTF-8 text, unlike gojuon_index, so the character is encoded first.
std::optional<std::uint16_t> iroha_of(char32_t c) {
  std::string s;
  platform::text::append_utf8(s, c);
  return iroha_index(s);
}

}  // namespace

// Groups the kana types by the shape of their marker. The gojuon and iroha forms of one shape
// share a family, because telling these two apart is what settle does.
std::optional<NumberingDetector::KanaFamily> NumberingDetector::kana_family(NT t) {
  switch (t) {
    case NT::ParenAiueo: case NT::ParenIroha: return KanaFamily::Paren;
    case NT::ParenAiueoTrailing: case NT::ParenIrohaTrailing: return KanaFamily::ParenTrailing;
    case NT::BareAiueo: case NT::BareIroha: return KanaFamily::Bare;
    default: return std::nullopt;
  }
}

// The list label comes before the typed text; with neither, an earlier detection is cleared. The
// result for a kana item is provisional: it is held until the next item of its family arrives, so
// record_at must still reach the held record by then.
void NumberingDetector::detect(ParagraphRecord& r, std::uint64_t seq, const RecordAt& record_at) {
  if (!r.accepted_numbering_text.empty()) {
    r.numbering_detection = detect_manual_numbering(r.accepted_numbering_text, true, state_);
  } else if (!r.revision_applied_text.empty()) {
    r.numbering_detection = detect_manual_numbering(r.revision_applied_text, false, state_);
  } else {
    r.numbering_detection.reset();
  }
  const auto& d = r.numbering_detection;
  if (!d || d->text.empty()) return;
  auto family = kana_family(d->numbering_type);
  if (!family) return;
  std::size_t len;
  KanaItem item;
  item.seq = seq;
  // Only the first character is compared, with halfwidth katakana folded so that both widths count
  // as the same kana.
  item.ch = fold_halfwidth_katakana(platform::text::decode_utf8_or_replacement(d->text, 0, len));
  auto& held = held_[static_cast<std::size_t>(*family)];
  // The held item now has both neighbours and is settled before this one replaces it. Paragraphs
  // in between, kana of another shape included, do not break the sequence.
  if (held) {
    item.previous = held->ch;
    settle(*held, *family, item.ch, *record_at(held->seq).numbering_detection);
  }
  held = item;
}

// Gives the earliest record that a later settle may still change, or nothing when no item is held.
// Records from this one on must not be treated as final.
std::optional<std::uint64_t> NumberingDetector::first_unsettled() const {
  std::optional<std::uint64_t> first;
  for (const auto& held : held_) {
    if (held && (!first || held->seq < *first)) first = held->seq;
  }
  return first;
}

// The last item of each family has no follower, so it is settled on its previous neighbour alone.
// The held records must still be reachable through record_at.
void NumberingDetector::finish(const RecordAt& record_at) {
  for (std::size_t f = 0; f < held_.size(); ++f) {
    if (held_[f]) {
      settle(*held_[f], static_cast<KanaFamily>(f), std::nullopt, *record_at(held_[f]->seq).numbering_detection);
    }
    held_[f].reset();
  }
}

// Reads a kana item as gojuon or iroha, whichever its neighbours of the same
// family continue better.
void NumberingDetector::settle(const KanaItem& item, KanaFamily family, std::optional<char32_t> next,
                               NumberingDetection& det) {
  auto g = gojuon_index(item.ch);
  auto r = iroha_of(item.ch);
  // A character found in only one of the two orders has no other reading to weigh.
  if (!g || !r) return;
  const NT t = det.numbering_type;
  const bool current_gojuon = t == NT::ParenAiueo || t == NT::ParenAiueoTrailing || t == NT::BareAiueo;
  // Without a neighbour there is nothing to judge by, so the detected type stays.
  if (!item.previous && !next) return;
  // A neighbour exactly one place away in the right direction scores 2, and a repeat of the same
  // character scores 1. For イ between ア and ウ, gojuon scores 4 and iroha 0; for イ followed by ロ
  // with nothing before it, iroha wins 2 to 0.
  auto score = [&](auto index_of, int pos, int bonus) {
    int s = bonus;
    if (item.previous) {
      if (auto q = index_of(*item.previous)) {
        if (*q == pos - 1) s += 2;
        else if (*q == pos) s += 1;
      }
    }
    if (next) {
      if (auto q = index_of(*next)) {
        if (*q == pos + 1) s += 2;
        else if (*q == pos) s += 1;
      }
    }
    return s;
  };
  // The bonus of 3 for ア outweighs one matching iroha neighbour but not two: between テ and サ,
  // iroha wins 4 to 3.
  int gs = score([](char32_t c) { return gojuon_index(c); }, *g, item.ch == U'ア' ? 3 : 0);
  int is = score([](char32_t c) { return iroha_of(c); }, *r, 0);
  // A tie is no reason to overturn the type already detected.
  if (gs == is) return;
  const bool choose_gojuon = gs > is;
  if (choose_gojuon == current_gojuon) return;
  NT nt;
  switch (family) {
    case KanaFamily::Paren: nt = choose_gojuon ? NT::ParenAiueo : NT::ParenIroha; break;
    case KanaFamily::ParenTrailing:
      nt = choose_gojuon ? NT::ParenAiueoTrailing : NT::ParenIrohaTrailing;
      break;
    default: nt = choose_gojuon ? NT::BareAiueo : NT::BareIroha; break;
  }
  det.numbering_type = nt;
  // The same kana has a different place in each order, so the number must be read again under the
  // new type.
  det.number = numbering_value(nt, det.text);
}

namespace {

bool type_in(const std::optional<NumberingDetection>& d, std::initializer_list<NT> types) {
  if (!d) return false;
  for (NT t : types) {
    if (d->numbering_type == t) return true;
  }
  return false;
}

}  // namespace

// Takes in the branch, kanji and no-suffix forms as well as the plain article.
bool is_article_detection(const std::optional<NumberingDetection>& d) {
  return type_in(d, {NT::JapaneseArticle, NT::JapaneseArticleBranch, NT::JapaneseArticleNoSuffix, NT::JapaneseArticleKanjiBranch, NT::JapaneseArticleKanji, NT::JapaneseArticleKanjiNoSuffix});
}

// Recognises the unmarked first paragraph of an article by what surrounds it: an article before
// it, no label or detection of its own, and a number 2 after it. With 第3条, then plain text, then a
// paragraph marked ２, the plain text is the unwritten paragraph 1. `next` must already have been
// through detection.
bool is_unnumbered_first_paragraph(bool previous_is_article, const ParagraphRecord& r, const ParagraphRecord& next) {
  if (!previous_is_article || r.numbering_detection) return false;
  if (platform::text::trim_white_space(r.revision_applied_text).empty()) return false;
  if (!platform::text::trim_white_space(r.accepted_numbering_text).empty() ||
      !platform::text::trim_white_space(r.numbering_text).empty()) {
    return false;
  }
  const auto& d = next.numbering_detection;
  // type_in is false for an empty detection, so the number is read only when there is one.
  return type_in(d, {NT::ParagraphDecimal, NT::ParenDecimal, NT::ParenDecimalTrailing, NT::JapaneseKanjiNumber}) &&
         d->number == 2;
}

namespace {

// Types for which groups() reports a single indent, whatever start positions they were seen at.
bool is_heading_type(NT t) {
  switch (t) {
    case NT::EnglishArticleDecimal: case NT::EnglishArticleRoman: case NT::EnglishChapterDecimal:
    case NT::EnglishChapterRoman: case NT::EnglishSectionDecimal: case NT::EnglishSectionRoman:
    case NT::JapaneseArticle: case NT::JapaneseChapter: case NT::JapaneseSection: case NT::JapaneseSubsection: case NT::JapaneseDivision: case NT::JapaneseArticleNoSuffix:
    case NT::JapaneseArticleKanji: case NT::JapaneseChapterKanji: case NT::JapaneseSectionKanji: case NT::JapaneseSubsectionKanji:
    case NT::JapaneseDivisionKanji: case NT::JapaneseArticleKanjiNoSuffix: case NT::NoNumberingFirstParagraph:
      return true;
    default:
      return false;
  }
}

// Lies outside the range of int32, so an absent value can never share a key with a real one such
// as 0.
constexpr std::int64_t kAbsent = INT64_MIN;
std::int64_t key_of(const std::optional<std::int32_t>& v) { return v ? *v : kAbsent; }

using SpecialKey = std::array<std::int64_t, 3>;
SpecialKey special_key(const std::optional<SpecialIndent>& s) {
  if (!s) return {kAbsent, kAbsent, kAbsent};
  return {static_cast<std::int64_t>(s->kind), key_of(s->value), key_of(s->chars)};
}
using IndentKey = std::array<std::int64_t, 7>;
// Covers each field of the indent, so two paragraphs share a tally only if their indents match in
// full.
IndentKey indent_key(const Indent& in) {
  SpecialKey s = special_key(in.special);
  return {key_of(in.start), key_of(in.start_chars), key_of(in.end), key_of(in.end_chars),
          s[0], s[1], s[2]};
}

// `seq` is that of the first paragraph with this indent, which lets a tie in the counts go to the
// earliest.
struct IndentTally {
  std::uint32_t count;
  std::uint64_t seq;
  Indent indent;
};
struct SpecialTally {
  std::uint32_t count;
  std::uint64_t seq;
  std::optional<SpecialIndent> special;
};
// The vectors keep the order of first appearance, and the maps hold positions in them rather than
// pointers, which would break as the vectors grow.
struct StartGroup {
  std::uint64_t seq;
  std::vector<IndentTally> indents;
  std::map<IndentKey, std::size_t> indent_index;
  std::vector<SpecialTally> specials;
  std::map<SpecialKey, std::size_t> special_index;
};

}  // namespace

struct IndentGroups::TypeGroup {
  NT type;
  std::uint32_t count = 0;
  std::vector<StartGroup> starts;
  std::unordered_map<std::int64_t, std::size_t> start_index;
};

IndentGroups::IndentGroups() = default;
IndentGroups::~IndentGroups() = default;

// Paragraphs without a detection are ignored and do not advance seq_. A paragraph with no indent
// counts as start 0, whereas an indent that merely lacks a start is kept under its own key.
void IndentGroups::add(const OoxmlParagraph& p) {
  if (!p.numbering_detection) return;
  Indent in = p.indent ? *p.indent : Indent{0, {}, {}, {}, {}};
  NT t = p.numbering_detection->numbering_type;
  // Branch articles are counted with the articles they belong to, so they do not form a type of
  // their own.
  if (t == NT::JapaneseArticleBranch) t = NT::JapaneseArticle;
  if (t == NT::JapaneseArticleKanjiBranch) t = NT::JapaneseArticleKanji;
  auto& gi = group_of_[static_cast<std::size_t>(t)];
  if (!gi) {
    gi = groups_.size();
    groups_.emplace_back();
    groups_.back().type = t;
  }
  TypeGroup& g = groups_[*gi];
  g.count += 1;
  std::int64_t sk = key_of(in.start);
  // try_emplace is given the position a new entry would take, so on a miss the matching element
  // must be appended at once to keep map and vector in step.
  auto [sit, new_start] = g.start_index.try_emplace(sk, g.starts.size());
  if (new_start) {
    g.starts.emplace_back();
    g.starts.back().seq = seq_;
  }
  StartGroup& sg = g.starts[sit->second];
  auto [iit, new_indent] = sg.indent_index.try_emplace(indent_key(in), sg.indents.size());
  if (new_indent) {
    sg.indents.push_back({1, seq_, in});
  } else {
    sg.indents[iit->second].count += 1;
  }
  auto [pit, new_special] = sg.special_index.try_emplace(special_key(in.special), sg.specials.size());
  if (new_special) {
    sg.specials.push_back({1, seq_, in.special});
  } else {
    sg.specials[pit->second].count += 1;
  }
  seq_ += 1;
}

// Types come out in the order they were first added. A heading type gives one indent, while other
// types can give several, one for each distinct indent in the start groups that are kept.
std::vector<IndentGroup> IndentGroups::groups() const {
  std::vector<IndentGroup> out;
  for (const auto& g : groups_) {
    // Start groups are created in sequence order already.
    if (is_heading_type(g.type)) {
      std::vector<IndentTally> indents;
      std::map<IndentKey, std::size_t> indent_index;
      std::vector<SpecialTally> specials;
      std::map<SpecialKey, std::size_t> special_index;
      // Merges the tallies across start positions, adding the counts and keeping the earliest
      // sequence number.
      for (const auto& sg : g.starts) {
        for (const auto& t : sg.indents) {
          auto [it, fresh] = indent_index.try_emplace(indent_key(t.indent), indents.size());
          if (fresh) {
            indents.push_back(t);
          } else {
            indents[it->second].count += t.count;
            indents[it->second].seq = std::min(indents[it->second].seq, t.seq);
          }
        }
        for (const auto& t : sg.specials) {
          auto [it, fresh] = special_index.try_emplace(special_key(t.special), specials.size());
          if (fresh) {
            specials.push_back(t);
          } else {
            specials[it->second].count += t.count;
            specials[it->second].seq = std::min(specials[it->second].seq, t.seq);
          }
        }
      }
      if (indents.empty()) continue;
      // The most frequent special indent is chosen, and on equal counts the one seen first.
      const SpecialTally* chosen = &specials.front();
      for (const auto& s : specials) {
        if (s.count > chosen->count || (s.count == chosen->count && s.seq < chosen->seq)) chosen = &s;
      }
      const IndentTally* candidate = &indents.front();
      const SpecialKey chosen_key = special_key(chosen->special);
      for (const auto& t : indents) {
        if (special_key(t.indent.special) != chosen_key) continue;
        if (t.count > candidate->count || (t.count == candidate->count && t.seq < candidate->seq)) {
          candidate = &t;
        }
      }
      out.push_back({g.type, candidate->indent});
      continue;
    }
    for (const auto& sg : g.starts) {
      std::uint64_t total = 0;
      for (const auto& t : sg.indents) total += t.count;
      // Drops a start position used only once, unless the type itself occurs only once. With
      // starts 0, 0 and 720, the group at 0 is kept and the one at 720 is left out.
      if (g.count < 2 || total >= 2) {
        for (const auto& t : sg.indents) out.push_back({g.type, t.indent});
      }
    }
  }
  return out;
}

}  // namespace ooxml_parser
