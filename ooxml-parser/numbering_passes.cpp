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

struct Definitions::Impl {
  std::optional<rn::NumberingDefinitions> numbering;
  std::optional<rn::StyleDefinitions> styles;
};

Definitions::Definitions() : impl(new Impl) {}
Definitions::~Definitions() { delete impl; }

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

struct PairHash {
  std::size_t operator()(const std::pair<std::string, std::uint32_t>& p) const {
    return std::hash<std::string>()(p.first) * 31 + p.second;
  }
};
using LastValues = std::unordered_map<std::pair<std::string, std::uint32_t>, std::uint32_t, PairHash>;

void count(const rn::NumberingDefinitions& defs, rn::ListCounters& counters, LastValues& last,
           const std::string& n, std::uint32_t l) {
  auto s = defs.start_value(n, l);
  auto a = defs.abstract_id(n);
  if (counters.value(n, l) == 0 && s && *s >= 2 && !defs.has_start_override(n, l) && a) {
    auto it = last.find({std::string(*a), l});
    if (it != last.end()) counters.set(n, l, it->second);
  }
  counters.advance(n, l, s);
  if (a) last[{std::string(*a), l}] = counters.value(n, l);
}

}  // namespace

void number_lists(std::vector<ParagraphRecord>& records, const Definitions& defs) {
  if (defs.impl->styles) {
    // One walk up each style's chain per document, however many paragraphs use it.
    std::unordered_map<std::string, std::optional<std::pair<std::string, std::uint32_t>>> cache;
    for (auto& r : records) {
      if (r.num_id || !r.style_id) continue;
      auto it = cache.find(*r.style_id);
      if (it == cache.end()) {
        it = cache.emplace(*r.style_id, defs.impl->styles->numbering_of_style(*r.style_id)).first;
      }
      if (it->second) {
        r.num_id = it->second->first;
        r.ilvl = it->second->second;
      }
    }
  }
  for (auto& r : records) {
    if (r.num_id && *r.num_id == "0") r.num_id.reset();
  }
  if (!defs.impl->numbering) return;
  const rn::NumberingDefinitions& nd = *defs.impl->numbering;
  {
    rn::ListCounters counters;
    LastValues last;
    for (auto& r : records) {
      if (!r.num_id) continue;
      count(nd, counters, last, *r.num_id, r.ilvl);
      r.numbering_text = rn::render_list_text(nd, *r.num_id, r.ilvl, counters);
      r.list_value = counters.value(*r.num_id, r.ilvl);
      r.list_level_number = r.ilvl;
    }
  }
  rn::ListCounters counters;
  LastValues last;
  for (auto& r : records) {
    if (!r.num_id || r.joins_previous ||
        (r.revision_applied_text.empty() && !r.deleted_texts.empty())) {
      continue;
    }
    count(nd, counters, last, *r.num_id, r.ilvl);
    r.accepted_numbering_text = rn::render_list_text(nd, *r.num_id, r.ilvl, counters);
  }
}

namespace {

enum class KanaFamily { Paren, ParenTrailing, Bare };

std::optional<KanaFamily> kana_family(NT t) {
  switch (t) {
    case NT::ParenAiueo: case NT::ParenIroha: return KanaFamily::Paren;
    case NT::ParenAiueoTrailing: case NT::ParenIrohaTrailing: return KanaFamily::ParenTrailing;
    case NT::BareAiueo: case NT::BareIroha: return KanaFamily::Bare;
    default: return std::nullopt;
  }
}

std::optional<std::uint16_t> iroha_of(char32_t c) {
  std::string s;
  platform::text::append_utf8(s, c);
  return iroha_index(s);
}

void correct_kana_series(std::vector<ParagraphRecord>& records) {
  struct KanaEntry {
    std::size_t index;
    char32_t ch;
    KanaFamily family;
  };
  std::vector<KanaEntry> entries;
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& d = records[i].numbering_detection;
    if (!d || d->text.empty()) continue;
    auto fam = kana_family(d->numbering_type);
    if (!fam) continue;
    std::size_t len;
    entries.push_back({i, fold_halfwidth_katakana(platform::text::decode_utf8_or_replacement(d->text, 0, len)), *fam});
  }
  // Nearest earlier and later entries of the same family.
  const std::size_t n = entries.size();
  std::vector<std::optional<std::size_t>> prev(n), next(n);
  std::array<std::optional<std::size_t>, 3> seen;
  for (std::size_t k = 0; k < n; ++k) {
    auto f = static_cast<std::size_t>(entries[k].family);
    prev[k] = seen[f];
    seen[f] = k;
  }
  seen = {};
  for (std::size_t k = n; k-- > 0;) {
    auto f = static_cast<std::size_t>(entries[k].family);
    next[k] = seen[f];
    seen[f] = k;
  }
  for (std::size_t k = 0; k < n; ++k) {
    const KanaEntry& e = entries[k];
    auto g = gojuon_index(e.ch);
    auto r = iroha_of(e.ch);
    if (!g || !r) continue;
    auto& det = *records[e.index].numbering_detection;
    const NT t = det.numbering_type;
    const bool current_gojuon = t == NT::ParenAiueo || t == NT::ParenAiueoTrailing || t == NT::BareAiueo;
    if (!prev[k] && !next[k]) continue;
    auto score = [&](auto index_of, int pos, int bonus) {
      int s = bonus;
      if (prev[k]) {
        if (auto q = index_of(entries[*prev[k]].ch)) {
          if (*q == pos - 1) s += 2;
          else if (*q == pos) s += 1;
        }
      }
      if (next[k]) {
        if (auto q = index_of(entries[*next[k]].ch)) {
          if (*q == pos + 1) s += 2;
          else if (*q == pos) s += 1;
        }
      }
      return s;
    };
    int gs = score([](char32_t c) { return gojuon_index(c); }, *g, e.ch == U'ア' ? 3 : 0);
    int is = score([](char32_t c) { return iroha_of(c); }, *r, 0);
    if (gs == is) continue;
    const bool choose_gojuon = gs > is;
    if (choose_gojuon == current_gojuon) continue;
    NT nt;
    switch (e.family) {
      case KanaFamily::Paren: nt = choose_gojuon ? NT::ParenAiueo : NT::ParenIroha; break;
      case KanaFamily::ParenTrailing:
        nt = choose_gojuon ? NT::ParenAiueoTrailing : NT::ParenIrohaTrailing;
        break;
      default: nt = choose_gojuon ? NT::BareAiueo : NT::BareIroha; break;
    }
    det.numbering_type = nt;
    det.number = numbering_value(nt, det.text);
  }
}

}  // namespace

void detect_numbering(std::vector<ParagraphRecord>& records) {
  NumberingSeriesState state;
  for (auto& r : records) {
    if (!r.accepted_numbering_text.empty()) {
      r.numbering_detection = detect_manual_numbering(r.accepted_numbering_text, true, state);
    } else if (!r.revision_applied_text.empty()) {
      r.numbering_detection = detect_manual_numbering(r.revision_applied_text, false, state);
    } else {
      r.numbering_detection.reset();
    }
  }
  correct_kana_series(records);
}

void resolve_indents(std::vector<ParagraphRecord>& records, const Definitions& defs) {
  auto some = [](std::optional<Indent> in) -> std::optional<Indent> {
    if (in && in->empty()) return std::nullopt;
    return in;
  };
  std::unordered_map<std::string, std::optional<Indent>> style_indents;
  for (auto& r : records) {
    std::optional<Indent> x;
    if (r.style_id && defs.impl->styles) {
      auto it = style_indents.find(*r.style_id);
      if (it == style_indents.end()) {
        it = style_indents.emplace(*r.style_id, some(defs.impl->styles->indent_of_style(*r.style_id))).first;
      }
      x = it->second;
    }
    if (r.num_id && defs.impl->numbering) {
      if (auto n = some(defs.impl->numbering->level_indent(*r.num_id, r.ilvl))) {
        if (x) x->merge(*n); else x = n;
      }
    }
    if (auto d = some(r.own_indent)) {
      if (x) x->merge(*d); else x = d;
    }
    r.indent = some(x);
  }
}

void mark_unnumbered_first_paragraphs(std::vector<ParagraphRecord>& records) {
  if (records.size() < 3) return;
  auto type_in = [](const std::optional<NumberingDetection>& d, std::initializer_list<NT> types) {
    if (!d) return false;
    for (NT t : types) {
      if (d->numbering_type == t) return true;
    }
    return false;
  };
  std::vector<std::size_t> found;
  for (std::size_t j = 1; j + 1 < records.size(); ++j) {
    const auto& r = records[j];
    if (r.numbering_detection) continue;
    if (platform::text::trim_white_space(r.revision_applied_text).empty()) continue;
    if (!platform::text::trim_white_space(r.accepted_numbering_text).empty() ||
        !platform::text::trim_white_space(r.numbering_text).empty()) continue;
    if (!type_in(records[j - 1].numbering_detection,
                 {NT::JapaneseArticle, NT::JapaneseArticleBranch, NT::JapaneseArticleNoSuffix,
                  NT::JapaneseArticleKanjiBranch, NT::JapaneseArticleKanji, NT::JapaneseArticleKanjiNoSuffix})) {
      continue;
    }
    const auto& next = records[j + 1].numbering_detection;
    if (!type_in(next, {NT::ParagraphDecimal, NT::ParenDecimal, NT::ParenDecimalTrailing,
                        NT::JapaneseKanjiNumber}) ||
        next->number != 2) {
      continue;
    }
    found.push_back(j);
  }
  for (std::size_t j : found) {
    records[j].numbering_detection = NumberingDetection{NT::NoNumberingFirstParagraph, 1, "", ""};
  }
}

namespace {

bool is_heading_type(NT t) {
  switch (t) {
    case NT::EnglishArticleDecimal: case NT::EnglishArticleRoman: case NT::EnglishChapterDecimal:
    case NT::EnglishChapterRoman: case NT::EnglishSectionDecimal: case NT::EnglishSectionRoman:
    case NT::JapaneseArticle: case NT::JapaneseChapter: case NT::JapaneseSection:
    case NT::JapaneseSubsection: case NT::JapaneseDivision: case NT::JapaneseArticleNoSuffix:
    case NT::JapaneseArticleKanji: case NT::JapaneseChapterKanji: case NT::JapaneseSectionKanji:
    case NT::JapaneseSubsectionKanji: case NT::JapaneseDivisionKanji: case NT::JapaneseArticleKanjiNoSuffix:
    case NT::NoNumberingFirstParagraph:
      return true;
    default:
      return false;
  }
}

constexpr std::int64_t kAbsent = INT64_MIN;
std::int64_t key_of(const std::optional<std::int32_t>& v) { return v ? *v : kAbsent; }

using SpecialKey = std::array<std::int64_t, 3>;
SpecialKey special_key(const std::optional<SpecialIndent>& s) {
  if (!s) return {kAbsent, kAbsent, kAbsent};
  return {static_cast<std::int64_t>(s->kind), key_of(s->value), key_of(s->chars)};
}
using IndentKey = std::array<std::int64_t, 7>;
IndentKey indent_key(const Indent& in) {
  SpecialKey s = special_key(in.special);
  return {key_of(in.start), key_of(in.start_chars), key_of(in.end), key_of(in.end_chars),
          s[0], s[1], s[2]};
}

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
struct StartGroup {
  std::uint64_t seq;
  std::vector<IndentTally> indents;
  std::map<IndentKey, std::size_t> indent_index;
  std::vector<SpecialTally> specials;
  std::map<SpecialKey, std::size_t> special_index;
};
struct TypeGroup {
  NT type;
  std::uint32_t count = 0;
  std::vector<StartGroup> starts;
  std::unordered_map<std::int64_t, std::size_t> start_index;
};

}  // namespace

std::vector<IndentGroup> indent_groups(const std::vector<OoxmlParagraph>& paragraphs) {
  std::vector<TypeGroup> groups;
  std::array<std::optional<std::size_t>, 51> group_of;
  std::uint64_t seq = 0;
  for (const auto& p : paragraphs) {
    if (!p.numbering_detection) continue;
    Indent in = p.indent ? *p.indent : Indent{0, {}, {}, {}, {}};
    NT t = p.numbering_detection->numbering_type;
    if (t == NT::JapaneseArticleBranch) t = NT::JapaneseArticle;
    if (t == NT::JapaneseArticleKanjiBranch) t = NT::JapaneseArticleKanji;
    auto& gi = group_of[static_cast<std::size_t>(t)];
    if (!gi) {
      gi = groups.size();
      groups.emplace_back();
      groups.back().type = t;
    }
    TypeGroup& g = groups[*gi];
    g.count += 1;
    std::int64_t sk = key_of(in.start);
    auto [sit, new_start] = g.start_index.try_emplace(sk, g.starts.size());
    if (new_start) {
      g.starts.emplace_back();
      g.starts.back().seq = seq;
    }
    StartGroup& sg = g.starts[sit->second];
    auto [iit, new_indent] = sg.indent_index.try_emplace(indent_key(in), sg.indents.size());
    if (new_indent) {
      sg.indents.push_back({1, seq, in});
    } else {
      sg.indents[iit->second].count += 1;
    }
    auto [pit, new_special] = sg.special_index.try_emplace(special_key(in.special), sg.specials.size());
    if (new_special) {
      sg.specials.push_back({1, seq, in.special});
    } else {
      sg.specials[pit->second].count += 1;
    }
    seq += 1;
  }

  std::vector<IndentGroup> out;
  for (const auto& g : groups) {
    // Start groups are created in sequence order already.
    if (is_heading_type(g.type)) {
      std::vector<IndentTally> indents;
      std::map<IndentKey, std::size_t> indent_index;
      std::vector<SpecialTally> specials;
      std::map<SpecialKey, std::size_t> special_index;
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
      if (g.count < 2 || total >= 2) {
        for (const auto& t : sg.indents) out.push_back({g.type, t.indent});
      }
    }
  }
  return out;
}

}  // namespace ooxml_parser
