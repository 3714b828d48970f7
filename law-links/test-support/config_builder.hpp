// Builds trk_config.json files for the tests: ZIP archives made in memory
// with libzip, packed as base64, and one realistic configuration (two
// municipalities, law kinds, laws with titles and variants, an amending and a
// lapsed law, same-law words, connectives, unsuitable wording, an outside
// abbreviation and parser settings).
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace law_links::test_config {

// Bzip2 stands for a method the configuration reader refuses.
enum class Method { Store, Deflate, Bzip2 };

struct ZipEntry {
  std::string name;
  std::string bytes;
  Method method = Method::Deflate;
  bool directory = false;
};

// The bytes of an archive holding `entries` in order.
std::string zip(const std::vector<ZipEntry>& entries);
// Base64 of an archive whose one entry holds `json`.
std::string pack(std::string_view json, Method method = Method::Deflate);

// The byte offset of the first entry's data inside an archive made by zip().
std::size_t first_data_offset(std::string_view archive);

struct LawTable {
  std::string file_name;
  std::string packed;
};
struct MunicipalityLawTables {
  std::string municipality_code;
  std::vector<LawTable> tables;
};
// The text of a trk_config.json.
std::string trk_config_text(std::string_view packed_config,
                            const std::vector<MunicipalityLawTables>& municipality_list);

// Which conjunctions the realistic configuration lists: those a
// municipality's table lists (、 及び 並びに 又は 若しくは), or only 及び and 又は
// (a table that leaves joiners out).
enum class Conjunctions { MunicipalityTable, AndOrOnly };

// The realistic configuration: active municipality "131000" and "132000".
std::string realistic_config_json(Conjunctions conjunctions = Conjunctions::MunicipalityTable);
// The laws of the active municipality, in two tables, and of the second one.
std::string realistic_laws_a_json();
std::string realistic_laws_b_json();
std::string realistic_laws_other_json();
std::string realistic_trk_config(Conjunctions conjunctions = Conjunctions::MunicipalityTable);

void write_file(const std::string& path, std::string_view text);

}  // namespace law_links::test_config
