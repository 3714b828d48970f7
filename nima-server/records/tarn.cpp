/*
 * Writes law-link results as JSON by appending to a string the caller owns. The put overloads pick
 * the form by the value's type, and those for vectors and optionals call put again for what they
 * hold, so nested records are written depth first straight into the same string. Object supplies
 * braces and commas through its lifetime, which makes scope and declaration order part of the
 * output. Links and paragraphs inside other values go through the same public writers that callers
 * use, so their form is identical in both places.
 */
#include "nima-server/records/tarn.hpp"

#include "platform/json/write.hpp"

namespace nima_server::records {

namespace json = platform::json;
namespace pk = numerals::position_key;
using namespace law_links;

namespace {

// `"key":` before every value but the first of an object.
class Object {
 public:
  // The opening brace is written at construction, so an object that is the value of a key has to
  // be constructed after that key has been written.
  explicit Object(std::string& out) : out_(out) { out_ += '{'; }
  // The closing brace comes at the end of the scope; until then, whatever is appended to the
  // string lands inside this object.
  ~Object() { out_ += '}'; }
  // Writes the comma if needed and the key, then returns the string so that the call can stand as
  // the first argument of put. Exactly one value must follow before the next key, or the JSON is
  // malformed.
  std::string& key(std::string_view k) {
    if (!first_) out_ += ',';
    first_ = false;
    json::write_key(out_, k);
    return out_;
  }

 private:
  std::string& out_;
  bool first_ = true;
};

void put(std::string& o, const std::string& s) { json::write_string(o, s); }
void put(std::string& o, std::uint64_t v) { json::write_u64(o, v); }
// Without this overload a 32-bit value would convert equally well to the 64-bit and the bool
// overload, and the call would be ambiguous.
void put(std::string& o, std::uint32_t v) { json::write_u64(o, v); }
// A string literal passed to put would land here, because pointer to bool beats the conversion to
// std::string. Fixed texts therefore go to json::write_string directly.
void put(std::string& o, bool v) { json::write_bool(o, v); }
// Enums are written as the string name_of gives, not as numbers, so changing a name there changes
// the JSON.
template <class E>
  requires std::is_enum_v<E>
void put(std::string& o, E v) {
  json::write_string(o, name_of(v));
}
void put(std::string& o, const ErrorInfo& e) {
  Object obj(o);
  put(obj.key("error_cd"), e.error_cd);
  put(obj.key("error_message"), e.error_message);
}
// Declared ahead of the templates below: their inner put calls see the overloads declared before
// them, and argument-dependent lookup does not search this unnamed namespace for types of other
// namespaces. A new element type needs its declaration here too.
void put(std::string& o, const config::SameLawWord& d);
void put(std::string& o, const config::ConjunctionWord& s);
void put(std::string& o, const pk::PositionDetail& d);
void put(std::string& o, const ArticleTextToken& t);
void put(std::string& o, const Link& l);
void put(std::string& o, const Cell& c);
void put(std::string& o, const TableRow& t);
void put(std::string& o, const LinkParagraph& p);

// An empty vector gives []; otherwise a comma goes before each element but the first.
template <class T>
void put(std::string& o, const std::vector<T>& v) {
  o += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) o += ',';
    put(o, v[i]);
  }
  o += ']';
}
// An empty optional is written as null, so its key stays in the object rather than disappearing.
template <class T>
void put(std::string& o, const std::optional<T>& v) {
  if (v) {
    put(o, *v);
  } else {
    json::write_null(o);
  }
}
template <class T>
void put(std::string& o, const law_links::OptionalBox<T>& v) {
  if (v) {
    put(o, *v);
  } else {
    json::write_null(o);
  }
}

void put(std::string& o, const config::SameLawWord& d) {
  Object obj(o);
  put(obj.key("linked_text"), d.linked_text);
  put(obj.key("format"), d.format);
  put(obj.key("title"), d.title);
}

void put(std::string& o, const config::ConjunctionWord& s) {
  Object obj(o);
  put(obj.key("setsuzokugo"), s.setsuzokugo);
  put(obj.key("group"), s.group);
  put(obj.key("attribute"), s.attribute);
}

void put(std::string& o, const pk::ProvisionDetail& j) {
  Object obj(o);
  put(obj.key("jou_oya"), j.jou_oya);
  put(obj.key("jou_eda1"), j.jou_eda1);
  put(obj.key("jou_eda2"), j.jou_eda2);
  put(obj.key("jou_eda3"), j.jou_eda3);
  put(obj.key("kou_oya"), j.kou_oya);
  put(obj.key("kou_eda"), j.kou_eda);
  put(obj.key("gou_oya"), j.gou_oya);
  put(obj.key("gou_eda1"), j.gou_eda1);
  put(obj.key("gou_eda2"), j.gou_eda2);
}

// The two cases without data become the bare strings "None" and "Unknown". The others become an
// object with one key that names the case, for example {"Sento":{"text":"abc"}} for a free text of
// abc.
void put(std::string& o, const pk::PositionDetail& d) {
  if (d.is_none()) {
    json::write_string(o, "None");
  } else if (d.is_unknown()) {
    json::write_string(o, "Unknown");
  } else if (const auto* h = d.heading()) {
    // The order of these two matters: outer writes its brace and the key before obj opens, and
    // destruction in reverse order closes obj first.
    Object outer(o);
    Object obj(outer.key("Hss"));
    put(obj.key("hen_oya"), h->hen_oya);
    put(obj.key("hen_eda1"), h->hen_eda1);
    put(obj.key("hen_eda2"), h->hen_eda2);
    put(obj.key("syou_oya"), h->syou_oya);
    put(obj.key("syou_eda1"), h->syou_eda1);
    put(obj.key("syou_eda2"), h->syou_eda2);
    put(obj.key("setsu_oya"), h->setsu_oya);
    put(obj.key("setsu_eda1"), h->setsu_eda1);
    put(obj.key("setsu_eda2"), h->setsu_eda2);
    put(obj.key("kan_oya"), h->kan_oya);
    put(obj.key("kan_eda"), h->kan_eda);
    put(obj.key("moku_oya"), h->moku_oya);
    put(obj.key("moku_eda"), h->moku_eda);
  } else if (const auto* j = d.provision()) {
    Object outer(o);
    Object obj(outer.key("Jkg"));
    put(obj.key("jkg"), j->jkg);
    put(obj.key("gou_saibun1"), j->gou_saibun1);
    put(obj.key("gou_saibun2"), j->gou_saibun2);
    put(obj.key("gou_saibun3"), j->gou_saibun3);
    put(obj.key("gou_saibun4"), j->gou_saibun4);
    put(obj.key("separator_dot"), j->separator_dot);
  } else if (const auto* s = d.free_text()) {
    Object outer(o);
    Object obj(outer.key("Sento"));
    put(obj.key("text"), s->text);
  }
}

// Gives links a put overload, so the vector and optional templates can write them.
void put(std::string& o, const Link& l) { write_link(o, l); }

void put(std::string& o, const ArticleTextToken& t) {
  Object obj(o);
  put(obj.key("offset"), t.offset);
  put(obj.key("length"), t.length);
  put(obj.key("linked_length"), t.linked_length);
  put(obj.key("token_type"), t.token_type);
  put(obj.key("process_type"), t.process_type);
  put(obj.key("relative_pos_count"), t.relative_pos_count);
  // Each branch calls key once, so hou_link is present either way, as a link object or as null.
  if (t.hou_link) {
    write_link(obj.key("hou_link"), *t.hou_link);
  } else {
    json::write_null(obj.key("hou_link"));
  }
  put(obj.key("douhou"), t.douhou);
  put(obj.key("poskey_detail"), t.poskey_detail);
  put(obj.key("poskey_use_kbn"), t.poskey_use_kbn);
  put(obj.key("poskey_soz_bunrui"), t.poskey_soz_bunrui);
  put(obj.key("jkg_level"), t.jkg_level);
  put(obj.key("hss_level"), t.hss_level);
  put(obj.key("index"), t.index);
  // put has no signed overload, so the signed writer is called directly.
  json::write_i64(obj.key("keisyou_token_index"), t.keisyou_token_index);
  put(obj.key("setsuzokugo_conf"), t.setsuzokugo_conf);
}

void put(std::string& o, const Cell& c) {
  Object obj(o);
  put(obj.key("text"), c.text);
  put(obj.key("link_info_list"), c.link_info_list);
  put(obj.key("offset"), c.offset);
  put(obj.key("column_no"), c.column_no);
  put(obj.key("rowspan"), c.rowspan);
  put(obj.key("colspan"), c.colspan);
}

void put(std::string& o, const TableRow& t) {
  Object obj(o);
  put(obj.key("cell_type"), t.cell_type);
  put(obj.key("cell_list"), t.cell_list);
}

void put(std::string& o, const LinkParagraph& p) { write_link_paragraph(o, p); }

}  // namespace

void write_link(std::string& o, const Link& l) {
  Object obj(o);
  put(obj.key("link_type"), l.link_type);
  put(obj.key("offset"), l.offset);
  put(obj.key("length"), l.length);
  put(obj.key("jtt_cd"), l.jtt_cd);
  put(obj.key("hou_cd"), l.hou_cd);
  put(obj.key("hou_sbt_name"), l.hou_sbt_name);
  put(obj.key("hou_name"), l.hou_name);
  put(obj.key("poskey_from"), l.poskey_from);
  put(obj.key("poskey_to"), l.poskey_to);
  put(obj.key("delete_flg"), l.delete_flg);
  put(obj.key("futekikaku"), l.futekikaku);
  put(obj.key("hyo_keisyo"), l.hyo_keisyo);
  put(obj.key("index"), l.index);
  put(obj.key("keisyo_link_index"), l.keisyo_link_index);
  put(obj.key("comp_token_list"), l.comp_token_list);
  put(obj.key("inyou_sys_kbn"), l.inyou_sys_kbn);
  put(obj.key("error_info"), l.error_info);
}

// The paragraph is wrapped in an object whose one key, Text or CellGroup, tells the reader which
// alternative follows.
void write_link_paragraph(std::string& o, const LinkParagraph& p) {
  Object outer(o);
  if (const auto* t = std::get_if<TextParagraph>(&p)) {
    Object obj(outer.key("Text"));
    put(obj.key("poskey"), t->poskey);
    put(obj.key("text"), t->text);
    put(obj.key("link_info_list"), t->link_info_list);
    put(obj.key("offset"), t->offset);
    // Returning here destroys obj and then outer, which writes both closing braces.
    return;
  }
  const auto& g = std::get<CellGroup>(p);
  Object obj(outer.key("CellGroup"));
  put(obj.key("poskey"), g.poskey);
  put(obj.key("tr_list"), g.tr_list);
}

// Two documents give [{"paragraphs":[...]},{"paragraphs":[...]}], and none gives [].
void write_linked_documents(std::string& o, const std::vector<law_links::front::LinkedDocument>& documents) {
  o += '[';
  for (std::size_t i = 0; i < documents.size(); ++i) {
    if (i) o += ',';
    // Scoped to the loop body, so its brace is closed before the next round writes a comma.
    Object obj(o);
    put(obj.key("paragraphs"), documents[i].paragraphs);
  }
  o += ']';
}

}  // namespace nima_server::records
