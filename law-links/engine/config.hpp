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

// A missing key and an explicit null both leave a list or level unset, while `[]` gives a list
// that is present and empty. Code reading these members has to tell the two apart.
struct ParserSetting {
  std::optional<TextList> law_part_list;
  std::optional<TextList> law_part_kind_list;
  std::optional<std::string> provision_level;
  std::optional<std::string> heading_level;
  std::optional<TextList> suffix_list;
  // The two flags have no unset state: a missing key leaves them false, but null is refused,
  // unlike the optional members around them.
  bool suffix_joins_link = false;
  bool recognise_current_references = false;
  std::optional<TextList> excluded_part_group_list;
  std::optional<TextList> excluded_part_name_list;
  std::optional<TextList> excluded_part_kind_list;
};

// Two shapes of list stand side by side: a TextList holds one wording per entry, a nested list
// holds a group of words per entry. The JSON has to match the shape, so `"ryaku_prv":["a"]` is
// refused at `ryaku_prv[0]`, while `[["a"]]` fits.
struct UnsuitableWording {
  std::optional<TextList> title_preceding_words;
  std::optional<TextList> title_following_words;
  std::optional<TextList> title_following_words_drop_link;
  std::optional<std::vector<TextList>> title_surrounding_words;
  std::optional<std::vector<TextList>> abbreviation_preceding_words;
  std::optional<std::vector<TextList>> abbreviation_following_words;
  std::optional<std::vector<TextList>> abbreviation_preceding_words_drop_link;
  std::optional<std::vector<TextList>> abbreviation_following_words_drop_link;
  std::optional<std::vector<TextList>> abbreviation_surrounding_words;
  std::optional<std::vector<TextList>> other_law_surrounding_words;
  std::optional<TextList> title_patterns;
};

struct ConjunctionWord {
  std::string text;
  std::optional<std::string> group;
  std::optional<std::string> attribute;
  // Compares all three members; an unset group or attribute is not equal to one set to an empty
  // text.
  bool operator==(const ConjunctionWord&) const = default;
};

// `format` and `title` have no unset state: their keys must be given, though either list may be
// empty.
struct SameLawWord {
  std::string linked_text;
  TextList format;
  TextList title;
  bool operator==(const SameLawWord&) const = default;
};

struct CitationWords {
  std::vector<ConjunctionWord> conjunctions;
  std::vector<SameLawWord> same_law_words;
};

struct LawKindName {
  std::string kind_name;
  std::string kind_code;
};

// A title carries a law code of its own beside that of the Law holding it.
// DefinedAbbreviations::title_law_code returns the title's code, so changing this one changes
// which definitions count as naming the same law.
struct LawTitle {
  std::string law_code;
  // Read as unsigned 64-bit, like the dates below: `-1`, `1.0` and `"1"` are refused, and
  // 18446744073709551615 is the largest value that fits.
  std::uint64_t amendment_count = 0;
  std::uint64_t promulgation_date = 0;
  std::uint64_t effective_date = 0;
  std::uint64_t lapse_date = 0;
  std::string law_title;
  std::optional<TextList> matching_titles;
  bool former_prefix = false;
  bool excerpt_suffix = false;
};

// LawRef addresses a law by its place in the municipality's list. Reordering or erasing laws once
// such references exist makes them point at other laws.
struct Law {
  std::string law_code;
  std::uint64_t first_promulgation_date = 0;
  std::uint64_t first_effective_date = 0;
  std::uint64_t lapse_date = 0;  // 0: in force
  bool amending = false;
  // May be unset, so test it before using the second half of a LawRef; an unset list and an empty
  // one both offer no title to index.
  std::optional<std::vector<LawTitle>> title_list;
};

// Holds two law codes that are easy to swap in the array form: `applies_in_law_code` is the second
// value and `law_code` the sixth.
struct OutsideAbbreviation {
  std::string memo;
  std::string applies_in_law_code;
  std::string abbreviation;
  std::string law_title;
  std::string promulgation_statement;
  std::string law_code;
  std::string municipality_code;
  std::uint64_t start_date = 0;  // 0: no lower bound
  std::uint64_t end_date = 0;    // 0: no upper bound
  std::optional<std::string> start_position_key;
  std::optional<std::string> end_position_key;
  bool marked_for_deletion = false;
};

// (index of a law in `law_list`, index of a title in its `title_list`).
using LawRef = std::pair<std::uint64_t, std::uint64_t>;
using LawTitleTree = platform::trie::PrefixMap<std::vector<LawRef>>;

// The parts depend on one another by position: the title tree stores pairs of indexes into
// `law_list` and `title_list`. Change the law tables first and build the tree afterwards, never
// the other way round.
struct Municipality {
  std::string municipality_code;
  std::optional<UnsuitableWording> unsuitable_wording;
  CitationWords citation_words;
  std::optional<std::vector<Law>> law_list;
  std::optional<TextList> excluded_law_kinds;
  std::vector<LawKindName> law_kinds;
  ParserSetting parser_setting;
  std::optional<TextList> exclude_word_list;
  std::optional<std::vector<OutsideAbbreviation>> outside_abbreviation_list;
  std::optional<std::string> citation_style;
  // A code given twice in this JSON map keeps its last value, so `{"H1":3,"H1":4}` yields 4; the
  // refusal of repeated keys holds for records, not for maps. Decoding does not compare the
  // numbers with the length of `law_list`, which may even be unset.
  std::unordered_map<std::string, std::uint64_t> law_index_by_code;
  std::unordered_map<std::string, std::vector<std::uint64_t>> outside_abbreviations_by_code;
  // Built at start-up from the law tables; never read from JSON.
  LawTitleTree title_tree;
};

// Lookups hand out pointers into `municipality_list`, so the list must not grow or be replaced
// while one is held. Two records with the same code both decode, and the earlier one is found. The
// pointer is null when no code matches, which also holds for `active()`.
struct Config {
  std::string municipality_code;
  std::vector<Municipality> municipality_list;

  // The first municipality of `code` (byte for byte), or none.
  const Municipality* municipality(std::string_view code) const;
  // The municipality whose settings apply: that of the configuration's own code.
  const Municipality* active() const { return municipality(municipality_code); }

  // Expects the JSON itself; the packed text in `StartupParameters::config` has to be opened
  // first. A failure yields an error in place of a Config.
  static platform::Result<Config, platform::json::Error> from_json(std::string_view bytes);
};

// The input is a bare JSON list of Law records, the form found inside each `StartupLawFile::json`,
// with no object or municipality code around it.
platform::Result<std::vector<Law>, platform::json::Error> law_list_from_json(std::string_view bytes);

// trk_config.json.
struct StartupLawFile {
  std::string file_name;
  std::string json;  // packed: base64 of a ZIP whose first entry is a JSON list of Law
};
struct StartupMunicipality {
  std::string municipality_code;
  std::vector<StartupLawFile> law_files;
};
// Decoding this record does not look inside its packed members: a `config` of `"x"` is accepted
// here, and a damaged pack shows up when it is opened.
struct StartupParameters {
  std::string config;  // packed: base64 of a ZIP whose first entry is a Config
  std::vector<StartupMunicipality> municipality_list;

  static platform::Result<StartupParameters, platform::json::Error> from_json(std::string_view text);
};

// ---- JSON forms

using platform::json::field;
using enum platform::json::Presence;

// The type_identity argument only selects the overload, so no ParserSetting is built to find its
// fields. Its template argument also lets argument-dependent lookup reach this namespace, which is
// why each json_record stands beside its type.
constexpr auto json_record(std::type_identity<ParserSetting>) {
  using R = ParserSetting;
  // The order of the fields is the order of the array form, so inserting one in the middle shifts
  // the values after it in existing data. Default places can be left off an array, Optional ones
  // cannot: five nulls fill places 0 to 4, places 5 and 6 fall back to false, and place 7 fails
  // with "invalid length 7".
  return platform::json::record("ParserSetting",  //
                                field<&R::law_part_list>("soz_bunrui_list", Optional),
                                field<&R::law_part_kind_list>("soz_sbt_list", Optional),
                                field<&R::provision_level>("jkg_level", Optional),
                                field<&R::heading_level>("hss_level", Optional),
                                field<&R::suffix_list>("suffix_list", Optional),
                                field<&R::suffix_joins_link>("curr_suffix", Default),
                                field<&R::recognise_current_references>("curr_parsed", Default),
                                field<&R::excluded_part_group_list>("ex_sozgrp_list", Optional),
                                field<&R::excluded_part_name_list>("ex_sozmei_list", Optional),
                                field<&R::excluded_part_kind_list>("ex_sozsbt_list", Optional));
}

constexpr auto json_record(std::type_identity<UnsuitableWording>) {
  using R = UnsuitableWording;
  // The name given here is what error texts show ("expected struct Futekikaku with 11 elements");
  // it is independent of the C++ type name, and changing it changes those messages.
  return platform::json::record("Futekikaku",  //
                                field<&R::title_preceding_words>("daimei_prv", Optional),
                                field<&R::title_following_words>("daimei_nxt", Optional),
                                field<&R::title_following_words_drop_link>("daimei_nxt_link_del", Optional),
                                field<&R::title_surrounding_words>("daimei_prv_nxt", Optional),
                                field<&R::abbreviation_preceding_words>("ryaku_prv", Optional),
                                field<&R::abbreviation_following_words>("ryaku_nxt", Optional),
                                field<&R::abbreviation_preceding_words_drop_link>("ryaku_prv_link_del", Optional),
                                field<&R::abbreviation_following_words_drop_link>("ryaku_nxt_link_del", Optional),
                                field<&R::abbreviation_surrounding_words>("ryaku_prv_nxt", Optional),
                                field<&R::other_law_surrounding_words>("etc_prv_nxt", Optional),
                                field<&R::title_patterns>("daimei_direct", Optional));
}

constexpr auto json_record(std::type_identity<ConjunctionWord>) {
  using R = ConjunctionWord;
  // This key is spelled `setsuzokugo`, while the list holding these records is `setuzokugo` in
  // CitationWords. Both spellings belong to the input format and are not interchangeable.
  return platform::json::record("Setsuzokugo",  //
                                field<&R::text>("setsuzokugo", Required),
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
                                field<&R::conjunctions>("setuzokugo", Required),
                                field<&R::same_law_words>("douhou", Required));
}

constexpr auto json_record(std::type_identity<LawKindName>) {
  using R = LawKindName;
  // The code is text even when it looks like a number: `"sbt_code":1` is refused and `"1"` is
  // read.
  return platform::json::record("HouSbt",  //
                                field<&R::kind_name>("sbt_string", Required),
                                field<&R::kind_code>("sbt_code", Required));
}

constexpr auto json_record(std::type_identity<LawTitle>) {
  using R = LawTitle;
  // The array form takes seven to nine values. The seventh, the Optional list, must be written at
  // least as null; the two flags after it may be left off and are then false.
  return platform::json::record("HouName",  //
                                field<&R::law_code>("hou_cd", Required),
                                field<&R::amendment_count>("kaisei_cnt", Required),
                                field<&R::promulgation_date>("kof_ymd", Required),
                                field<&R::effective_date>("sko_ymd", Required),
                                field<&R::lapse_date>("skk_ymd", Required),
                                field<&R::law_title>("hou_nm", Required),
                                field<&R::matching_titles>("hou_nm_matching_list", Optional),
                                field<&R::former_prefix>("kyu_prefix", Default),
                                field<&R::excerpt_suffix>("syou_suffix", Default));
}

constexpr auto json_record(std::type_identity<Law>) {
  using R = Law;
  // The array form needs all six values. The default of `kaisei_flg` helps an object, but in an
  // array the Optional list after it must be present, so `["H",1,2,3,false]` stops at length 5.
  return platform::json::record("Hourei",  //
                                field<&R::law_code>("hou_cd", Required),
                                field<&R::first_promulgation_date>("sti_kof_ymd", Required),
                                field<&R::first_effective_date>("sti_sko_ymd", Required),
                                field<&R::lapse_date>("skk_ymd", Required),
                                field<&R::amending>("kaisei_flg", Default),
                                field<&R::title_list>("hou_name_list", Optional));
}

constexpr auto json_record(std::type_identity<OutsideAbbreviation>) {
  using R = OutsideAbbreviation;
  // The array form needs eleven values, the position keys included; only the deletion flag may be
  // left off. Seven values fail with length 9, because the two dates take their defaults before
  // the missing `start_poskey` is reached.
  return platform::json::record("GaibuRyaku",  //
                                field<&R::memo>("memo", Required),
                                field<&R::applies_in_law_code>("tekiyou_hou_cd", Required),
                                field<&R::abbreviation>("ryaku_nm", Required),
                                field<&R::law_title>("hou_nm", Required),
                                field<&R::promulgation_statement>("hatsurei", Required),
                                field<&R::law_code>("hou_cd", Required),
                                field<&R::municipality_code>("jtt_cd", Required),
                                field<&R::start_date>("start_date", Default),
                                field<&R::end_date>("end_date", Default),
                                field<&R::start_position_key>("start_poskey", Optional),
                                field<&R::end_position_key>("end_poskey", Optional),
                                field<&R::marked_for_deletion>("delete_flg", Default));
}

constexpr auto json_record(std::type_identity<Municipality>) {
  using R = Municipality;
  // An array needs nine values here. `inyou_sys_kbn` is OptionalTrailing rather than Optional, so
  // it may be left off together with the two maps after it; as a plain Optional it would force a
  // tenth value. `title_tree` has no field, so a decoded record starts with an empty tree.
  return platform::json::record("Jititai",  //
                                field<&R::municipality_code>("jtt_cd", Required),
                                field<&R::unsuitable_wording>("futekikaku", Optional),
                                field<&R::citation_words>("inyou_keisyou", Required),
                                field<&R::law_list>("hourei_list", Optional),
                                field<&R::excluded_law_kinds>("ex_hou_sbt_list", Optional),
                                field<&R::law_kinds>("hou_sbt_list", Required),
                                field<&R::parser_setting>("parser_setting", Required),
                                field<&R::exclude_word_list>("exclude_word_list", Optional),
                                field<&R::outside_abbreviation_list>("gaibu_ryaku_list", Optional),
                                field<&R::citation_style>("inyou_sys_kbn", OptionalTrailing),
                                field<&R::law_index_by_code>("hou_cd_hourei_map", Default),
                                field<&R::outside_abbreviations_by_code>("hou_cd_gaibu_map", Default));
}

constexpr auto json_record(std::type_identity<Config>) {
  using R = Config;
  // `jititai_list` may be empty but not left out; with an empty list `active()` finds nothing.
  return platform::json::record("Config",  //
                                field<&R::municipality_code>("jtt_cd", Required),
                                field<&R::municipality_list>("jititai_list", Required));
}

constexpr auto json_record(std::type_identity<StartupLawFile>) {
  using R = StartupLawFile;
  return platform::json::record("InitParamHou",  //
                                field<&R::file_name>("file_nm", Required), field<&R::json>("json", Required));
}

constexpr auto json_record(std::type_identity<StartupMunicipality>) {
  using R = StartupMunicipality;
  // Object and array forms are chosen record by record, so `["1",[["f","y"]]]` is a municipality
  // holding one law file, and either level could be an object instead.
  return platform::json::record("InitParamJtt",  //
                                field<&R::municipality_code>("jtt_cd", Required),
                                field<&R::law_files>("hourei_json_list", Required));
}

constexpr auto json_record(std::type_identity<StartupParameters>) {
  using R = StartupParameters;
  return platform::json::record("InitParam",  //
                                field<&R::config>("config", Required),
                                field<&R::municipality_list>("jititai_list", Required));
}

}  // namespace law_links::config
