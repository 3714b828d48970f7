#include "law-links/engine/records.hpp"

#include <algorithm>
#include <array>

#include "platform/text/debug.hpp"

namespace law_links {

namespace {

template <class E, std::size_t N>
std::string_view pick(E v, const std::array<std::string_view, N>& names) {
  const auto i = static_cast<std::size_t>(v);
  return i < N ? names[i] : std::string_view("?");
}

}  // namespace

std::string_view name_of(LinkType v) {
  static constexpr std::array<std::string_view, 8> n{"None",        "HouNm",      "HouNmHatsurei", "HouNmHaishi",
                                                     "HouNmKaisei", "HouNmRyaku", "Hatsurei",      "HouNmOther"};
  return pick(v, n);
}
std::string_view name_of(UnsuitableKind v) {
  static constexpr std::array<std::string_view, 3> n{"OtherWord", "LinkDel", "None"};
  return pick(v, n);
}
std::string_view name_of(TokenKind v) {
  static constexpr std::array<std::string_view, 18> n{"",
                                                      "NONE",
                                                      "POS_KEY",
                                                      "FUSOKU",
                                                      "LINK_PARSED_TEXT",
                                                      "OTHER_TEXT",
                                                      "PAREN_START",
                                                      "PAREN_END",
                                                      "TADASHIGAKI",
                                                      "RELATE_POS_KEY_PREV",
                                                      "RELATE_POS_KEY_NEXT",
                                                      "RELATE_POS_KEY_CURR",
                                                      "RELATE_POS_KEY_DOU_JOU",
                                                      "RELATE_POS_KEY_DOU_HOU",
                                                      "RELATE_POS_KEY_DOU_HOU_KANKEI",
                                                      "CONN_WORD",
                                                      "CONN_WORD_FROM",
                                                      "CONN_WORD_TO"};
  return pick(v, n);
}
std::string_view name_of(CellType v) {
  static constexpr std::array<std::string_view, 2> n{"Th", "Td"};
  return pick(v, n);
}
std::string_view name_of(ProvisionLevel v) {
  static constexpr std::array<std::string_view, 8> n{"Jou",        "Kou",        "Gou",        "GouSaibun1",
                                                     "GouSaibun2", "GouSaibun3", "GouSaibun4", "None"};
  return pick(v, n);
}
std::string_view name_of(HeadingLevel v) {
  static constexpr std::array<std::string_view, 6> n{"Hen", "Syou", "Setsu", "Kan", "Moku", "None"};
  return pick(v, n);
}
std::string_view name_of(PositionKind v) {
  static constexpr std::array<std::string_view, 5> n{"None", "Hss", "Jkg", "Sento", "Unknown"};
  return pick(v, n);
}
std::string_view name_of(LawPart v) {
  static constexpr std::array<std::string_view, 11> n{"All",       "Zendan",    "Koufu",   "Daimoku",
                                                      "Zenbun",    "Honsoku",   "SeiFusoku", "KaiFusoku",
                                                      "Beppyou",   "Youshiki",  "Furoku"};
  return pick(v, n);
}

ProvisionLevel provision_level_from_name(std::string_view name) {
  static constexpr std::array<std::string_view, 7> n{"JOU",          "KOU",          "GOU",         "GOU_SAIBUN1",
                                                     "GOU_SAIBUN2", "GOU_SAIBUN3", "GOU_SAIBUN4"};
  const auto it = std::find(n.begin(), n.end(), name);
  return it == n.end() ? ProvisionLevel::None : static_cast<ProvisionLevel>(it - n.begin());
}

HeadingLevel heading_level_from_name(std::string_view name) {
  static constexpr std::array<std::string_view, 5> n{"HEN", "SYOU", "SETSU", "KAN", "MOKU"};
  const auto it = std::find(n.begin(), n.end(), name);
  return it == n.end() ? HeadingLevel::None : static_cast<HeadingLevel>(it - n.begin());
}

namespace {
// The index of the text's first character (three bytes) among `chars`, or
// the list's size.
template <std::size_t N>
std::size_t first_char_index(std::string_view text, const std::array<std::string_view, N>& chars) {
  if (text.size() < 3) return N;
  const std::string_view first = text.substr(0, 3);
  return static_cast<std::size_t>(std::find(chars.begin(), chars.end(), first) - chars.begin());
}
}  // namespace

ProvisionLevel provision_level_from_first_char(std::string_view text) {
  static constexpr std::array<std::string_view, 3> c{"条", "項", "号"};
  const std::size_t i = first_char_index(text, c);
  return i == c.size() ? ProvisionLevel::None : static_cast<ProvisionLevel>(i);
}

HeadingLevel heading_level_from_first_char(std::string_view text) {
  static constexpr std::array<std::string_view, 5> c{"編", "章", "節", "款", "目"};
  const std::size_t i = first_char_index(text, c);
  return i == c.size() ? HeadingLevel::None : static_cast<HeadingLevel>(i);
}

std::string_view heading_code(HeadingLevel level) {
  static constexpr std::array<std::string_view, 6> n{"K10", "K20", "K30", "K40", "K50", ""};
  return pick(level, n);
}

std::string_view law_part_letter(LawPart v) {
  static constexpr std::array<std::string_view, 11> n{"A", "z", "p", "d", "m", "h", "s", "k", "b", "y", "f"};
  return pick(v, n);
}

namespace {

using numerals::position_key::PositionDetail;

// Writes `Name { a: …, b: … }` one field at a time.
class Fields {
 public:
  Fields(std::string& out, std::string_view name) : out_(out) {
    out_ += name;
    out_ += " { ";
  }
  std::string& next(std::string_view key) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += key;
    out_ += ": ";
    return out_;
  }
  ~Fields() { out_ += " }"; }

 private:
  std::string& out_;
  bool first_ = true;
};

void put(std::string& o, const std::string& s) { platform::text::append_debug_quoted(o, s); }
void put(std::string& o, bool b) { o += b ? "true" : "false"; }
void put(std::string& o, std::uint64_t v) { o += std::to_string(v); }
void put(std::string& o, std::uint32_t v) { o += std::to_string(v); }
void put(std::string& o, std::int32_t v) { o += std::to_string(v); }
template <class E>
  requires std::is_enum_v<E>
void put(std::string& o, E v) {
  o += name_of(v);
}
void put(std::string& o, const ErrorInfo& e);
void put(std::string& o, const Link& l);
void put(std::string& o, const ArticleTextToken& t);
void put(std::string& o, const config::SameLawWord& d);
void put(std::string& o, const config::ConjunctionWord& s);
void put(std::string& o, const PositionDetail& d);
void put(std::string& o, const LinkParagraph& p);
void put(std::string& o, const Cell& c);
void put(std::string& o, const TableRow& t);

// A value that may be absent (optional, boxed or shared) reads None or Some(value).
template <class Maybe>
void put_maybe(std::string& o, const Maybe& v) {
  if (!v) {
    o += "None";
    return;
  }
  o += "Some(";
  put(o, *v);
  o += ')';
}
template <class T>
void put(std::string& o, const std::optional<T>& v) { put_maybe(o, v); }
template <class T>
void put(std::string& o, const OptionalBox<T>& v) { put_maybe(o, v); }
template <class T>
void put(std::string& o, const std::shared_ptr<T>& v) { put_maybe(o, v); }
template <class T>
void put(std::string& o, const std::vector<T>& v) {
  o += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) o += ", ";
    put(o, v[i]);
  }
  o += ']';
}

void put(std::string& o, const ErrorInfo& e) {
  Fields f(o, "ErrorInfo");
  put(f.next("error_cd"), e.error_cd);
  put(f.next("error_message"), e.error_message);
}

void put(std::string& o, const config::SameLawWord& d) {
  Fields f(o, "Douhou");
  put(f.next("linked_text"), d.linked_text);
  put(f.next("format"), d.format);
  put(f.next("title"), d.title);
}

void put(std::string& o, const config::ConjunctionWord& s) {
  Fields f(o, "Setsuzokugo");
  put(f.next("setsuzokugo"), s.setsuzokugo);
  put(f.next("group"), s.group);
  put(f.next("attribute"), s.attribute);
}

void put(std::string& o, const numerals::position_key::ProvisionDetail& j) {
  Fields f(o, "PavoPosKeyDetailJkg");
  put(f.next("jou_oya"), j.jou_oya);
  put(f.next("jou_eda1"), j.jou_eda1);
  put(f.next("jou_eda2"), j.jou_eda2);
  put(f.next("jou_eda3"), j.jou_eda3);
  put(f.next("kou_oya"), j.kou_oya);
  put(f.next("kou_eda"), j.kou_eda);
  put(f.next("gou_oya"), j.gou_oya);
  put(f.next("gou_eda1"), j.gou_eda1);
  put(f.next("gou_eda2"), j.gou_eda2);
}

void put(std::string& o, const PositionDetail& d) {
  if (d.is_none()) {
    o += "None";
  } else if (d.is_unknown()) {
    o += "Unknown";
  } else if (const auto* h = d.heading()) {
    o += "Hss(";
    {
      Fields f(o, "PavoPosKeyDetailHss");
      put(f.next("hen_oya"), h->hen_oya);
      put(f.next("hen_eda1"), h->hen_eda1);
      put(f.next("hen_eda2"), h->hen_eda2);
      put(f.next("syou_oya"), h->syou_oya);
      put(f.next("syou_eda1"), h->syou_eda1);
      put(f.next("syou_eda2"), h->syou_eda2);
      put(f.next("setsu_oya"), h->setsu_oya);
      put(f.next("setsu_eda1"), h->setsu_eda1);
      put(f.next("setsu_eda2"), h->setsu_eda2);
      put(f.next("kan_oya"), h->kan_oya);
      put(f.next("kan_eda"), h->kan_eda);
      put(f.next("moku_oya"), h->moku_oya);
      put(f.next("moku_eda"), h->moku_eda);
    }
    o += ')';
  } else if (const auto* j = d.provision()) {
    o += "Jkg(";
    {
      Fields f(o, "PavoPosKeyDetailJkgEx");
      put(f.next("jkg"), j->jkg);
      put(f.next("gou_saibun1"), j->gou_saibun1);
      put(f.next("gou_saibun2"), j->gou_saibun2);
      put(f.next("gou_saibun3"), j->gou_saibun3);
      put(f.next("gou_saibun4"), j->gou_saibun4);
      put(f.next("separator_dot"), j->separator_dot);
    }
    o += ')';
  } else if (const auto* s = d.free_text()) {
    o += "Sento(";
    {
      Fields f(o, "PavoPosKeyDetailSento");
      put(f.next("text"), s->text);
    }
    o += ')';
  }
}

void put(std::string& o, const ArticleTextToken& t) {
  Fields f(o, "JbnTextToken");
  put(f.next("offset"), t.offset);
  put(f.next("length"), t.length);
  put(f.next("linked_length"), t.linked_length);
  put(f.next("token_type"), std::string(name_of(t.token_type)));
  put(f.next("process_type"), std::string(name_of(t.process_type)));
  put(f.next("relative_pos_count"), t.relative_pos_count);
  put(f.next("hou_link"), t.hou_link);
  put(f.next("douhou"), t.douhou);
  put(f.next("poskey_detail"), t.poskey_detail);
  put(f.next("poskey_use_kbn"), t.poskey_use_kbn);
  put(f.next("poskey_soz_bunrui"), t.poskey_soz_bunrui);
  put(f.next("jkg_level"), t.jkg_level);
  put(f.next("hss_level"), t.hss_level);
  put(f.next("index"), t.index);
  put(f.next("keisyou_token_index"), t.keisyou_token_index);
  put(f.next("setsuzokugo_conf"), t.setsuzokugo_conf);
}

void put(std::string& o, const Link& l) {
  Fields f(o, "Link");
  put(f.next("link_type"), l.link_type);
  put(f.next("offset"), l.offset);
  put(f.next("length"), l.length);
  put(f.next("jtt_cd"), l.jtt_cd);
  put(f.next("hou_cd"), l.hou_cd);
  put(f.next("hou_sbt_name"), l.hou_sbt_name);
  put(f.next("hou_name"), l.hou_name);
  put(f.next("poskey_from"), l.poskey_from);
  put(f.next("poskey_to"), l.poskey_to);
  put(f.next("delete_flg"), l.delete_flg);
  put(f.next("futekikaku"), l.futekikaku);
  put(f.next("hyo_keisyo"), l.hyo_keisyo);
  put(f.next("index"), l.index);
  put(f.next("keisyo_link_index"), l.keisyo_link_index);
  put(f.next("comp_token_list"), l.comp_token_list);
  put(f.next("inyou_sys_kbn"), l.inyou_sys_kbn);
  put(f.next("error_info"), l.error_info);
}

void put(std::string& o, const Cell& c) {
  Fields f(o, "Cell");
  put(f.next("text"), c.text);
  put(f.next("link_info_list"), c.link_info_list);
  put(f.next("offset"), c.offset);
  put(f.next("column_no"), c.column_no);
  put(f.next("rowspan"), c.rowspan);
  put(f.next("colspan"), c.colspan);
}

void put(std::string& o, const TableRow& t) {
  Fields f(o, "Tr");
  put(f.next("cell_type"), t.cell_type);
  put(f.next("cell_list"), t.cell_list);
}

void put(std::string& o, const LinkParagraph& p) {
  if (const auto* t = std::get_if<TextParagraph>(&p)) {
    o += "Text(";
    {
      Fields f(o, "TextParagraph");
      put(f.next("poskey"), t->poskey);
      put(f.next("text"), t->text);
      put(f.next("link_info_list"), t->link_info_list);
      put(f.next("offset"), t->offset);
    }
    o += ')';
    return;
  }
  const auto& g = std::get<CellGroup>(p);
  o += "CellGroup(";
  {
    Fields f(o, "CellGroup");
    put(f.next("poskey"), g.poskey);
    put(f.next("tr_list"), g.tr_list);
  }
  o += ')';
}

}  // namespace

std::string debug_text(const ParagraphInfo& info) {
  std::string o;
  {
    Fields f(o, "ParagraphInfo");
    put(f.next("index"), info.index);
    put(f.next("paragraph"), info.paragraph);
    put(f.next("ryaku_define1"), info.ryaku_define1);
    put(f.next("ryaku_define2"), info.ryaku_define2);
    put(f.next("ryaku_define3"), info.ryaku_define3);
    put(f.next("exclude"), info.exclude);
    put(f.next("hss_index"), info.hss_index);
    put(f.next("prev_hss_index"), info.prev_hss_index);
    put(f.next("next_hss_index"), info.next_hss_index);
    put(f.next("hyo_keisyo_link"), info.hyo_keisyo_link);
    put(f.next("deleted_shell"), info.deleted_shell);
  }
  return o;
}

std::string debug_text(const Link& link) {
  std::string o;
  put(o, link);
  return o;
}

std::string debug_text(const config::ConjunctionWord& s) {
  std::string o;
  put(o, s);
  return o;
}

std::string debug_text(const config::SameLawWord& d) {
  std::string o;
  put(o, d);
  return o;
}

}  // namespace law_links
