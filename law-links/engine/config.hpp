// The law-reference configuration: the municipality records (`Config`,
// `Municipality`), their settings records, the law tables (`Law`, `LawTitle`,
// `OutsideAbbreviation`) and the records of trk_config.json itself, with their JSON
// forms. Every record reads from an object (exact keys, unknown keys skipped,
// a key given twice refused) or from an array of its values in declared
// order, in the configuration mode of the JSON reader.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/json/decode.hpp"
#include "platform/result/result.hpp"
#include "platform/trie/prefix_map.hpp"

namespace law_links::config {

using TextList = std::vector<std::string>;

struct ParserSetting {
  std::optional<TextList> soz_bunrui_list;
  std::optional<TextList> soz_sbt_list;
  std::optional<std::string> jkg_level;
  std::optional<std::string> hss_level;
  std::optional<TextList> suffix_list;
  bool curr_suffix = false;
  bool curr_parsed = false;
  std::optional<TextList> ex_sozgrp_list;
  std::optional<TextList> ex_sozmei_list;
  std::optional<TextList> ex_sozsbt_list;
};

struct UnsuitableWording {
  std::optional<TextList> daimei_prv;
  std::optional<TextList> daimei_nxt;
  std::optional<TextList> daimei_nxt_link_del;
  std::optional<std::vector<TextList>> daimei_prv_nxt;
  std::optional<std::vector<TextList>> ryaku_prv;
  std::optional<std::vector<TextList>> ryaku_nxt;
  std::optional<std::vector<TextList>> ryaku_prv_link_del;
  std::optional<std::vector<TextList>> ryaku_nxt_link_del;
  std::optional<std::vector<TextList>> ryaku_prv_nxt;
  std::optional<std::vector<TextList>> etc_prv_nxt;
  std::optional<TextList> daimei_direct;
};

struct ConjunctionWord {
  std::string setsuzokugo;
  std::optional<std::string> group;
  std::optional<std::string> attribute;
  bool operator==(const ConjunctionWord&) const = default;
};

struct SameLawWord {
  std::string linked_text;
  TextList format;
  TextList title;
  bool operator==(const SameLawWord&) const = default;
};

struct CitationWords {
  std::vector<ConjunctionWord> setuzokugo;
  std::vector<SameLawWord> douhou;
};

struct LawKindName {
  std::string sbt_string;
  std::string sbt_code;
};

struct LawTitle {
  std::string hou_cd;
  std::uint64_t kaisei_cnt = 0;
  std::uint64_t kof_ymd = 0;
  std::uint64_t sko_ymd = 0;
  std::uint64_t skk_ymd = 0;
  std::string hou_nm;
  std::optional<TextList> hou_nm_matching_list;
  bool kyu_prefix = false;
  bool syou_suffix = false;
};

struct Law {
  std::string hou_cd;
  std::uint64_t sti_kof_ymd = 0;
  std::uint64_t sti_sko_ymd = 0;
  std::uint64_t skk_ymd = 0;  // 0: in force
  bool kaisei_flg = false;
  std::optional<std::vector<LawTitle>> title_list;
};

struct OutsideAbbreviation {
  std::string memo;
  std::string tekiyou_hou_cd;
  std::string ryaku_nm;
  std::string hou_nm;
  std::string hatsurei;
  std::string hou_cd;
  std::string jtt_cd;
  std::uint64_t start_date = 0;  // 0: no lower bound
  std::uint64_t end_date = 0;    // 0: no upper bound
  std::optional<std::string> start_poskey;
  std::optional<std::string> end_poskey;
  bool delete_flg = false;
};

// (index of a law in `law_list`, index of a title in its `title_list`).
using LawRef = std::pair<std::uint64_t, std::uint64_t>;
using LawTitleTree = platform::trie::PrefixMap<std::vector<LawRef>>;

struct Municipality {
  std::string jtt_cd;
  std::optional<UnsuitableWording> futekikaku;
  CitationWords inyou_keisyou;
  std::optional<std::vector<Law>> law_list;
  std::optional<TextList> ex_hou_sbt_list;
  std::vector<LawKindName> hou_sbt_list;
  ParserSetting parser_setting;
  std::optional<TextList> exclude_word_list;
  std::optional<std::vector<OutsideAbbreviation>> outside_abbreviation_list;
  std::optional<std::string> inyou_sys_kbn;
  std::unordered_map<std::string, std::uint64_t> law_index_by_code;
  std::unordered_map<std::string, std::vector<std::uint64_t>> outside_abbreviations_by_code;
  // Built at start-up from the law tables; never read from JSON.
  LawTitleTree title_tree;
};

struct Config {
  std::string jtt_cd;
  std::vector<Municipality> municipality_list;

  // The first municipality of `code` (byte for byte), or none.
  const Municipality* municipality(std::string_view code) const;
  // The municipality whose settings apply: that of the configuration's own code.
  const Municipality* active() const { return municipality(jtt_cd); }

  static platform::Result<Config, platform::json::Error> from_json(std::string_view bytes);
};

platform::Result<std::vector<Law>, platform::json::Error> law_list_from_json(std::string_view bytes);

// trk_config.json.
struct StartupLawFile {
  std::string file_nm;
  std::string json;  // packed: base64 of a ZIP whose first entry is a JSON list of Law
};
struct StartupMunicipality {
  std::string jtt_cd;
  std::vector<StartupLawFile> law_files;
};
struct StartupParameters {
  std::string config;  // packed: base64 of a ZIP whose first entry is a Config
  std::vector<StartupMunicipality> municipality_list;

  static platform::Result<StartupParameters, platform::json::Error> from_json(std::string_view text);
};

// ---- JSON forms

using platform::json::field;
using enum platform::json::Presence;

constexpr auto json_record(std::type_identity<ParserSetting>) {
  using R = ParserSetting;
  return platform::json::record("ParserSetting",  //
                                field<&R::soz_bunrui_list>("soz_bunrui_list", Optional),
                                field<&R::soz_sbt_list>("soz_sbt_list", Optional),
                                field<&R::jkg_level>("jkg_level", Optional),
                                field<&R::hss_level>("hss_level", Optional),
                                field<&R::suffix_list>("suffix_list", Optional),
                                field<&R::curr_suffix>("curr_suffix", Default),
                                field<&R::curr_parsed>("curr_parsed", Default),
                                field<&R::ex_sozgrp_list>("ex_sozgrp_list", Optional),
                                field<&R::ex_sozmei_list>("ex_sozmei_list", Optional),
                                field<&R::ex_sozsbt_list>("ex_sozsbt_list", Optional));
}

constexpr auto json_record(std::type_identity<UnsuitableWording>) {
  using R = UnsuitableWording;
  return platform::json::record("Futekikaku",  //
                                field<&R::daimei_prv>("daimei_prv", Optional),
                                field<&R::daimei_nxt>("daimei_nxt", Optional),
                                field<&R::daimei_nxt_link_del>("daimei_nxt_link_del", Optional),
                                field<&R::daimei_prv_nxt>("daimei_prv_nxt", Optional),
                                field<&R::ryaku_prv>("ryaku_prv", Optional),
                                field<&R::ryaku_nxt>("ryaku_nxt", Optional),
                                field<&R::ryaku_prv_link_del>("ryaku_prv_link_del", Optional),
                                field<&R::ryaku_nxt_link_del>("ryaku_nxt_link_del", Optional),
                                field<&R::ryaku_prv_nxt>("ryaku_prv_nxt", Optional),
                                field<&R::etc_prv_nxt>("etc_prv_nxt", Optional),
                                field<&R::daimei_direct>("daimei_direct", Optional));
}

constexpr auto json_record(std::type_identity<ConjunctionWord>) {
  using R = ConjunctionWord;
  return platform::json::record("Setsuzokugo",  //
                                field<&R::setsuzokugo>("setsuzokugo", Required),
                                field<&R::group>("group", Optional),
                                field<&R::attribute>("attribute", Optional));
}

constexpr auto json_record(std::type_identity<SameLawWord>) {
  using R = SameLawWord;
  return platform::json::record("Douhou",  //
                                field<&R::linked_text>("linked_text", Required),
                                field<&R::format>("format", Required),
                                field<&R::title>("title", Required));
}

constexpr auto json_record(std::type_identity<CitationWords>) {
  using R = CitationWords;
  return platform::json::record("InyouKeisyou",  //
                                field<&R::setuzokugo>("setuzokugo", Required),
                                field<&R::douhou>("douhou", Required));
}

constexpr auto json_record(std::type_identity<LawKindName>) {
  using R = LawKindName;
  return platform::json::record("HouSbt",  //
                                field<&R::sbt_string>("sbt_string", Required),
                                field<&R::sbt_code>("sbt_code", Required));
}

constexpr auto json_record(std::type_identity<LawTitle>) {
  using R = LawTitle;
  return platform::json::record("HouName",  //
                                field<&R::hou_cd>("hou_cd", Required),
                                field<&R::kaisei_cnt>("kaisei_cnt", Required),
                                field<&R::kof_ymd>("kof_ymd", Required),
                                field<&R::sko_ymd>("sko_ymd", Required),
                                field<&R::skk_ymd>("skk_ymd", Required),
                                field<&R::hou_nm>("hou_nm", Required),
                                field<&R::hou_nm_matching_list>("hou_nm_matching_list", Optional),
                                field<&R::kyu_prefix>("kyu_prefix", Default),
                                field<&R::syou_suffix>("syou_suffix", Default));
}

constexpr auto json_record(std::type_identity<Law>) {
  using R = Law;
  return platform::json::record("Hourei",  //
                                field<&R::hou_cd>("hou_cd", Required),
                                field<&R::sti_kof_ymd>("sti_kof_ymd", Required),
                                field<&R::sti_sko_ymd>("sti_sko_ymd", Required),
                                field<&R::skk_ymd>("skk_ymd", Required),
                                field<&R::kaisei_flg>("kaisei_flg", Default),
                                field<&R::title_list>("hou_name_list", Optional));
}

constexpr auto json_record(std::type_identity<OutsideAbbreviation>) {
  using R = OutsideAbbreviation;
  return platform::json::record("GaibuRyaku",  //
                                field<&R::memo>("memo", Required),
                                field<&R::tekiyou_hou_cd>("tekiyou_hou_cd", Required),
                                field<&R::ryaku_nm>("ryaku_nm", Required),
                                field<&R::hou_nm>("hou_nm", Required),
                                field<&R::hatsurei>("hatsurei", Required),
                                field<&R::hou_cd>("hou_cd", Required),
                                field<&R::jtt_cd>("jtt_cd", Required),
                                field<&R::start_date>("start_date", Default),
                                field<&R::end_date>("end_date", Default),
                                field<&R::start_poskey>("start_poskey", Optional),
                                field<&R::end_poskey>("end_poskey", Optional),
                                field<&R::delete_flg>("delete_flg", Default));
}

constexpr auto json_record(std::type_identity<Municipality>) {
  using R = Municipality;
  return platform::json::record("Jititai",  //
                                field<&R::jtt_cd>("jtt_cd", Required),
                                field<&R::futekikaku>("futekikaku", Optional),
                                field<&R::inyou_keisyou>("inyou_keisyou", Required),
                                field<&R::law_list>("hourei_list", Optional),
                                field<&R::ex_hou_sbt_list>("ex_hou_sbt_list", Optional),
                                field<&R::hou_sbt_list>("hou_sbt_list", Required),
                                field<&R::parser_setting>("parser_setting", Required),
                                field<&R::exclude_word_list>("exclude_word_list", Optional),
                                field<&R::outside_abbreviation_list>("gaibu_ryaku_list", Optional),
                                field<&R::inyou_sys_kbn>("inyou_sys_kbn", OptionalTrailing),
                                field<&R::law_index_by_code>("hou_cd_hourei_map", Default),
                                field<&R::outside_abbreviations_by_code>("hou_cd_gaibu_map", Default));
}

constexpr auto json_record(std::type_identity<Config>) {
  using R = Config;
  return platform::json::record("Config",  //
                                field<&R::jtt_cd>("jtt_cd", Required),
                                field<&R::municipality_list>("jititai_list", Required));
}

constexpr auto json_record(std::type_identity<StartupLawFile>) {
  using R = StartupLawFile;
  return platform::json::record("InitParamHou",  //
                                field<&R::file_nm>("file_nm", Required), field<&R::json>("json", Required));
}

constexpr auto json_record(std::type_identity<StartupMunicipality>) {
  using R = StartupMunicipality;
  return platform::json::record("InitParamJtt",  //
                                field<&R::jtt_cd>("jtt_cd", Required),
                                field<&R::law_files>("hourei_json_list", Required));
}

constexpr auto json_record(std::type_identity<StartupParameters>) {
  using R = StartupParameters;
  return platform::json::record("InitParam",  //
                                field<&R::config>("config", Required),
                                field<&R::municipality_list>("jititai_list", Required));
}

}  // namespace law_links::config
