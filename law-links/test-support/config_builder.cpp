/*
 * Builds configuration and law-table fixtures as text in memory. Each JSON document is zipped as a
 * single entry and base64-encoded, and the results are placed as strings inside an outer JSON
 * document that groups the tables by municipality code. The realistic_* functions supply matching
 * content for two municipalities, whose law codes and conjunction entries refer to one another
 * across the literals. Failures while zipping, editing the fixture or writing a file are thrown as
 * exceptions, so a test does not go on with a broken fixture.
 */
#include "law-links/test-support/config_builder.hpp"

#include <cstring>
#include <fstream>
#include <stdexcept>
#include <string_view>

#include "platform/text/base64.hpp"
#include "platform/zip/archive.hpp"

namespace law_links::test_config {

// Entries keep their order, so the first one given is the one first_data_offset measures. A failed
// write throws with the archive writer's own message.
std::string zip(const std::vector<ZipEntry>& entries) {
  std::vector<platform::zip::NewEntry> packed;
  packed.reserve(entries.size());
  for (const ZipEntry& e : entries) {
    // Any method other than Store and Bzip2 falls through to deflate, so a new Method value needs
    // its own branch here.
    const std::uint16_t method = e.method == Method::Store   ? platform::zip::kStored
                                 : e.method == Method::Bzip2 ? platform::zip::kBzip2
                                                             : platform::zip::kDeflate;
    packed.push_back({e.name, e.bytes, method, e.directory});
  }
  auto bytes = platform::zip::write_archive(packed);
  if (!bytes) throw std::runtime_error("zip: " + bytes.error());
  return std::move(bytes).value();
}

// The archive holds one entry with the fixed name data.json, whatever file name the outer document
// lists for the table. Calls without a method use the default from the function's declaration.
std::string pack(std::string_view json, Method method) {
  return platform::text::encode_base64(zip({{"data.json", std::string(json), method}}));
}

namespace {
// Reads the low byte first: bytes 09 00 give 9. The casts to unsigned char matter where char is
// signed, since a byte of 80 or more would otherwise turn negative and spoil the combined value.
// Both at and at + 1 must lie inside s.
std::uint16_t le16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
}  // namespace

// A zip local file header has 30 fixed bytes, with the name length at 26 and the extra-field
// length at 28; the name and extra field come next, then the data. For an entry data.json without
// extra field this gives 30 + 9 + 0 = 39. The archive must begin with such a header.
std::size_t first_data_offset(std::string_view archive) {
  return 30 + le16(archive, 26) + le16(archive, 28);
}

namespace {
void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    // A newline needs its own branch because a backslash in front of a raw line break is not a
    // valid JSON escape; quotes and backslashes only need the prefix. Other bytes are copied
    // unchanged, so UTF-8 text stays readable.
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}
}  // namespace

// Takes strings that are already packed and only quotes them, so the inner documents stay opaque
// here. An empty municipality list still gives a valid document with an empty array.
std::string trk_config_text(std::string_view packed_config,
                            const std::vector<MunicipalityLawTables>& municipality_list) {
  std::string out = "{\"config\":";
  append_json_string(out, packed_config);
  out += ",\"jititai_list\":[";
  for (std::size_t i = 0; i < municipality_list.size(); ++i) {
    // The comma goes before each element but the first, which keeps one-element and empty arrays
    // valid without trimming.
    if (i) out += ',';
    out += "{\"jtt_cd\":";
    append_json_string(out, municipality_list[i].municipality_code);
    out += ",\"hourei_json_list\":[";
    for (std::size_t k = 0; k < municipality_list[i].tables.size(); ++k) {
      if (k) out += ',';
      out += "{\"file_nm\":";
      append_json_string(out, municipality_list[i].tables[k].file_name);
      out += ",\"json\":";
      append_json_string(out, municipality_list[i].tables[k].packed);
      out += '}';
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

namespace {
// Declared ahead so that the long literal can stand below its user. Unnamed namespaces in one
// source file are the same namespace, so the later definition matches this declaration.
std::string realistic_config_text();
}  // namespace

// Law kinds: 法律 10000, 条例 12345, 規則 12346. Codes: "H", era digit, two
// year digits, kind, number (令和3年12月24日条例第35号: H503123450035).
// The conjunctions are those a municipality's table lists: 、 (of either
// kind, so in no pair), and the smaller and larger joiners of the and-lists
// (及び, 並びに) and of the or-lists (若しくは, 又は), by kind (attribute) and
// level (group).
std::string realistic_config_json(Conjunctions conjunctions) {
  // For AndOrOnly the entries 、, 並びに and 若しくは are cut out of the text, leaving 及び as the one "and"
  // and 又は as the one "or"; otherwise the text is returned whole.
  std::string json = realistic_config_text();
  if (conjunctions == Conjunctions::AndOrOnly) {
    // The 、 entry is first in its array, so it is removed with the comma and indentation after it.
    // The two words below have a neighbour in front and are removed with the comma before them;
    // either way the array stays valid JSON.
    const std::string_view from = R"({"setsuzokugo": "、"},
          )";
    const std::size_t at = json.find(from);
    // The search matches line breaks and spaces exactly. Reindenting the literal or reordering its
    // keys ends up here, instead of silently returning the full set of conjunctions.
    if (at == std::string::npos) throw std::logic_error("the fixture's conjunctions moved");
    json.erase(at, from.size());
    for (const std::string_view word : {R"(,
          {"setsuzokugo": "並びに", "group": "2", "attribute": "and"})",
                                        R"(,
          {"setsuzokugo": "若しくは", "group": "1", "attribute": "or"})"}) {
      const std::size_t w = json.find(word);
      if (w == std::string::npos) throw std::logic_error("the fixture's conjunctions moved");
      json.erase(w, word.size());
    }
  }
  return json;
}

namespace {
// The first municipality fills in the settings, the second has empty conjunction lists, an empty
// parser_setting and several keys left out. The abbreviation 自治法 points to H322100000067, which is
// in realistic_laws_b_json, and its tekiyou_hou_cd is the first law of realistic_laws_a_json, so
// these codes must be changed together.
std::string realistic_config_text() {
  return R"({
  "jtt_cd": "131000",
  "jititai_list": [
    {
      "jtt_cd": "131000",
      "futekikaku": {
        "daimei_prv": ["旧"],
        "daimei_nxt": ["案"],
        "ryaku_nxt": [["", "等"]],
        "daimei_direct": ["*改正*"]
      },
      "inyou_keisyou": {
        "setuzokugo": [
          {"setsuzokugo": "、"},
          {"setsuzokugo": "及び", "group": "1", "attribute": "and"},
          {"setsuzokugo": "並びに", "group": "2", "attribute": "and"},
          {"setsuzokugo": "若しくは", "group": "1", "attribute": "or"},
          {"setsuzokugo": "又は", "group": "2", "attribute": "or"}
        ],
        "douhou": [
          {"linked_text": "同法", "format": ["法律"], "title": ["法"]},
          {"linked_text": "同条例", "format": ["条例"], "title": ["条例"]}
        ]
      },
      "hourei_list": null,
      "ex_hou_sbt_list": ["12346"],
      "hou_sbt_list": [
        {"sbt_string": "法律", "sbt_code": "10000"},
        {"sbt_string": "条例", "sbt_code": "12345"},
        {"sbt_string": "規則", "sbt_code": "12346"}
      ],
      "parser_setting": {
        "jkg_level": "GOU",
        "hss_level": "SETSU",
        "suffix_list": ["の規定"],
        "curr_suffix": false,
        "curr_parsed": true
      },
      "exclude_word_list": ["法人"],
      "gaibu_ryaku_list": [
        {
          "memo": "地方自治法の略称",
          "tekiyou_hou_cd": "H503123450035",
          "ryaku_nm": "自治法",
          "hou_nm": "地方自治法",
          "hatsurei": "昭和２２年法律第６７号",
          "hou_cd": "H322100000067",
          "jtt_cd": "000000"
        }
      ],
      "inyou_sys_kbn": "1"
    },
    {
      "jtt_cd": "132000",
      "inyou_keisyou": {"setuzokugo": [], "douhou": []},
      "hou_sbt_list": [
        {"sbt_string": "条例", "sbt_code": "12345"}
      ],
      "parser_setting": {},
      "inyou_sys_kbn": "2"
    }
  ]
})";
}
}  // namespace

// Dates are numbers made of an era digit, two year digits, month and day: 5031224 is 令和3年12月24日,
// in line with the 5 and 03 in code H503123450035. The first law lists two matching names; the
// second has no such list and a non-zero skk_ymd.
std::string realistic_laws_a_json() {
  return R"([
  {"hou_cd": "H503123450035", "sti_kof_ymd": 5031224, "sti_sko_ymd": 5040401, "skk_ymd": 0,
   "hou_name_list": [
     {"hou_cd": "H503123450035", "kaisei_cnt": 0, "kof_ymd": 5031224, "sko_ymd": 5040401, "skk_ymd": 0,
      "hou_nm": "まちづくり条例", "hou_nm_matching_list": ["まちづくり条例", "街づくり条例"]}
   ]},
  {"hou_cd": "H430123450012", "sti_kof_ymd": 4300301, "sti_sko_ymd": 4300401, "skk_ymd": 5020331,
   "hou_name_list": [
     {"hou_cd": "H430123450012", "kaisei_cnt": 2, "kof_ymd": 4300301, "sko_ymd": 4300401, "skk_ymd": 5020331,
      "hou_nm": "旧景観条例"}
   ]}
])";
}

// The first law is written as a nested array with values by position, the others as objects with
// keys, so a reader of this table meets both forms in one list. The second law is of kind 12346,
// which the first municipality's ex_hou_sbt_list contains.
std::string realistic_laws_b_json() {
  return R"([
  ["H504123450007", 5040601, 5040701, 0, true,
   [["H504123450007", 0, 5040601, 5040701, 0, "まちづくり条例の一部を改正する条例", null]]],
  {"hou_cd": "H501123460003", "sti_kof_ymd": 5010520, "sti_sko_ymd": 5010520, "skk_ymd": 0,
   "hou_name_list": [
     {"hou_cd": "H501123460003", "kaisei_cnt": 0, "kof_ymd": 5010520, "sko_ymd": 5010520, "skk_ymd": 0,
      "hou_nm": "まちづくり条例施行規則"}
   ]},
  {"hou_cd": "H322100000067", "sti_kof_ymd": 3220417, "sti_sko_ymd": 3220503, "skk_ymd": 0,
   "hou_name_list": [
     {"hou_cd": "H322100000067", "kaisei_cnt": 0, "kof_ymd": 3220417, "sko_ymd": 3220503, "skk_ymd": 0,
      "hou_nm": "地方自治法"}
   ]}
])";
}

// The law's hou_nm and its first matching name are both empty, so 緑化条例 is the one usable name, and
// it comes second in the list.
std::string realistic_laws_other_json() {
  return R"([
  {"hou_cd": "H502123450010", "sti_kof_ymd": 5020310, "sti_sko_ymd": 5020401, "skk_ymd": 0,
   "hou_name_list": [
     {"hou_cd": "H502123450010", "kaisei_cnt": 0, "kof_ymd": 5020310, "sko_ymd": 5020401, "skk_ymd": 0,
      "hou_nm": "", "hou_nm_matching_list": ["", "緑化条例"]}
   ]}
])";
}

// The codes 131000 and 132000 here are the same as in the packed configuration, which ties each
// group of tables to its settings. laws-b.json asks for Store explicitly while the other documents
// take the default. The conjunctions argument affects the configuration only, not the law tables.
std::string realistic_trk_config(Conjunctions conjunctions) {
  return trk_config_text(pack(realistic_config_json(conjunctions)),
                         {{"131000", {{"laws-a.json", pack(realistic_laws_a_json())},
                                 {"laws-b.json", pack(realistic_laws_b_json(), Method::Store)}}},
                     {"132000", {{"laws-other.json", pack(realistic_laws_other_json())}}}});
}

void write_file(const std::string& path, std::string_view text) {
  // Binary mode keeps line feeds from being translated on Windows, so the file holds exactly the
  // given bytes; an existing file is replaced.
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  // One check covers the open as well: a stream that failed to open stays in the failed state, and
  // write then does nothing.
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace law_links::test_config
