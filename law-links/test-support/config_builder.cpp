#include "law-links/test-support/config_builder.hpp"

#include <zip.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/text/base64.hpp"

namespace law_links::test_config {

std::string zip(const std::vector<ZipEntry>& entries) {
  zip_error_t ze;
  zip_error_init(&ze);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &ze);
  if (src == nullptr) throw std::runtime_error("zip source");
  zip_source_keep(src);
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &ze);
  if (za == nullptr) throw std::runtime_error("zip open");
  for (const ZipEntry& e : entries) {
    if (e.directory) {
      if (zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) throw std::runtime_error("zip dir");
      continue;
    }
    zip_source_t* data = zip_source_buffer(za, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t index = zip_file_add(za, e.name.c_str(), data, ZIP_FL_ENC_UTF_8);
    if (index < 0) throw std::runtime_error("zip add");
    const zip_int32_t method = e.method == Method::Store   ? ZIP_CM_STORE
                               : e.method == Method::Bzip2 ? ZIP_CM_BZIP2
                                                           : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(za, static_cast<zip_uint64_t>(index), method, 0) != 0)
      throw std::runtime_error("zip method");
  }
  if (zip_close(za) != 0) throw std::runtime_error("zip close");
  zip_stat_t st;
  zip_source_stat(src, &st);
  std::string out(static_cast<std::size_t>(st.size), '\0');
  zip_source_open(src);
  const zip_int64_t n = zip_source_read(src, out.data(), out.size());
  zip_source_close(src);
  zip_source_free(src);
  if (n < 0 || static_cast<std::size_t>(n) != out.size()) throw std::runtime_error("zip read");
  return out;
}

std::string pack(std::string_view json, Method method) {
  return platform::text::encode_base64(zip({{"data.json", std::string(json), method}}));
}

namespace {
std::uint16_t le16(std::string_view s, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[at]) | static_cast<unsigned char>(s[at + 1]) << 8);
}
}  // namespace

std::size_t first_data_offset(std::string_view archive) {
  return 30 + le16(archive, 26) + le16(archive, 28);
}

namespace {
void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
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

std::string trk_config_text(std::string_view packed_config, const std::vector<MunicipalityLawTables>& municipality_list) {
  std::string out = "{\"config\":";
  append_json_string(out, packed_config);
  out += ",\"jititai_list\":[";
  for (std::size_t i = 0; i < municipality_list.size(); ++i) {
    if (i) out += ',';
    out += "{\"jtt_cd\":";
    append_json_string(out, municipality_list[i].jtt_cd);
    out += ",\"hourei_json_list\":[";
    for (std::size_t k = 0; k < municipality_list[i].tables.size(); ++k) {
      if (k) out += ',';
      out += "{\"file_nm\":";
      append_json_string(out, municipality_list[i].tables[k].file_nm);
      out += ",\"json\":";
      append_json_string(out, municipality_list[i].tables[k].packed);
      out += '}';
    }
    out += "]}";
  }
  out += "]}\n";
  return out;
}

// Law kinds: 法律 10000, 条例 12345, 規則 12346. Codes: "H", era digit, two
// year digits, kind, number (令和3年12月24日条例第35号: H503123450035).
std::string realistic_config_json() {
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
          {"setsuzokugo": "及び", "group": "and", "attribute": "join"},
          {"setsuzokugo": "又は", "group": "or", "attribute": "join"}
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

std::string realistic_laws_other_json() {
  return R"([
  {"hou_cd": "H502123450010", "sti_kof_ymd": 5020310, "sti_sko_ymd": 5020401, "skk_ymd": 0,
   "hou_name_list": [
     {"hou_cd": "H502123450010", "kaisei_cnt": 0, "kof_ymd": 5020310, "sko_ymd": 5020401, "skk_ymd": 0,
      "hou_nm": "", "hou_nm_matching_list": ["", "緑化条例"]}
   ]}
])";
}

std::string realistic_trk_config() {
  return trk_config_text(pack(realistic_config_json()),
                    {{"131000", {{"laws-a.json", pack(realistic_laws_a_json())},
                                 {"laws-b.json", pack(realistic_laws_b_json(), Method::Store)}}},
                     {"132000", {{"laws-other.json", pack(realistic_laws_other_json())}}}});
}

void write_file(const std::string& path, std::string_view text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(text.data(), static_cast<std::streamsize>(text.size()));
  if (!f) throw std::runtime_error("cannot write " + path);
}

}  // namespace law_links::test_config
